#include "card_format.h"

#include <algorithm>
#include <array>
#include <string>

namespace omr {
namespace {

bool SkippedBetweenCommands(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '"' || static_cast<unsigned char>(c) == 0xFF;
}

// The first runs of digits of the command, each of at most five digits; a longer run ends
// the list.
void ReadFieldNumbers(const std::string& command, BarcodeField& field) {
    const std::array<int*, 5> targets = {&field.type, &field.fromLine, &field.toLine, &field.column,
                                         &field.length};
    std::size_t next = 0, i = 0;
    while (next < targets.size() && i < command.size()) {
        if (command[i] < '0' || command[i] > '9') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < command.size() && command[end] >= '0' && command[end] <= '9') ++end;
        if (end - i > 5) return;
        *targets[next++] = std::stoi(command.substr(i, end - i));
        i = end;
    }
}

std::size_t AfterLineEnd(std::string_view text, std::size_t from) {
    const std::size_t lineEnd = text.find('\n', from);
    return lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
}

}  // namespace

CardFormat ReadCardFormat(std::string_view text) {
    CardFormat format;
    BarcodeField field;
    std::string command;
    bool between = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (between && SkippedBetweenCommands(c)) {
            ++i;
            continue;
        }
        between = false;
        if (c == ';') {
            i = AfterLineEnd(text, i);
            between = true;
            continue;
        }
        command += c;
        ++i;
        if (c != '/') continue;
        if (command[0] == 'F' && command.size() < 21) {
            // Not sent, and the rest of its line with it.
            i = AfterLineEnd(text, i);
        } else if (command[0] == 'f') {
            ReadFieldNumbers(command, field);
            format.barcode = field;
        } else if (command[0] == 'T') {
            format.barcodeAfterFirst = true;
        }
        command.clear();
        between = true;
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
