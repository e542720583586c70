// OmrInfo: the reader state. It owns the link and the error state, remembers whether the
// reader is on line, keeps the values of the current card format, holds the card-record
// buffer and the two sensor sample blocks, and carries the pending flags by which OmrS hands
// work to OmrG. Its operations are implemented by the component they belong to:
// protocol/ (exchange, dispatcher, results, version), maintenance/ (test commands, card
// formats, firmware).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/ftdi_link.h"
#include "protocol/omr_error.h"

namespace kesvar {

// A sensor sample block: four ASCII decimal digits N, then N one-byte samples.
struct SampleBlock {
    std::vector<std::uint8_t> bytes;

    // The count field read as a decimal text (blanks, an optional sign, digits).
    int Count() const;
    // The samples actually held, never more than the block stores.
    std::size_t Stored() const { return bytes.size() < 4 ? 0 : bytes.size() - 4; }
    std::uint8_t Sample(std::size_t index) const { return bytes[4 + index]; }
};

class OmrInfo {
public:
    static constexpr std::size_t kCardDataSize = 2049;  // 2048 record bytes and a zero
    static constexpr int kEchoBufferSize = 100;         // a command has at most 99 characters

    OmrInfo();
    virtual ~OmrInfo();
    OmrInfo(const OmrInfo&) = delete;
    OmrInfo& operator=(const OmrInfo&) = delete;

    // Releases the sample blocks, closes the device when on line and destroys the link.
    void Release();

    // Classifies a command (cut after its first "/") and records what it carries: the first
    // non-blank character, "I" for a test command, "e" for nothing or an "I" without numbers.
    char PreParse(std::string_view command);

    // --- protocol/ -------------------------------------------------------------------------
    // Echo, then "EN" (255) or a two-digit code (0); link faults record "10" or "18" and
    // reconnect.
    int Exchange(std::string_view command);
    // The dispatcher behind OmrS.
    int Send(const char* command);
    // The result retrieval behind OmrG.
    int Get(char* buffer);
    int ReadCardRecord(int first, int second, char* record);
    int ReadStatusReply(char* buffer);
    int GetValue(int channel, std::int32_t* values);
    int GetOriOrGray(int channel, std::int32_t* values);
    int GetCurve(int unused, std::int32_t* values);
    int WriteVersion(const char* text);
    int ReadVersion(char* buffer);

    // --- maintenance/ ----------------------------------------------------------------------
    int SendTestCmd(std::string_view command);
    int SetTest(int a, int b);
    int SetCurve(int a, int b);
    int ReadArea(int sub, int a, int b, int c, int d);
    int ReadI4Block();
    int ReadI6Block(int a);
    int DownLoadFormatFromFile(const char* path);
    int DownLoadFormatText(const char* text);
    int DownLoadToFlash(const char* path);

    // Fields, in the order of the reader state.
    std::unique_ptr<FtdiLink> link;
    OmrError error;
    bool online = false;
    bool i0Pending = false;
    bool statusReplyPending = false;
    bool i4Pending = false;
    bool i12Pending = false;
    bool i6Pending = false;
    bool cardReadPending = false;
    bool i5Pending = false;
    bool i3Pending = false;
    bool barcodeEnabled = false;
    bool barcodeAfterFirst = false;
    int i12Sub = 0;
    std::array<int, 4> i12Args{};
    int i6Arg = 0;
    std::array<int, 2> i0Args{};
    std::array<int, 2> i5Args{};
    int barcodeType = 0;
    int barcodeFromLine = 0;
    int barcodeToLine = 0;
    int barcodeColumn = 0;
    int barcodeLength = 0;
    std::array<int, 2> readArgs{};
    int syncCount = 0;
    std::optional<SampleBlock> sensorDataA;
    std::optional<SampleBlock> sensorDataB;
    std::array<char, kCardDataSize> cardData{};

private:
    // Writes a command and reads its echo: false, after recording "10" and reconnecting,
    // when the echo is short or differs from the command.
    bool WriteEchoed(std::string_view command);
    // Reads a two-byte reply: the accepted pair ("EN", or 0xFC 0xFC and 0xFF 0xFF for the
    // test commands) gives 255; two digits are recorded as the code and give 0 (the reader
    // refused and is still in step); anything else is a garbled reply, 0.
    int ReadReply(std::string_view accepted = "EN");
    // Reads a two-byte status: two digits are a refusal, recorded as the code (true);
    // anything else, nothing included, is not looked at (false).
    bool ReadRefusal();
    // A reply that is none of the forms the exchange expects: code "18", link reconnected.
    void ReportGarbledReply();
    // The "I" class of the dispatcher: runs the pending sub-command.
    int SendTestCommand(const std::string& cut);
    // The barcode branch of Get: delivers the record just fetched into cardData (received
    // bytes, or 0 when the fetch failed) merged with the card's barcode text.
    int MergeBarcode(char* buffer, int received);

    // --- maintenance/ helpers ----------------------------------------------------------------
    // The test-command exchange followed by the completion status (0xFF 0xFF, or two digits).
    int SendTestCmdToCompletion(std::string_view command);
    // The four-byte count field of a sample reply; nothing when fewer than four bytes arrived
    // or they hold no count (no digit, or a sign that makes it negative).
    std::optional<int> ReadCountField(std::array<char, 4>& field);
    // "I 4" and "I 6": the test-command exchange, then a counted block into sensorDataA.
    int ReadCountedBlock(std::string_view command);

    // The commands of a card-format text, each dispatched by its letter and sent; false when
    // one of them failed (its message has been shown). The file path has the "F" rule and
    // keeps barcodeEnabled for other letters; the text path clears it for them.
    bool SendFormatCommands(std::string_view text, bool fromFile);
    enum class FormatCommandOutcome { Sent, SkipLine, Failed };
    FormatCommandOutcome SendFormatCommand(std::string& command, bool fromFile);
    // Rewrites an "f" command so that the reader receives its two positions in ascending
    // order, after storing its numbers in the barcode fields.
    void TakeBarcodeField(std::string& command);
    // "EN/" echoed, then "EN": 255, anything else 0. The error state is not touched.
    int FinishFormatDownload();
};

// Takes the runs of ASCII digits of text, in order, into values: at most maxValues are
// stored, each of at most maxDigits digits. Returns the count of numbers found (it may exceed
// maxValues), 0 for none, -1 as soon as a number has too many digits.
int ExtractNumbers(std::string_view text, int* values, int maxValues, int maxDigits);

// Reads a decimal text as the C library's atoi does (leading white space, an optional sign,
// digits up to the first non-digit), without overflow: the value saturates.
int DecimalValue(std::string_view text);

bool IsDigit(char c);
bool IsTwoDigits(const char* reply);

}  // namespace kesvar
