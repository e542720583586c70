// omr's reading of a card format's barcode field, and its split of a record into barcode
// text and marks.
#include <gtest/gtest.h>

#include "card_format.h"

namespace omr {
namespace {

TEST(CardFormat, FindsTheBarcodeFieldAsTheLibraryReadsTheFile) {
    const struct {
        const char* text;
        bool hasField;
        BarcodeField field;
        bool afterFirst;
    } cases[] = {
        {"L 040/\nF 001 020 01 04 ABCD/\nf 1 030 005 02 12/\n", true, {1, 30, 5, 2, 12}, false},
        {"T 1/\nf 2 050 010 05 10/", true, {2, 50, 10, 5, 10}, true},
        // A comment cuts a command, which goes on after the next line's leading blanks.
        {"f 2 10 ; first line\n 50 3 12/", true, {2, 10, 50, 3, 12}, false},
        // A run of six digits ends the numbers: the later fields keep their zero.
        {"f 1 123456 7/", true, {1, 0, 0, 0, 0}, false},
        // A short F command is not sent, nor anything after it on its line.
        {"F 1 2/ f 1 2 3 4 5/ T/\nL 040/", false, {}, false},
        {"; f 1 2 3 4 5/\n", false, {}, false},
        {"f 1 2 3 4 5", false, {}, false},
        {"  \"f 3 1 2 3 8/", true, {3, 1, 2, 3, 8}, false},
    };
    for (const auto& c : cases) {
        const CardFormat format = ReadCardFormat(c.text);
        ASSERT_EQ(format.barcode.has_value(), c.hasField) << c.text;
        EXPECT_EQ(format.barcodeAfterFirst, c.afterFirst) << c.text;
        if (!c.hasField) continue;
        EXPECT_EQ(format.barcode->type, c.field.type) << c.text;
        EXPECT_EQ(format.barcode->fromLine, c.field.fromLine) << c.text;
        EXPECT_EQ(format.barcode->toLine, c.field.toLine) << c.text;
        EXPECT_EQ(format.barcode->column, c.field.column) << c.text;
        EXPECT_EQ(format.barcode->length, c.field.length) << c.text;
    }
}

TEST(CardFormat, ScansCommandsWithTheLineTheyStartOn) {
    const ScannedFormat scanned = ScanCardFormat(
        "; a comment\r\n"
        "L 040/ A 1/\n"
        "\n"
        "B 2 ; cut by a comment\n"
        "  3/F 1 2/ C 4/\n"  // the short F command takes C 4/ with it
        "\"D\n5/\"\n"        // a line feed inside a command belongs to it
        "E 6");
    const std::vector<std::pair<std::string, int>> expected = {
        {"L 040/", 2}, {"A 1/", 2}, {"B 2 3/", 4}, {"D\n5/", 6}};
    ASSERT_EQ(scanned.commands.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(scanned.commands[i].text, expected[i].first);
        EXPECT_EQ(scanned.commands[i].line, expected[i].second) << expected[i].first;
    }
    ASSERT_TRUE(scanned.unfinished.has_value());
    EXPECT_EQ(scanned.unfinished->text, "E 6");
    EXPECT_EQ(scanned.unfinished->line, 8);
    EXPECT_FALSE(ScanCardFormat("A 1/ \n").unfinished.has_value());
}

TEST(CardFormat, SplitsTheBarcodeTextOffTheRecord) {
    const struct {
        int length;
        bool afterFirst;
        const char* record;
        const char* barcode;
        const char* marks;
        bool decoded;
    } cases[] = {
        {3, false, "1237ABC", "123", "7ABC", true},
        {3, true, "7123ABC", "123", "7ABC", true},
        {4, false, "....7ABC", "....", "7ABC", false},
        {4, true, "7....ABC", "....", "7ABC", false},
        {3, false, "12", "12", "", true},
        {0, false, "7ABC", "", "7ABC", true},
    };
    for (const auto& c : cases) {
        CardFormat format;
        format.barcode = BarcodeField{1, 30, 5, 2, c.length};
        format.barcodeAfterFirst = c.afterFirst;
        const SplitRecord split = SplitBarcode(format, c.record);
        EXPECT_EQ(split.barcode, c.barcode) << c.record;
        EXPECT_EQ(split.marks, c.marks) << c.record;
        EXPECT_EQ(split.decoded, c.decoded) << c.record;
    }
}

}  // namespace
}  // namespace omr
