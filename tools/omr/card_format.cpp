/*
 * Reads the barcode settings out of a card-format text and uses them to take card records apart.
 * The text is cut into commands by the station's scanner; the commands' first letters then decide
 * what goes into a CardFormat. SplitBarcode needs that result to know where the barcode text
 * stands in a record and how long it is.
 */
#include "card_format.h"

#include <algorithm>
#include <array>
#include <string>

namespace omr {
namespace {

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

}  // namespace

// The views point into the command's own characters, so those must outlive the result.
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

ScannedFormat ScanCardFormat(std::string_view text) { return kesvar::station::ScanFormatFile(text); }

CardFormat ReadCardFormat(std::string_view text) {
    CardFormat format;
    // Declared outside the loop, so a later 'f' command with fewer numbers keeps the rest from the
    // earlier one.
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
    // With length 4, "AB121AB" splits into "AB12" and "1AB"; after a 'T' command "1AB12AB" gives
    // the same. The clamps keep substr in range for short or empty records.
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
