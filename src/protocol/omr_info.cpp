#include "protocol/omr_info.h"

#include "link/device_choice.h"
#include "platform/platform.h"

namespace kesvar {

namespace {

// The reader's start-up time after it went on line.
constexpr std::uint32_t kStartUpMs = 2500;
// The longest number that the pre-parse takes from a command: a longer one could not be
// sent as it was written.
constexpr int kMostDigits = 5;

}  // namespace

int SampleBlock::Count() const {
    if (bytes.size() < 4) return 0;
    return DecimalValue(std::string_view(reinterpret_cast<const char*>(bytes.data()), 4));
}

OmrInfo::OmrInfo() : link(std::make_unique<FtdiLink>()), framing(*link, error) {
    cardData[0] = '\0';
}

OmrInfo::~OmrInfo() { Release(); }

void OmrInfo::Release() {
    samples = {};
    if (online && link) {
        link->Close();
        online = false;
    }
    link.reset();  // closes the device once more (a no-op now) and unloads the driver
}

int OmrInfo::BringOnline() {
    // On line with an open link: nothing is sent again. A link that closed when its
    // reconnection failed (the reader unplugged) is connected anew.
    if (online && link->IsOpen()) return KESVAR_OK;
    online = false;  // until the reader has answered
    // Read at every connection, so that a program may choose its reader before it connects.
    const std::string deviceSetting = platform::Setting(DeviceChoice::kSetting);
    if (!link->Connect(deviceSetting)) {
        // The reader that the setting names could not be connected (a malformed setting, a
        // converter that is not attached or is in use): the link's code. Without a setting
        // no code is recorded.
        if (!deviceSetting.empty()) error.SetCode(OmrError::kNotOnline);
        return KESVAR_FAILED;
    }
    static constexpr std::string_view kOnline = "ONLINE/";
    link->WriteBytes(kOnline.data(), static_cast<int>(kOnline.size()));
    link->SkipBytes(kOnline.size());  // the echo is read and not compared
    if (!link->ReadsExactly(Framing::kAccepted)) {
        link->Close();
        return KESVAR_FAILED;
    }
    online = true;
    platform::Wait(kStartUpMs);
    return KESVAR_OK;
}

int OmrInfo::Exchange(std::string_view command) { return framing.Exchange(command); }

char OmrInfo::Refuse() {
    error.SetCode(OmrError::kParameterError);
    return kRefused;
}

char OmrInfo::PreParse(std::string_view command) {
    std::size_t start = 0;
    while (start < command.size() && command[start] == ' ') ++start;
    if (start == command.size()) return 'e';
    const char c = command[start];

    if (c == 'r' || IsDigit(c)) {  // a card-read command
        std::array<int, 2> numbers{};
        const int found = ExtractNumbers(command, numbers.data(), 2, kMostDigits);
        if (found < 0) return Refuse();
        if (found == 0) {
            pendingRead.statusReply = true;
        } else {
            pendingRead.statusReply = false;
            pendingRead.cardRead = numbers;
        }
        return c;
    }

    if (c == 'I') {              // a test command: the first number is the sub-command
        std::array<int, 5> n{};  // arguments the command does not carry are taken as 0
        const int found = ExtractNumbers(command, n.data(), 5, kMostDigits);
        if (found < 0) return Refuse();
        if (found == 0) {
            error.SetCode(OmrError::kParameterError);
            return 'e';
        }
        // Sub-commands 0 to 6 have an operation; any other is sent as an ordinary command.
        if (n[0] <= 6) pendingTest = TestCommand{n[0], {n[1], n[2], n[3], n[4]}};
        return 'I';
    }
    return c;
}

}  // namespace kesvar
