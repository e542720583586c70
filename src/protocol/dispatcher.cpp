// The dispatcher behind OmrS: the command's class (its first character, as the pre-parse
// gives it) decides whether it goes out at once, with one or two replies, is handed to a
// maintenance operation, or is held back for OmrG.
#include <cstring>
#include <utility>

#include "maintenance/firmware_download.h"
#include "maintenance/format_download.h"
#include "maintenance/test_commands.h"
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
    if (!slash || slash - command + 1 > KESVAR_MAX_COMMAND) {
        error.Reset();
        error.SetCode(OmrError::kParameterError);
        return KESVAR_FAILED;
    }
    std::string cut(command, static_cast<std::size_t>(slash - command + 1));

    switch (const char type = PreParse(cut)) {
        case kRefused:
            return KESVAR_FAILED;  // nothing is sent
        case 'S':
            return DownLoadFormatFromFile(framing, cardFormat, FileNameOf(cut)) != 0
                       ? KESVAR_OK
                       : KESVAR_FAILED;
        case 'W':
            if (DownLoadToFlash(framing, FileNameOf(cut)) != 0) return KESVAR_OK;
            platform::ShowMessage(messages::kFirmwareLoadFailed);
            return KESVAR_FAILED;
        case 'I':
            return RunTestCommand(cut);
        case 'R': {
            const int result = Exchange(cut);
            platform::Wait(kCardFeedPauseMs);  // the card moves; also after a failure
            return result != 0 ? framing.ReadReply() : KESVAR_FAILED;
        }
        case '-': {
            const int result = Exchange(cut);
            error.Reset();  // the end of a card always leaves the error state clear
            return result;
        }
        case 'r':
            if (pendingRead.cardRead) return KESVAR_OK;  // OmrG sends the card-read command
            return SendStatusRequest(cut);
        case 'H':
        case 'Q':
        case 'Y':
            return Exchange(cut);
        default:
            (void)type;  // digits, other letters and "e" wait for a completion reply as well
            return Exchange(cut) != 0 ? framing.ReadReply() : KESVAR_FAILED;
    }
}

int OmrInfo::SendStatusRequest(const std::string& cut) {
    const int result = Exchange(cut);
    // A refused or failed request brings no status: OmrG is not to wait for one.
    if (result == 0) pendingRead.statusReply = false;
    return result;
}

int OmrInfo::RunTestCommand(const std::string& cut) {
    // The pending sub-command runs once: it is taken out before its operation.
    if (!pendingTest) return Exchange(cut);  // a sub-command without an operation
    const TestCommand test = *std::exchange(pendingTest, std::nullopt);
    const auto& [a, b, c, d] = test.args;
    switch (test.sub) {
        case 1:
        case 2:
            ReadArea(framing, samples, test.sub, a, b, c, d);
            return KESVAR_OK;
        case 6:
            ReadI6Block(framing, samples, a);
            return KESVAR_OK;
        case 4:
            ReadI4Block(framing, samples);
            return KESVAR_OK;
        case 0:
            return SetTest(framing, a, b);
        case 5:
            return SetCurve(framing, a, b);
        default:  // 3: the pass ends with a status: two digits are a refusal, anything else
                  // (nothing included) counts as done
            if (TestCommandExchange(framing, cut) == 0) return KESVAR_FAILED;
            return framing.ReadRefusal() ? KESVAR_FAILED : KESVAR_OK;
    }
}

}  // namespace kesvar
