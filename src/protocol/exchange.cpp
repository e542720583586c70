#include <vector>

#include "protocol/omr_info.h"

namespace kesvar {

int OmrInfo::Exchange(std::string_view command) {
    error.Reset();
    const int n = static_cast<int>(command.size());
    link->WriteBytes(command.data(), n);

    std::vector<char> echo(command.size());
    if (link->ReadBytes(echo.data(), n) < n ||
        std::string_view(echo.data(), echo.size()) != command) {
        error.SetCode("10");
        link->Reconnect();
        return 0;
    }

    return ReadReply();
}

int OmrInfo::ReadReply() {
    char reply[3] = {};
    const int got = link->ReadBytes(reply, 2);
    if (got == 2 && IsTwoDigits(reply)) {
        error.SetCode(reply[0], reply[1]);
        return 0;
    }
    if (got == 2 && reply[0] == 'E' && reply[1] == 'N') return 255;
    error.SetCode("18");
    link->Reconnect();
    return 0;
}

}  // namespace kesvar
