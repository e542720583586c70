// The reader's 12-byte version record: "V %s/" writes it, "v/" reads it back. Both follow the
// command framing (echo, then "EN"), but a refusal is not recorded as an error code.
#include <cstdio>
#include <cstring>

#include "kesvar.h"
#include "protocol/omr_info.h"

namespace kesvar {

namespace {

constexpr int kVersionRecordSize = 12;

}  // namespace

int OmrInfo::WriteVersion(const char* text) {
    error.Reset();
    // "V " + text + "/" must fit the 32-byte command: a longer text is refused unsent.
    if (std::strlen(text) > KESVAR_MAX_VERSION_TEXT) {
        error.SetCode("06");
        return 0;
    }
    char command[32];
    std::snprintf(command, sizeof command, "V %s/", text);
    if (!WriteEchoed(command)) return 0;

    return link->ReadsExactly("EN") ? 255 : 0;
}

int OmrInfo::ReadVersion(char* buffer) {
    error.Reset();
    if (!WriteEchoed("v/")) return 0;

    if (!link->ReadsExactly("EN")) return 0;  // the buffer is not written
    // A short record leaves the rest of the caller's buffer as it was, up to the zero.
    link->ReadBytes(buffer, kVersionRecordSize);
    buffer[kVersionRecordSize] = '\0';
    return link->ReadsExactly("EN") ? 255 : 0;
}

}  // namespace kesvar
