// The result retrieval behind OmrG and the three sensor-data getters.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "protocol/command_text.h"
#include "protocol/omr_info.h"

namespace kesvar {

namespace {

// The record bytes that cardData holds before its terminating zero.
constexpr int kMaxRecordBytes = KESVAR_RECORD_SIZE - 1;

// The four length bytes in front of a card record, when they are four ASCII digits.
std::optional<int> RecordLength(const char (&field)[4], int received) {
    if (received != 4) return std::nullopt;
    int value = 0;
    for (const char c : field) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Copies samples [first, last) of a block into values as integers 0 to 255, never past the
// samples the block actually holds.
void CopySamples(const SampleBlock& block, int first, int last, std::int32_t* values) {
    const int stored = static_cast<int>(block.Stored());
    first = std::max(first, 0);
    last = std::min(last, stored);
    for (int i = first; i < last; ++i) {
        *values++ = block.Sample(static_cast<std::size_t>(i));
    }
}

// Hands the record in cardData to the caller with a zero after it: the bytes received, zero
// bytes among them included; after a failed fetch (nothing counted) the bytes that arrived,
// up to cardData's zero.
void CopyRecord(const std::array<char, KESVAR_RECORD_SIZE>& cardData, int received, char* buffer) {
    const std::size_t size =
        received > 0 ? static_cast<std::size_t>(received) : std::strlen(cardData.data());
    std::memcpy(buffer, cardData.data(), size);
    buffer[size] = '\0';
}

// The channel is a character passed in an integer; only its low byte counts.
char ChannelOf(int channel) { return static_cast<char>(channel & 0xFF); }

}  // namespace

std::string CardReadCommand(int first, int second) {
    char command[kCommandBufferSize];
    std::snprintf(command, sizeof command, "r A %04d %04d/", first, second);
    return command;
}

int OmrInfo::Get(char* buffer) {
    if (error.HasError()) {
        error.CopyCode(buffer);  // a waiting card read stays waiting
        return KESVAR_OK;
    }
    if (pendingRead.statusReply) {
        pendingRead.statusReply = false;
        return ReadStatusReply(buffer);
    }
    if (pendingRead.cardRead) {
        const auto [first, second] = *std::exchange(pendingRead.cardRead, std::nullopt);
        const int received = ReadCardRecord(first, second, cardData.data());
        if (cardFormat.barcodeEnabled) return MergeBarcode(buffer, received);
        CopyRecord(cardData, received, buffer);
        return received;
    }
    // Nothing was left to collect: the buffer is not touched and nothing is sent.
    return 0;
}

int OmrInfo::ReadCardRecord(int first, int second, char* record) {
    record[0] = '\0';
    if (Exchange(CardReadCommand(first, second)) <= 0) return 0;

    // Without four digits the host cannot know where the record ends: out of step.
    char field[4] = {};
    const std::optional<int> length = RecordLength(field, link->ReadBytes(field, 4));
    if (!length) {
        framing.ReportGarbledReply();
        return 0;
    }

    // A record longer than cardData holds is kept up to its room; the surplus is read and
    // dropped so that the trailer is read in step, and the record is not delivered as whole.
    const int n = *length + 1;
    const int kept = std::min(n, kMaxRecordBytes);
    const int arrived = link->ReadBytes(record, kept);
    record[arrived] = '\0';  // only the bytes that arrived, nothing of an earlier record
    if (n > kept) link->SkipBytes(static_cast<std::size_t>(n - kept));

    if (!link->ReadsExactly(Framing::kAccepted)) {
        framing.ReportGarbledReply();
        return 0;
    }
    if (n > kept) {
        error.SetCode(
            OmrError::kFeedbackError);  // cut: in step with the reader, so the link is kept
        return 0;
    }
    return n;
}

int OmrInfo::ReadStatusReply(char* buffer) {
    buffer[0] = '\0';
    if (!framing.LinkOpen()) return 0;
    char status[5] = {};
    const int got = link->ReadBytes(status, 4);
    if (got < 4) {
        // The status did not come whole: host and reader are out of step, as after a garbled
        // reply. The read fails like a failed record fetch.
        framing.ReportGarbledReply();
        return 0;
    }
    link->SkipBytes(2);  // the trailer
    std::memcpy(buffer, status, sizeof status);
    return 4;
}

int OmrInfo::GetValue(int channel, std::int32_t* values) {
    const std::optional<SampleBlock>& sensorDataA = samples.sensorDataA;
    if (!sensorDataA) return 0;
    const int count = sensorDataA->Count();
    const int half = count / 2;
    switch (ChannelOf(channel)) {
        case 'A':  // the A sensor's values: the first half, or all of a short block
            CopySamples(*sensorDataA, 0, count >= 96 ? half : count, values);
            break;
        case 'B':  // the B sensor's values: the second half of block A
            CopySamples(*sensorDataA, half, count, values);
            break;
        default:
            break;
    }
    return count;
}

int OmrInfo::GetOriOrGray(int channel, std::int32_t* values) {
    const std::optional<SampleBlock>* block = nullptr;
    switch (ChannelOf(channel)) {
        case 'A':
            block = &samples.sensorDataA;
            break;
        case 'B':
            block = &samples.sensorDataB;
            break;
        default:
            return 0;
    }
    if (!*block) return 0;
    const int count = (*block)->Count();
    CopySamples(**block, 0, count, values);
    return count;
}

}  // namespace kesvar
