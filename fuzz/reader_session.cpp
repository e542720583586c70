#include "reader_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "api/library.h"
#include "fuzz_support.h"
#include "kesvar.h"

namespace kesvar::fuzz {

const char* const kSessionFormatText = "L 040/ F 001 020 01 04 ABCD/ f 1 030 005 02 12/";

const SessionFiles& SessionFilesOnce() {
    static const SessionFiles files = {
        .format = WriteFile("session_format.txt", std::string(kSessionFormatText) + "\n"),
        .firmware = WriteFile("session_firmware.hex", ":0400\n"),
    };
    return files;
}

namespace {

// No export may wait longer than this, whatever the reader does: each of its reads ends with
// its time-out. Far above what the longest composition needs.
constexpr std::uint64_t kLongestExportUs = 300'000'000;

// The longest virtual time that each export took, printed when the process ends.
struct LongestExports {
    std::map<std::string, std::uint64_t> us;
    ~LongestExports() {
        for (const auto& [name, longest] : us) {
            std::fprintf(stderr, "fuzz: longest %s %.3f s\n", name.c_str(), longest / 1e6);
        }
    }
};
LongestExports longestExports;

// Runs one export and checks how long it kept the caller on the virtual clock.
template <typename Export>
auto Timed(const char* name, Export call) {
    const emu::Emulator& emulator = emu::Emulator::Instance();
    const std::uint64_t start = emulator.NowUs();
    const auto result = call();
    const std::uint64_t took = emulator.NowUs() - start;
    std::uint64_t& longest = longestExports.us[name];
    longest = std::max(longest, took);
    KESVAR_FUZZ_CHECK(took <= kLongestExportUs);
    return result;
}

// A record buffer of the size OmrG and ReadOneCard are promised: the record, its zero and
// the barcode field of the current card format.
std::vector<char> RecordBuffer() {
    const CardFormat& format = TheOmrInfo().cardFormat;
    const std::size_t barcode =
        format.barcodeEnabled ? static_cast<std::size_t>(std::max(format.barcodeLength, 0)) : 0;
    return std::vector<char>(KESVAR_RECORD_SIZE + barcode);
}

// A delivered count never exceeds the buffer, and the buffer holds a zero after it.
void CheckDelivered(int result, const std::vector<char>& buffer) {
    if (result <= 0 || result == KESVAR_OK) return;
    KESVAR_FUZZ_CHECK(static_cast<std::size_t>(result) < buffer.size());
}

void Collect() {
    std::vector<char> buffer = RecordBuffer();
    CheckDelivered(Timed("OmrG", [&] { return OmrG(buffer.data()); }), buffer);
}

// The getters, each with room for exactly the count of the block it reads.
std::vector<std::int32_t> ValuesFor(const std::optional<SampleBlock>& block) {
    return std::vector<std::int32_t>(block ? static_cast<std::size_t>(std::max(block->Count(), 0))
                                           : 0);
}

void ReadGetters() {
    const SampleBlocks& samples = TheOmrInfo().samples;
    for (const std::int32_t channel : {'A', 'B', 'C'}) {
        std::vector<std::int32_t> a = ValuesFor(samples.sensorDataA);
        OmrGetValue(channel, a.data());
        std::vector<std::int32_t> b =
            ValuesFor(channel == 'B' ? samples.sensorDataB : samples.sensorDataA);
        OmrGetOriOrGray(channel, b.data());
    }
    std::vector<std::int32_t> curve = ValuesFor(samples.sensorDataA);
    OmrGetCurve(0, curve.data());
}

void ReadErrorState() {
    char code[KESVAR_ERROR_CODE_SIZE];
    OmrGetError(code);
    KESVAR_FUZZ_CHECK(std::memchr(code, '\0', sizeof code) != nullptr);
    char text[KESVAR_ERROR_TEXT_SIZE];
    OmrGetErrorStr(text);
    KESVAR_FUZZ_CHECK(std::memchr(text, '\0', sizeof text) != nullptr);
}

void Send(const char* command) {
    Timed("OmrS", [&] { return OmrS(command); });
    Collect();
    ReadErrorState();
}

void ReadCard() {
    std::vector<char> buffer = RecordBuffer();
    CheckDelivered(Timed("ReadOneCard", [&] { return ReadOneCard(1, 512, buffer.data()); }),
                   buffer);
    ReadErrorState();
}

}  // namespace

void RunReaderSession(const SessionFiles& files) {
    Timed("OmrInit", [] { return OmrInit(0); });
    ReadErrorState();
    for (const char* command : {"H/", "Q/", "Y/", "R/", "r/", "r A 0001 0512/", "J 010 02/", "5 1/",
                                "MO 3/", "-/", "/", "I/"}) {
        Send(command);
    }
    for (const char* command : {"I 0 010 05/", "I 5 010 05/", "I 1 001 001 002 004/",
                                "I 2 1 1 2 4/", "I 4/", "I 6 3/", "I 3/"}) {
        Send(command);
        ReadGetters();
    }
    Timed("OmrSetTest", [] { return OmrSetTest(10, 5); });
    char passBuffer[KESVAR_ERROR_CODE_SIZE];
    Timed("PassOneCard", [&] { return PassOneCard(10, 5, passBuffer); });
    Timed("AdjustGrayInfo", [] { return AdjustGrayInfo(2, 10); });
    Timed("AdjustCardInfo", [] { return AdjustCardInfo(10, 2); });
    Timed("AdjustMota", [] { return AdjustMota(3); });
    Timed("AdjustForeTime", [] { return AdjustForeTime(-3); });
    Timed("AdjustBehindTime", [] { return AdjustBehindTime(4); });
    ReadErrorState();

    Timed("DownLoadFormatFile", [] { return DownLoadFormatFile(kSessionFormatText); });
    ReadCard();
    OmrGetSync();
    Timed("DownLoadFormatFile", [&] { return DownLoadFormatFile(files.format.c_str()); });
    ReadCard();
    // The "S" and "W" classes name files in the working folder, where these are not.
    Send("S session_format.txt/");
    Send("W session_firmware.hex/");
    Timed("DownLoadToFlash", [&] { return DownLoadToFlash(files.firmware.c_str()); });
    ReadErrorState();

    Timed("WriteVersion", [] { return WriteVersion("EMU-2.00"); });
    char version[KESVAR_VERSION_SIZE];
    Timed("ReadVersion", [&] { return ReadVersion(version); });
    KESVAR_FUZZ_CHECK(std::memchr(version, '\0', sizeof version) != nullptr);
    OmrClose();
    // A reader that fell off line comes back with the handshake.
    Timed("OmrInit", [] { return OmrInit(0); });
    ReadCard();
}

}  // namespace kesvar::fuzz
