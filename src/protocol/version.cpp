// The reader's 12-byte version record: "V %s/" writes it, "v/" reads it back. Both follow the
// command framing (echo, then "EN"), but a refusal is not recorded as an error code.
#include <cstdio>
#include <cstring>

#include "kesvar.h"
#include "protocol/command_text.h"
#include "protocol/omr_info.h"

namespace kesvar {

namespace {

constexpr int kVersionRecordSize = 12;

}  // namespace

int OmrInfo::WriteVersion(const char* text) {
    error.Reset();
    // The reader keeps a version command of at most "V " + 28 characters + "/": a longer
    // text is refused unsent.
    if (std::strlen(text) > KESVAR_MAX_VERSION_TEXT) {
        error.SetCode(OmrError::kParameterError);
        return 0;
    }
    char command[kCommandBufferSize];
    std::snprintf(command, sizeof command, "V %s/", text);
    if (!framing.WriteEchoed(command)) return KESVAR_FAILED;

    return link->ReadsExactly(Framing::kAccepted) ? KESVAR_OK : KESVAR_FAILED;
}

int OmrInfo::ReadVersion(char* buffer) {
    error.Reset();
    if (!framing.WriteEchoed("v/")) return KESVAR_FAILED;

    if (!link->ReadsExactly(Framing::kAccepted)) return KESVAR_FAILED;  // the buffer is not written
    // A short record leaves the rest of the caller's buffer as it was, up to the zero.
    link->ReadBytes(buffer, kVersionRecordSize);
    buffer[kVersionRecordSize] = '\0';
    return link->ReadsExactly(Framing::kAccepted) ? KESVAR_OK : KESVAR_FAILED;
}

}  // namespace kesvar
