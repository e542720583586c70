// The framing that almost every command shares: the reader echoes the command byte for byte,
// then accepts it with "EN" or refuses it with a two-digit error code.
#include <string>

#include "protocol/omr_info.h"

namespace kesvar {

int OmrInfo::Exchange(std::string_view command) {
    error.Reset();
    if (!WriteEchoed(command)) return 0;  // the reply is not read: the link starts afresh
    return ReadReply();
}

bool OmrInfo::WriteEchoed(std::string_view command) {
    link->WriteBytes(command.data(), static_cast<int>(command.size()));
    if (!link->ReadsExactly(command)) {
        error.SetCode("10");
        link->Reconnect();
        return false;
    }
    return true;
}

int OmrInfo::ReadReply(std::string_view accepted) {
    char reply[3] = {};
    const int got = link->ReadBytes(reply, 2);
    if (got == 2 && IsTwoDigits(reply)) {
        error.SetCode(reply[0], reply[1]);  // refused: the reader is still in step
        return 0;
    }
    if (got == 2 && std::string_view(reply, 2) == accepted) return 255;
    ReportGarbledReply();
    return 0;
}

bool OmrInfo::ReadRefusal() {
    char status[3] = {};
    if (link->ReadBytes(status, 2) != 2 || !IsTwoDigits(status)) return false;
    error.SetCode(status[0], status[1]);
    return true;
}

void OmrInfo::ReportGarbledReply() {
    error.SetCode("18");
    link->Reconnect();
}

}  // namespace kesvar
