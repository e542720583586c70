/*
 * Cuts a card-format file into commands, turns its F commands into numbered one-byte fields, and
 * reads those fields out of card records. ScanFormatFile does all the cutting; ReadAnswerLayout
 * takes its commands in order, since the order fixes each field's number and offset. The offsets
 * count a record without barcode text, so a record goes through RecordWithoutBarcode before
 * FieldValue.
 */
#include "answer_layout.h"

#include <charconv>
#include <sstream>

namespace kesvar::station {
namespace {

// The cast matters where char is signed: there the byte 0xFF would be -1 and would not equal 0xFF.
bool SkippedBetweenCommands(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '"' || static_cast<unsigned char>(c) == 0xFF;
}

// In a format file, an "F" command shorter than this is not sent, nor the rest of its line.
constexpr std::size_t kShortestFCommand = 21;

std::size_t AfterLineEnd(std::string_view text, std::size_t from) {
    const std::size_t lineEnd = text.find('\n', from);
    return lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
}

// The label text that makes every cell of an F command's grid a field of its own.
constexpr std::string_view kMarkLabels = "MARK";
constexpr char kMarked = 'Y';

struct FCommand {
    int fromLine = 0, toLine = 0, fromColumn = 0, toColumn = 0;
    std::string labels;
};

// The whole word must be the number; leading zeros are fine, so "020" is 20. The limit of 9999
// also keeps the products in AddFields within int: at most 10000 * 10000 cells.
bool ReadNumber(const std::string& word, int& value) {
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc{} && ptr == end && value >= 0 && value <= 9999;
}

// "F from to fromColumn toColumn labels/": four numbers and the labels.
std::string ReadFCommand(const std::string& command, FCommand& f) {
    // Drops the leading "F" and the closing "/", which the caller must have made sure of.
    std::istringstream words(command.substr(1, command.size() - 2));
    std::string word;
    int* numbers[] = {&f.fromLine, &f.toLine, &f.fromColumn, &f.toColumn};
    for (int* number : numbers) {
        if (!(words >> word) || !ReadNumber(word, *number)) {
            return "'" + command + "': expected four numbers (lines from, to; columns from, to)";
        }
    }
    if (!(words >> f.labels)) return "'" + command + "': the labels of the columns are missing";
    if (words >> word) return "'" + command + "': more than the labels after the numbers";
    if (f.toLine < f.fromLine || f.toColumn < f.fromColumn) {
        return "'" + command + "': the last line or column comes before the first";
    }
    return {};
}

// Both ends of a range count: "F 001 020 01 04 ABCD/" gives 20 lines and 4 columns, hence 20
// fields with 4 labels each.
std::string AddFields(const std::string& command, const FCommand& f, AnswerLayout& layout) {
    const int lines = f.toLine - f.fromLine + 1;
    const int columns = f.toColumn - f.fromColumn + 1;
    auto add = [&layout](std::string labels, FieldKind kind) {
        AnswerField field;
        // Numbering goes on across F commands: after 20 fields the next one has number 21 and
        // offset 21, byte 0 being the sheet type.
        field.number = static_cast<int>(layout.fields.size()) + 1;
        field.offset = layout.fields.size() + 1;  // after the sheet type
        field.labels = std::move(labels);
        field.kind = kind;
        layout.fields.push_back(std::move(field));
    };
    // Tested before the label count, so a grid of four columns labelled MARK is also read as
    // single cells, not as a choice among M, A, R and K.
    if (f.labels == kMarkLabels) {
        for (int cell = 0; cell < lines * columns; ++cell) add(std::string(1, kMarked), FieldKind::Mark);
        return {};
    }
    if (static_cast<int>(f.labels.size()) != columns) {
        return "'" + command + "': " + std::to_string(columns) + " columns but " +
               std::to_string(f.labels.size()) + " labels";
    }
    for (const char label : f.labels) {
        // Such a label could not be told apart from an empty or a multiply marked field in the
        // record.
        if (label == layout.blank || label == layout.multiMark) {
            return "'" + command + "': the label '" + std::string(1, label) +
                   "' is the blank or multi-mark character";
        }
        // The first and the last position differ only when the label occurs more than once: 0 and
        // 3 for A in "ABCA".
        if (f.labels.find(label) != f.labels.rfind(label)) {
            return "'" + command + "': the label '" + std::string(1, label) + "' is given twice";
        }
    }
    for (int line = 0; line < lines; ++line) add(f.labels, FieldKind::Choice);
    return {};
}

}  // namespace

const AnswerField* AnswerLayout::Field(int number) const {
    if (number < 1 || number > static_cast<int>(fields.size())) return nullptr;
    return &fields[static_cast<std::size_t>(number - 1)];
}

FormatFileScan ScanFormatFile(std::string_view text) {
    FormatFileScan scanned;
    FormatFileCommand command;
    // True outside a command and after a comment; blanks inside a command are kept. "F 001 020
    // ;x", then "  01 04 ABCD/" on the next line, joins to "F 001 020 01 04 ABCD/".
    bool between = true;
    int line = 1;
    // Moved only through advanceTo, or the line count would fall out of step.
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
            // A comment; a command it cuts goes on after the next line's leading blanks.
            advanceTo(AfterLineEnd(text, i));
            between = true;
            continue;
        }
        // Taken at the first character, because a command may run over several lines.
        if (command.text.empty()) command.line = line;
        command.text += c;
        advanceTo(i + 1);
        if (c != '/') continue;
        // The length includes the "F" and the "/": "F 001 020 01 04 ABCD/" has exactly 21
        // characters and stays, while one label fewer drops it along with any commands after it on
        // that line.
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

std::vector<std::string> FormatFileCommands(std::string_view text) {
    std::vector<std::string> commands;
    // The loop keeps the temporary scan alive until it ends, so its texts can be moved out.
    for (FormatFileCommand& command : ScanFormatFile(text).commands)
        commands.push_back(std::move(command.text));
    return commands;
}

// Stops at the first F command that fails; the layout then holds the fields added before it, so
// Ok() comes first.
LayoutResult ReadAnswerLayout(std::string_view formatText) {
    LayoutResult result;
    for (const std::string& command : FormatFileCommands(formatText)) {
        if (command[0] == 'T') result.layout.barcodeAfterFirst = true;
        if (command[0] != 'F') continue;
        FCommand f;
        result.error = ReadFCommand(command, f);
        if (result.error.empty()) result.error = AddFields(command, f, result.layout);
        if (!result.error.empty()) {
            result.error = "card format: F command " + result.error;
            return result;
        }
    }
    return result;
}

std::string RecordWithoutBarcode(const AnswerLayout& layout, std::string_view record,
                                 std::string_view barcode) {
    const std::size_t start = layout.barcodeAfterFirst ? 1 : 0;
    // The length test must precede substr, which throws when start lies beyond the end, as with an
    // empty record and a T command.
    if (barcode.empty() || record.size() < start + barcode.size() ||
        record.substr(start, barcode.size()) != barcode) {
        return std::string(record);
    }
    // With barcode "0528" and a T command, "A0528BC-" becomes "ABC-"; without T, "0528ABC-" gives
    // the same.
    std::string marks(record.substr(0, start));
    marks += record.substr(start + barcode.size());
    return marks;
}

char FieldValue(const AnswerLayout& layout, const AnswerField& field, std::string_view record) {
    return field.offset < record.size() ? record[field.offset] : layout.blank;
}

}  // namespace kesvar::station
