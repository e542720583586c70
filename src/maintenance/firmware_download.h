// Firmware download: a file sent to the reader byte by byte, each byte acknowledged.
#pragma once

#include "protocol/framing.h"

namespace kesvar {

// Sends the file at path whole (it is read before anything goes out): 255 when the reader
// acknowledged every byte and the end, 0 when the file cannot be read or the reader does not
// take the download.
int DownLoadToFlash(Framing& framing, const char* path);

}  // namespace kesvar
