#include "card_format.h"

#include <algorithm>
#include <array>
#include <string>

namespace omr {
namespace {

bool SkippedBetweenCommands(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '"' || static_cast<unsigned char>(c) == 0xFF;
}

// In a format file, an "F" command shorter than this is not sent, nor the rest of its line.
constexpr std::size_t kShortestFCommand = 21;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first runs of digits of the command, each of at most five digits; a longer run ends
// the list.
void ReadFieldNumbers(const std::string& command, BarcodeField& field) {
    const std::array<int*, 5> targets = {&field.type, &field.fromLine, &field.toLine, &field.column,
                                         &field.length};
    std::size_t next = 0;
    for (const std::string_view run : DigitRuns(command)) {
        if (next == targets.size() || run.size() > kLongestFieldNumber) return;
        *targets[next++] = std::stoi(std::string(run));
    }
}

std::size_t AfterLineEnd(std::string_view text, std::size_t from) {
    const std::size_t lineEnd = text.find('\n', from);
    return lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
}

}  // namespace

std::vector<std::string_view> DigitRuns(std::string_view command) {
    std::vector<std::string_view> runs;
    std::size_t i = 0;
    while (i < command.size()) {
        if (!IsDigit(command[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < command.size() && IsDigit(command[end])) ++end;
        runs.push_back(command.substr(i, end - i));
        i = end;
    }
    return runs;
}

ScannedFormat ScanCardFormat(std::string_view text) {
    ScannedFormat scanned;
    FormatCommand command;
    bool between = true;
    int line = 1;
    std::size_t i = 0;
    // Moves on to the given position, counting the line feeds passed.
    const auto advanceTo = [&](std::size_t to) {
        for (; i < to; ++i) line += text[i] == '\n';
    };
    while (i < text.size()) {
        const char c = text[i];
        if (between && SkippedBetweenCommands(c)) {
            advanceTo(i + 1);
            continue;
        }
        between = false;
        if (c == ';') {
            advanceTo(AfterLineEnd(text, i));
            between = true;
            continue;
        }
        if (command.text.empty()) command.line = line;
        command.text += c;
        advanceTo(i + 1);
        if (c != '/') continue;
        if (command.text[0] == 'F' && command.text.size() < kShortestFCommand) {
            advanceTo(AfterLineEnd(text, i));  // not sent, and the rest of its line with it
        } else {
            scanned.commands.push_back(command);
        }
        command = {};
        between = true;
    }
    if (!command.text.empty()) scanned.unfinished = command;
    return scanned;
}

CardFormat ReadCardFormat(std::string_view text) {
    CardFormat format;
    BarcodeField field;
    for (const FormatCommand& command : ScanCardFormat(text).commands) {
        if (command.text[0] == 'f') {
            ReadFieldNumbers(command.text, field);
            format.barcode = field;
        } else if (command.text[0] == 'T') {
            format.barcodeAfterFirst = true;
        }
    }
    return format;
}

SplitRecord SplitBarcode(const CardFormat& format, std::string_view record) {
    const auto n =
        static_cast<std::size_t>(format.barcode ? std::max(format.barcode->length, 0) : 0);
    const std::size_t start =
        format.barcodeAfterFirst ? std::min<std::size_t>(1, record.size()) : 0;
    SplitRecord split;
    split.barcode = record.substr(start, n);
    split.marks = std::string(record.substr(0, start));
    split.marks += record.substr(std::min(record.size(), start + n));
    split.decoded = n == 0 || split.barcode.find_first_not_of('.') != std::string::npos;
    return split;
}

const char* BarcodeTypeName(int type) {
    switch (type) {
        case 1:
            return "code128";
        case 2:
            return "i2of5";
        case 3:
            return "code39";
        default:
            return "unknown";
    }
}

}  // namespace omr
