// The answer fields of a card format, read from its F commands, and where each stands in a
// card record. The record's first byte is the sheet type; then every field holds one byte,
// F command by F command, in the order the format gives them.
//
//   F 001 020 01 04 ABCD/    lines 1 to 20, columns 1 to 4 labelled A to D: twenty fields,
//                            one per line, each holding the label of the column marked
//   F 001 001 01 08 MARK/    line 1, columns 1 to 8, each cell a field of its own: Y or blank
//
// A field holds one of its labels, the blank character ("-", no mark) or the multi-mark
// character ("*", more than one mark where one answer is expected).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesvar::station {

enum class FieldKind {
    Choice,  // one line of the grid: one of its labels
    Mark,    // one cell: marked or not
};

struct AnswerField {
    int number = 0;           // the question's number, from 1, in record order
    std::size_t offset = 0;   // its byte in the record (after the barcode text is split off)
    std::string labels;       // the characters it can hold besides blank and multi-mark
    FieldKind kind = FieldKind::Choice;
};

struct AnswerLayout {
    std::vector<AnswerField> fields;
    char blank = '-';
    char multiMark = '*';
    // The format has a T command: the library puts the barcode text after the record's
    // first byte instead of in front of it.
    bool barcodeAfterFirst = false;

    // The field of question `number`, or nullptr when the card has no such question.
    const AnswerField* Field(int number) const;
    // The bytes of a record that holds every field: the sheet type and one byte per field.
    std::size_t RecordSize() const { return fields.empty() ? 0 : 1 + fields.size(); }
};

struct LayoutResult {
    AnswerLayout layout;
    std::string error;  // names the F command that cannot be read

    bool Ok() const { return error.empty(); }
};

// Reads the F commands of a card-format file as the library sends it to the reader: an F
// command shorter than 21 characters is not sent, so it defines no field.
LayoutResult ReadAnswerLayout(std::string_view formatText);

// One command of a card-format file as the library sends it ("f" before its rewrite), "/"
// included, with the line it starts on (from 1).
struct FormatFileCommand {
    std::string text;
    int line = 0;
};

struct FormatFileScan {
    std::vector<FormatFileCommand> commands;
    std::optional<FormatFileCommand> unfinished;  // text after the last "/", which is dropped
};

// A card-format file cut into commands as the library cuts a file (as FormatFileCommands
// below), each with its line, and the text after the last "/".
FormatFileScan ScanFormatFile(std::string_view text);

// The commands of a card-format file, each with its "/", as the library cuts the file:
// blanks, line ends, quotes and 0xFF skipped between commands, ";" comments, a short F
// command dropped with the rest of its line, a command without "/" at the end dropped.
std::vector<std::string> FormatFileCommands(std::string_view text);

// The record without its barcode text, as the answer fields count it: the library merges
// the text into what it returns (in front, or after the first byte with T); a record that
// does not carry the text where it should is taken as it is.
std::string RecordWithoutBarcode(const AnswerLayout& layout, std::string_view record,
                                 std::string_view barcode);

// What the field of a record holds: its byte, or the blank character when the record is
// too short to have it.
char FieldValue(const AnswerLayout& layout, const AnswerField& field, std::string_view record);

}  // namespace kesvar::station
