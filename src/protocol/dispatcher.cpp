// The dispatcher behind OmrS: the command's class (its first character, as the pre-parse
// gives it) decides whether it goes out at once, with one or two replies, is handed to a
// maintenance operation, or is held back for OmrG.
#include <cstring>

#include "platform/platform.h"
#include "protocol/messages.h"
#include "protocol/omr_info.h"

namespace kesvar {

namespace {

constexpr std::uint32_t kCardFeedPauseMs = 100;

// The file name of an "S" or "W" command: from its third character up to its "/".
const char* FileNameOf(std::string& cut) {
    cut.pop_back();  // the "/"
    return cut.size() > 2 ? cut.c_str() + 2 : "";
}

}  // namespace

int OmrInfo::Send(const char* command) {
    // Only the part up to and including the first "/" is a command. A text without "/", or
    // a command longer than the reader's 99 characters, is refused without sending anything.
    const char* slash = std::strchr(command, '/');
    if (!slash || slash - command + 1 > kEchoBufferSize - 1) {
        error.Reset();
        error.SetCode("06");
        return 0;
    }
    std::string cut(command, static_cast<std::size_t>(slash - command + 1));

    switch (const char type = PreParse(cut)) {
        case 'S':
            return DownLoadFormatFromFile(FileNameOf(cut)) != 0 ? 255 : 0;
        case 'W':
            if (DownLoadToFlash(FileNameOf(cut)) != 0) return 255;
            platform::ShowMessage(messages::kFirmwareLoadFailed);
            return 0;
        case 'I':
            return SendTestCommand(cut);
        case 'R': {
            const int result = Exchange(cut);
            platform::Wait(kCardFeedPauseMs);  // the card moves; also after a failure
            return result != 0 ? ReadReply() : 0;
        }
        case '-': {
            const int result = Exchange(cut);
            error.Reset();  // the end of a card always leaves the error state clear
            return result;
        }
        case 'r':
            if (cardReadPending) return 255;  // OmrG sends the card-read command
            return Exchange(cut);
        case 'H':
        case 'Q':
        case 'Y':
            return Exchange(cut);
        default:
            (void)type;  // digits, other letters and "e" wait for a completion reply as well
            return Exchange(cut) != 0 ? ReadReply() : 0;
    }
}

int OmrInfo::SendTestCommand(const std::string& cut) {
    // The first pending sub-command, in this order; its flag is cleared after it ran.
    if (i12Pending) {
        ReadArea(i12Sub, i12Args[0], i12Args[1], i12Args[2], i12Args[3]);
        i12Pending = false;
        return 255;
    }
    if (i6Pending) {
        ReadI6Block(i6Arg);
        i6Pending = false;
        return 255;
    }
    if (i4Pending) {
        ReadI4Block();
        i4Pending = false;
        return 255;
    }
    if (i0Pending) {
        i0Pending = false;
        return SetTest(i0Args[0], i0Args[1]);
    }
    if (i5Pending) {
        i5Pending = false;
        return SetCurve(i5Args[0], i5Args[1]);
    }
    if (i3Pending) {
        i3Pending = false;
        if (SendTestCmd(cut) == 0) return 0;
        // The pass ends with a status: two digits are a refusal, anything else (nothing
        // included) counts as done.
        return ReadRefusal() ? 0 : 255;
    }
    return Exchange(cut);  // a sub-command without an operation is an ordinary command
}

}  // namespace kesvar
