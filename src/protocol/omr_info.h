// OmrInfo: the reader state. It owns the link and the error state, remembers whether the
// reader is on line, and is made of parts: the framing that every exchange uses, the test or
// card-read command that OmrS left pending, the values of the current card format, the two
// sensor sample blocks and the card-record buffer. Its operations are those of protocol/
// (on-line handshake, dispatcher, results, version, the barcode acquisition, its recognition
// and its merge into the record); the test commands, the card-format and the firmware
// downloads of maintenance/ are free functions over the parts they use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/wave.h"
#include "kesvar.h"
#include "link/ftdi_link.h"
#include "protocol/card_format.h"
#include "protocol/framing.h"
#include "protocol/omr_error.h"
#include "protocol/text.h"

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

// The two sample blocks that the test commands fetch and the sensor-data getters read.
struct SampleBlocks {
    std::optional<SampleBlock> sensorDataA;
    std::optional<SampleBlock> sensorDataB;
};

// A test command "I n ..." as the pre-parse took it: the sub-command and the numbers after it
// (those the command does not carry are 0). OmrS runs it in the same call.
struct TestCommand {
    int sub = 0;
    std::array<int, 4> args{};
    bool operator==(const TestCommand&) const = default;
};

// What a card-read command left for OmrG. A status request does not cancel a waiting card
// read, so both may wait; OmrG collects the status first.
struct PendingRead {
    bool statusReply = false;                    // a card-read command without numbers
    std::optional<std::array<int, 2>> cardRead;  // the two numbers of one with numbers
};

class OmrInfo {
public:
    OmrInfo();
    ~OmrInfo();
    OmrInfo(const OmrInfo&) = delete;
    OmrInfo& operator=(const OmrInfo&) = delete;

    // Releases the sample blocks, closes the device when on line and destroys the link.
    void Release();

    // The on-line handshake behind OmrInit: connects the link, sends "ONLINE/" and expects
    // "EN", then waits for the reader to start. 255 on line (at once when it already was).
    int BringOnline();

    // The class of a command that is not sent: a card-read or test command with a number of
    // more than five digits ("06" recorded).
    static constexpr char kRefused = '\0';

    // Classifies a command (cut after its first "/") and records what it carries: the first
    // non-blank character, "I" for a test command, "e" for nothing or an "I" without numbers,
    // kRefused for a number the command could not carry.
    char PreParse(std::string_view command);

    // --- protocol/ -------------------------------------------------------------------------
    // Echo, then "EN" (255) or a two-digit code (0); link faults record "10" or "18" and
    // reconnect.
    int Exchange(std::string_view command);
    // The dispatcher behind OmrS: cuts the command at its first "/", pre-parses it and sends
    // it, hands it to a maintenance operation, or holds a card read back for Get.
    int Send(const char* command);
    // The result retrieval behind OmrG: a pending error code (255), a pending status reply
    // (4), or the card record, fetched now (its byte count).
    int Get(char* buffer);
    // Sends the card-read command and reads the record behind its four-digit length into
    // record (zero-terminated): the byte count, 0 when the exchange or the record failed.
    int ReadCardRecord(int first, int second, char* record);
    // Reads the 4-byte status of a card-read command without numbers and its trailer.
    int ReadStatusReply(char* buffer);
    // The sensor-data getters: samples of block A by sensor, of block A or B ('A' or 'B' in
    // the channel's low byte; OmrGetCurve is block A). The count of the block, which may
    // exceed the samples it holds and so what was written.
    int GetValue(int channel, std::int32_t* values);
    int GetOriOrGray(int channel, std::int32_t* values);
    // Writes the 12-byte version record ("V text/") and reads it back ("v/").
    int WriteVersion(const char* text);
    int ReadVersion(char* buffer);

    // --- protocol/, the barcode ------------------------------------------------------------
    // "PR/": appends the reader's barcode samples to wave, in the order the card format's
    // lines ask for; their count, 0 when the reader sent none or the exchange failed.
    int AcquireWave(RawWave& wave);
    // Fetches and decodes the barcode of the card just read, as the card format describes it:
    // its text, at most the field's length (dots where nothing was read; empty when the
    // reader sent no samples). A Code 128 reading records its error effect.
    std::string RecognizeBarcode();

    // Fields and parts, in the order of the reader state.
    std::unique_ptr<FtdiLink> link;
    OmrError error;
    Framing framing;  // over link and error, as long as the link exists
    bool online = false;
    std::optional<TestCommand> pendingTest;
    PendingRead pendingRead;
    CardFormat cardFormat;
    SampleBlocks samples;
    std::array<char, KESVAR_RECORD_SIZE> cardData{};
    // Whether a type-1 barcode was recognised since the library was loaded: barcodes of a
    // type other than 1, 2 and 3 read as Code 128 with its patterns from then on only.
    bool code128Seen = false;

private:
    // Records "06" for a command that is refused unsent; its class.
    char Refuse();
    // The "r" class of the dispatcher without a waiting card read: the status request.
    int SendStatusRequest(const std::string& cut);
    // The "I" class of the dispatcher: runs the pending sub-command.
    int RunTestCommand(const std::string& cut);
    // The barcode branch of Get: delivers the record just fetched into cardData (received
    // bytes, or 0 when the fetch failed) merged with the card's barcode text, as cardFormat
    // describes its field.
    int MergeBarcode(char* buffer, int received);
};

}  // namespace kesvar
