// The sequence of exports that the hostile-reader target drives: every exchange of the
// protocol once, with buffers of exactly the documented sizes, so that AddressSanitizer
// sees any byte written past them.
#pragma once

#include <string>

namespace kesvar::fuzz {

struct SessionFiles {
    std::string format;    // a card-format file with a barcode field
    std::string firmware;  // a short firmware image
};

// The files, written once per process.
const SessionFiles& SessionFilesOnce();

// The card format of the session as a text (a Code 128 field of 12 digits).
extern const char* const kSessionFormatText;

// OmrInit, each OmrS class with OmrG, the test commands and the getters, the adjustments,
// ReadOneCard with a barcode format, both format downloads, the firmware download and the
// version exchanges, against whatever reader is behind the emulated device.
void RunReaderSession(const SessionFiles& files);

}  // namespace kesvar::fuzz
