#include "format_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "card_format.h"
#include "commands.h"
#include "files.h"
#include "text.h"

namespace omr {
namespace {

// A command holds at most 99 characters, its "/" included: the library refuses a longer one.
constexpr std::size_t kLongestCommand = 99;
// The longest barcode text a field can hold: Code 128 (type 1) and the others.
constexpr int kLongestCode128 = 123;
constexpr int kLongestOther = 127;
// A command is quoted in a fault up to this many characters.
constexpr std::size_t kQuotedCommand = 40;

std::string Quoted(std::string_view command) {
    std::string shown = EscapeBytes(command.substr(0, kQuotedCommand));
    if (command.size() > kQuotedCommand) shown += "...";
    return "\"" + shown + "\"";
}

// The first byte that no text file holds (a control byte other than tab, line feed and
// carriage return), with its line; 0 when there is none.
FormatFault BinaryByte(std::string_view text) {
    int line = 1;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
            char what[96];
            std::snprintf(what, sizeof what,
                          "byte 0x%02X: this is no text file; a card format is a text of reader "
                          "commands",
                          byte);
            return {line, what};
        }
        line += c == '\n';
    }
    return {};
}

// The reader leaves format mode on "EN/" and on "ONLINE"; the library refuses such a format.
bool EndsFormatMode(std::string_view command) {
    return command == "EN/" || command.starts_with("ONLINE");
}

// The faults of a barcode field command: five numbers of at most five digits, a known type,
// a length that the field can hold and decode.
void CheckBarcodeField(const FormatCommand& command, std::vector<FormatFault>& faults) {
    const std::vector<std::string_view> runs = DigitRuns(command.text);
    const auto fault = [&](const std::string& what) {
        faults.push_back({command.line, Quoted(command.text) + ": " + what});
    };
    for (const std::string_view run : runs) {
        if (run.size() > kLongestFieldNumber) {
            return fault("the number " + std::string(run) +
                         " has more than five digits: the "
                         "library stops reading the barcode field there");
        }
    }
    if (runs.size() < 5) {
        return fault(
            "a barcode field needs five numbers: type, from line, to line, column, "
            "length");
    }
    const int type = std::stoi(std::string(runs[0]));
    const int length = std::stoi(std::string(runs[4]));
    if (type < 1 || type > 3) {
        return fault("unknown barcode type " + std::to_string(type) +
                     " (1 Code 128, 2 Interleaved 2 of 5, 3 Code 39)");
    }
    const int longest = type == 1 ? kLongestCode128 : kLongestOther;
    if (length > longest) {
        return fault("a barcode length of " + std::to_string(length) + ": " +
                     BarcodeTypeName(type) + " holds at most " + std::to_string(longest) +
                     " characters");
    }
    if (type == 2 && length % 2 != 0) {
        fault("an odd Interleaved 2 of 5 length (" + std::to_string(length) +
              ") never decodes: its digits come in pairs");
    }
}

void CheckCommand(const FormatCommand& command, std::vector<FormatFault>& faults) {
    if (command.text.size() > kLongestCommand) {
        faults.push_back({command.line, Quoted(command.text) + ": " +
                                            std::to_string(command.text.size()) +
                                            " characters; a command holds at most 99, its \"/\" "
                                            "included"});
        return;
    }
    if (EndsFormatMode(command.text)) {
        faults.push_back({command.line, Quoted(command.text) +
                                            ": ends the reader's format mode, so the commands "
                                            "after it would reach the reader as ordinary ones"});
        return;
    }
    if (command.text[0] == 'f') CheckBarcodeField(command, faults);
}

}  // namespace

std::vector<FormatFault> CheckCardFormat(std::string_view text) {
    // A binary file is named once, not command by command.
    if (FormatFault binary = BinaryByte(text); binary.line > 0) return {binary};
    const ScannedFormat scanned = ScanCardFormat(text);
    std::vector<FormatFault> faults;
    if (scanned.commands.empty()) {
        faults.push_back({0, "no commands: the reader would be given an empty card format"});
    }
    for (const FormatCommand& command : scanned.commands) CheckCommand(command, faults);
    if (scanned.unfinished) {
        // Shown without the line ends and blanks that follow it.
        std::string_view unfinished = scanned.unfinished->text;
        unfinished = unfinished.substr(0, unfinished.find_last_not_of(" \r\n") + 1);
        faults.push_back({scanned.unfinished->line,
                          Quoted(unfinished) + " has no \"/\" at its end: the library drops it"});
    }
    std::stable_sort(faults.begin(), faults.end(),
                     [](const FormatFault& a, const FormatFault& b) { return a.line < b.line; });
    return faults;
}

std::string DescribeFormatFaults(const std::string& path, const std::vector<FormatFault>& faults) {
    std::string out;
    for (std::size_t i = 0; i < std::min(faults.size(), kShownFaults); ++i) {
        out += path;
        if (faults[i].line > 0) out += ":" + std::to_string(faults[i].line);
        out += ": " + faults[i].what + "\n";
    }
    if (faults.size() > kShownFaults) {
        out += path + ": " + std::to_string(faults.size() - kShownFaults) + " more faults\n";
    }
    return out;
}

int RunFormatCheck(const std::string& file) {
    const std::optional<std::string> text = ReadWholeFile(file);
    if (!text) return Fail("cannot read the card format " + file, kExitBadInput);
    const std::vector<FormatFault> faults = CheckCardFormat(*text);
    if (!faults.empty()) {
        std::fputs(DescribeFormatFaults(file, faults).c_str(), stdout);
        return kExitBadInput;
    }
    const ScannedFormat scanned = ScanCardFormat(*text);
    const CardFormat format = ReadCardFormat(*text);
    std::printf("%s: %zu commands for the reader", file.c_str(), scanned.commands.size());
    if (format.barcode) {
        const BarcodeField& field = *format.barcode;
        std::printf("; barcode field: %s, %d characters, lines %d to %d%s",
                    BarcodeTypeName(field.type), field.length, field.fromLine, field.toLine,
                    format.barcodeAfterFirst ? ", after the record's first byte" : "");
    } else {
        std::printf("; no barcode field");
    }
    std::printf("\n");
    return kExitOk;
}

int RefuseFaultyFormat(const std::string& path, std::string_view text) {
    const std::vector<FormatFault> faults = CheckCardFormat(text);
    if (faults.empty()) return kExitOk;
    std::fputs(DescribeFormatFaults(path, faults).c_str(), stderr);
    return Fail("the card format " + path + " is not sent to the reader: correct the lines above",
                kExitBadInput);
}

}  // namespace omr
