#include "reader_session.h"

#include <algorithm>
#include <cstring>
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
    CheckDelivered(OmrG(buffer.data()), buffer);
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
    OmrS(command);
    Collect();
    ReadErrorState();
}

void ReadCard() {
    std::vector<char> buffer = RecordBuffer();
    CheckDelivered(ReadOneCard(1, 512, buffer.data()), buffer);
    ReadErrorState();
}

}  // namespace

void RunReaderSession(const SessionFiles& files) {
    OmrInit(0);
    ReadErrorState();
    for (const char* command :
         {"H/", "Q/", "Y/", "R/", "r/", "r A 0001 0512/", "J 010 02/", "5 1/", "MO 3/", "-/"}) {
        Send(command);
    }
    for (const char* command : {"I 0 010 05/", "I 5 010 05/", "I 1 001 001 002 004/",
                                "I 2 1 1 2 4/", "I 4/", "I 6 3/", "I 3/"}) {
        Send(command);
        ReadGetters();
    }
    OmrSetTest(10, 5);
    char passBuffer[KESVAR_ERROR_CODE_SIZE];
    PassOneCard(10, 5, passBuffer);
    AdjustGrayInfo(2, 10);
    AdjustCardInfo(10, 2);
    AdjustMota(3);
    AdjustForeTime(-3);
    AdjustBehindTime(4);
    ReadErrorState();

    DownLoadFormatFile(kSessionFormatText);
    ReadCard();
    OmrGetSync();
    const std::string formatCommand = "S " + files.format;
    DownLoadFormatFile(files.format.c_str());
    ReadCard();
    Send(("S " + std::string("session_format.txt") + "/").c_str());
    DownLoadToFlash(files.firmware.c_str());
    ReadErrorState();

    WriteVersion("EMU-2.00");
    char version[KESVAR_VERSION_SIZE];
    ReadVersion(version);
    KESVAR_FUZZ_CHECK(std::memchr(version, '\0', sizeof version) != nullptr);
    OmrClose();
    // A reader that fell off line comes back with the handshake.
    OmrInit(0);
    ReadCard();
}

}  // namespace kesvar::fuzz
