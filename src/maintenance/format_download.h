// Card-format download: a format text, from a file or from the caller, sent to the reader;
// the barcode field and the other values the host keeps go into the card format.
#pragma once

#include "protocol/card_format.h"
#include "protocol/framing.h"

namespace kesvar {

// The format in the file at path (read whole before anything is sent; a file that cannot be
// read is reported in a message and leaves the format as it was): 255 when the reader
// accepted every command, else 0.
int DownLoadFormatFromFile(Framing& framing, CardFormat& format, const char* path);
// The same with the format text itself.
int DownLoadFormatText(Framing& framing, CardFormat& format, const char* text);

}  // namespace kesvar
