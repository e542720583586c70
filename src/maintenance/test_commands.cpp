// The test and calibration commands "I 0" to "I 6": the test-command exchange (echo, then
// 0xFC 0xFC) and each sub-command's reply, with the sample blocks they fetch.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "protocol/command_text.h"
#include "maintenance/test_commands.h"

namespace kesvar {

namespace {

constexpr std::string_view kTestAccepted = "\xFC\xFC";  // an accepted test command
constexpr std::string_view kTestDone = "\xFF\xFF";      // "I 0" and "I 5" carried out
constexpr int kCountFieldSize = 4;
constexpr std::int64_t kLargestCount = KESVAR_MAX_SAMPLES;  // what four digits can announce
constexpr int kTrailerSize = 2;

// A count field read as a decimal text (blanks, an optional sign, digits); nothing when it
// holds no digit where the number starts, or its value is negative.
std::optional<int> CountOf(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && IsBlank(field[i])) ++i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    if (i == field.size() || !IsDigit(field[i])) return std::nullopt;
    const int value = DecimalValue(field);
    if (value < 0) return std::nullopt;
    return value;
}

// The cells of the rectangle with corners (a, b) and (c, d), |(c - a + 1) * (d - b + 1)|;
// nothing when there are more than the four-digit count field can announce. The sides are
// formed in 64 bits, so no argument can make them overflow.
std::optional<int> CellCount(int a, int b, int c, int d) {
    const auto side = [](int from, int to) {
        const std::int64_t length = std::int64_t{to} - from + 1;
        return length < 0 ? -length : length;
    };
    const std::int64_t width = side(a, c);
    const std::int64_t height = side(b, d);
    if (width == 0 || height == 0) return 0;
    if (width > kLargestCount || height > kLargestCount || width * height > kLargestCount) {
        return std::nullopt;
    }
    return static_cast<int>(width * height);
}

// A zeroed block of count samples behind the given four-character count field.
SampleBlock ZeroedBlock(std::size_t count, const char* field) {
    SampleBlock block;
    block.bytes.assign(kCountFieldSize + count, 0);
    std::memcpy(block.bytes.data(), field, kCountFieldSize);
    return block;
}

// The test-command exchange followed by the completion status (0xFF 0xFF, or two digits).
int TestCommandToCompletion(Framing& framing, std::string_view command) {
    if (TestCommandExchange(framing, command) == 0) return KESVAR_FAILED;
    return framing.ReadReply(kTestDone);
}

// The four-byte count field of a sample reply; nothing when fewer than four bytes arrived or
// they hold no count (no digit, or a sign that makes it negative).
std::optional<int> ReadCountField(FtdiLink& link, std::array<char, 4>& field) {
    field.fill('\0');
    if (link.ReadBytes(field.data(), kCountFieldSize) < kCountFieldSize) return std::nullopt;
    return CountOf(std::string_view(field.data(), field.size()));
}

// "I 4" and "I 6": the test-command exchange, then a counted block into block A.
int ReadCountedBlock(Framing& framing, SampleBlocks& samples, std::string_view command) {
    // A refused command leaves the sample blocks as they were.
    if (TestCommandExchange(framing, command) == 0) return 0;

    // A count field that holds no count leaves the host unable to tell where the samples
    // end: the reply is garbled, and the block stays as it was.
    std::array<char, 4> field;
    const std::optional<int> count = ReadCountField(framing.link, field);
    if (!count) {
        framing.ReportGarbledReply();
        return 0;
    }

    std::optional<SampleBlock>& block = samples.sensorDataA;
    block.reset();  // the old block goes before the new one is made
    block = ZeroedBlock(static_cast<std::size_t>(*count), field.data());
    // Samples that do not arrive stay zero, and the short block is recorded.
    const int arrived = framing.link.ReadBytes(block->bytes.data() + kCountFieldSize, *count);
    if (arrived < *count) framing.error.SetCode(OmrError::kFeedbackError);
    framing.link.SkipBytes(kTrailerSize);
    return *count;
}

}  // namespace

int TestCommandExchange(Framing& framing, std::string_view command) {
    return framing.Exchange(command, kTestAccepted);
}

int SetTest(Framing& framing, int a, int b) {
    char command[kCommandBufferSize];
    std::snprintf(command, sizeof command, "I 0 %03d %02d/", a, b);
    return TestCommandToCompletion(framing, command);
}

int SetCurve(Framing& framing, int a, int b) {
    char command[kCommandBufferSize];
    std::snprintf(command, sizeof command, "I 5 %02d %02d/", a, b);
    return TestCommandToCompletion(framing, command);
}

int ReadI4Block(Framing& framing, SampleBlocks& samples) {
    return ReadCountedBlock(framing, samples, "I 4/");
}

int ReadI6Block(Framing& framing, SampleBlocks& samples, int a) {
    char command[kCommandBufferSize];
    std::snprintf(command, sizeof command, "I 6 %d/", a);
    return ReadCountedBlock(framing, samples, command);
}

int ReadArea(Framing& framing, SampleBlocks& samples, int sub, int a, int b, int c, int d) {
    // The blocks announce their size in four decimal digits: a larger rectangle cannot be
    // described to the getters and is refused before anything is sent.
    const std::optional<int> cells = CellCount(a, b, c, d);
    if (!cells) {
        framing.error.SetCode(OmrError::kParameterError);
        return 0;
    }
    const int count = *cells;

    char command[kCommandBufferSize];
    std::snprintf(command, sizeof command, "I %d %03d %02d %03d %02d/", sub, a, b, c, d);
    if (TestCommandExchange(framing, command) == 0) {
        samples = {};
        return 0;
    }

    if (framing.ReadRefusal()) return 0;  // both blocks keep their earlier content

    std::array<char, 4> field;
    const std::optional<int> total = ReadCountField(framing.link, field);
    if (!total) {
        framing.ReportGarbledReply();
        return 0;
    }

    // The count, at most KESVAR_MAX_SAMPLES, as four digits.
    std::string countField = std::to_string(count);
    countField.insert(0, kCountFieldSize - countField.size(), '0');

    auto& [sensorDataA, sensorDataB] = samples;
    sensorDataA.reset();
    sensorDataA = ZeroedBlock(static_cast<std::size_t>(count), countField.data());
    const int forA = std::min(*total, count);
    int delivered = framing.link.ReadBytes(sensorDataA->bytes.data() + kCountFieldSize, forA);
    bool arrivedShort = delivered < forA;

    if (*total > count) {
        // The samples beyond count go to block B, which has room for count of them; any
        // further surplus is read and dropped so that the trailer is found where it is.
        const int forB = std::min(*total - count, count);
        sensorDataB.reset();
        sensorDataB = ZeroedBlock(static_cast<std::size_t>(count), countField.data());
        delivered = framing.link.ReadBytes(sensorDataB->bytes.data() + kCountFieldSize, forB);
        arrivedShort = arrivedShort || delivered < forB;
        framing.link.SkipBytes(static_cast<std::size_t>(*total - count - forB));
    }
    // Samples that did not arrive stay zero, and the short block is recorded.
    if (arrivedShort) framing.error.SetCode(OmrError::kFeedbackError);

    framing.link.SkipBytes(kTrailerSize);
    return delivered;
}

}  // namespace kesvar
