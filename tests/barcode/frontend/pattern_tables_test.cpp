// The symbol tables against the emulated reader's encoders (written apart from the library's
// tables) and against values of the standards, and the lookup in them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/pattern_tables.h"
#include "barcode/text_assembly.h"
#include "barcode/wave.h"
#include "kesvar_emulator/barcode.h"

namespace kesvar {
namespace {

// A run of encoder widths as a wide/narrow text.
std::string WideNarrow(const std::vector<double>& widths, std::size_t first, std::size_t count,
                       std::size_t step) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += widths[first + i * step] > 1.5 ? '1' : '0';
    return text;
}

std::string Code128Key(int value) {
    static const char* const kNames[] = {"CODEB",  "CODEA",  "FNC1", "STARTA",
                                         "STARTB", "STARTC", "STOP"};
    if (value >= 100) return kNames[value - 100];
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// The tables' order is the standard library's order of string_view, bytes above 0x7F after
// every ASCII byte, and a text before the longer texts it starts: every pair of texts of up to
// three characters from a small alphabet, both ways round.
TEST(TextOrder, IsTheOrderOfStringView) {
    const std::string alphabet{'\0', '0', '1', 'A', '\x7f', '\x80', '\xff'};
    std::vector<std::string> texts{""};
    for (std::size_t length = 1; length <= 3; ++length) {
        const std::size_t before = texts.size();
        for (std::size_t i = 0; i < before; ++i) {
            if (texts[i].size() + 1 != length) continue;
            for (const char c : alphabet) texts.push_back(texts[i] + c);
        }
    }
    const TextOrder order;
    const std::less<std::string_view> reference;
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            ASSERT_EQ(order(a, b), reference(a, b))
                << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
        }
    }
}

TEST(PatternSymbols, Code128MatchesTheEmulatedEncoder) {
    const PatternSymbols table = PatternSymbolsOf(kCode128);
    ASSERT_EQ(table.byPattern.size(), 107u);
    for (int value = 0; value <= 106; ++value) {
        SCOPED_TRACE(value);
        EXPECT_STREQ(LookupPattern(table, emu::Code128Pattern(value)), Code128Key(value).c_str());
    }
}

TEST(PatternSymbols, Interleaved2of5MatchesTheEmulatedEncoder) {
    const PatternSymbols table = PatternSymbolsOf(kInterleaved2of5);
    ASSERT_EQ(table.byPattern.size(), 10u);
    for (char digit = '0'; digit <= '9'; ++digit) {
        SCOPED_TRACE(digit);
        const std::string pair{digit, digit};
        const emu::BarcodeElements symbol = emu::EncodeInterleaved2of5(pair);
        ASSERT_TRUE(symbol.Ok());
        // After the four start elements the first digit is in the bars, the second in the
        // spaces.
        const std::string key(1, digit);
        EXPECT_STREQ(LookupPattern(table, WideNarrow(symbol.widths, 4, 5, 2)), key.c_str());
        EXPECT_STREQ(LookupPattern(table, WideNarrow(symbol.widths, 5, 5, 2)), key.c_str());
    }
}

TEST(PatternSymbols, Code39MatchesTheEmulatedEncoderWithUnderscoreForHyphen) {
    const PatternSymbols table = PatternSymbolsOf(kCode39);
    ASSERT_EQ(table.byPattern.size(), 44u);
    const std::string characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    for (const char c : characters) {
        SCOPED_TRACE(c);
        const emu::BarcodeElements symbol = emu::EncodeCode39(std::string(1, c));
        ASSERT_TRUE(symbol.Ok());
        const std::string key(1, c == '-' ? '_' : c);
        // "*", a gap, the character, a gap, "*".
        EXPECT_STREQ(LookupPattern(table, WideNarrow(symbol.widths, 10, 9, 1)), key.c_str());
        EXPECT_STREQ(LookupPattern(table, WideNarrow(symbol.widths, 0, 9, 1)), "*");
    }
}

TEST(PatternSymbols, ValuesOfTheStandards) {
    struct Case {
        int type;
        const char* symbol;
        const char* pattern;
    };
    const Case cases[] = {
        {kCode128, "00", "212222"},       {kCode128, "FNC1", "411131"},
        {kCode128, "STARTC", "211232"},   {kCode128, "STOP", "2331112"},
        {kCode128, "CODEB", "114131"},    {kCode128, "99", "113141"},
        {kInterleaved2of5, "1", "10001"}, {kInterleaved2of5, "0", "00110"},
        {kCode39, "1", "100100001"},      {kCode39, "A", "100001001"},
        {kCode39, "*", "010010100"},      {kCode39, "_", "010000101"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(LookupPattern(PatternSymbolsOf(c.type), c.pattern), c.symbol) << c.pattern;
    }
}

// Each type finds its own patterns only, a type without a table none; a text that only starts
// a pattern, or that a pattern starts, is no pattern.
TEST(PatternSymbols, EachTypeKnowsItsOwnPatternsOnly) {
    for (const int type : {0, 4, 7, -1}) {
        EXPECT_TRUE(PatternSymbolsOf(type).byPattern.empty()) << type;
        EXPECT_EQ(LookupPattern(PatternSymbolsOf(type), "212222"), nullptr) << type;
    }
    EXPECT_EQ(LookupPattern(PatternSymbolsOf(kCode128), "00110"), nullptr);
    EXPECT_EQ(LookupPattern(PatternSymbolsOf(kCode39), "00110"), nullptr);
    EXPECT_EQ(LookupPattern(PatternSymbolsOf(kInterleaved2of5), "010010100"), nullptr);
    EXPECT_EQ(LookupPattern(PatternSymbolsOf(kCode128), "21222"), nullptr);
    EXPECT_EQ(LookupPattern(PatternSymbolsOf(kCode128), "2122221"), nullptr);
    EXPECT_EQ(LookupPattern(PatternSymbolsOf(kCode128), ""), nullptr);
    // A table of a test's own: any entries sorted by pattern.
    const SymbolPattern own[] = {{"x", "1"}, {"y", "2"}};
    EXPECT_STREQ(LookupPattern(PatternSymbols{own}, "2"), "y");
    EXPECT_EQ(LookupPattern(PatternSymbols{own}, "3"), nullptr);
}

// Every text over the alphabet of up to `longest` characters, the empty one first.
std::vector<std::string> TextsOver(std::string_view alphabet, std::size_t longest) {
    std::vector<std::string> texts{""};
    for (std::size_t at = 0; at < texts.size(); ++at) {
        if (texts[at].size() == longest) continue;
        for (const char c : alphabet) texts.push_back(texts[at] + c);
    }
    return texts;
}

// The flat index of a type's patterns finds what a search of the table finds: every text over
// the patterns' digits and the characters just outside them, of every length up to the
// longest pattern (Code 128's seven widths over its digits only), holds the table's patterns
// exactly once.
TEST(PatternSymbols, TheFlatIndexFindsWhatTheTableHolds) {
    struct Texts {
        int type;
        std::string_view alphabet;
        std::size_t longest;
    };
    const Texts cases[] = {{kCode128, "012345", 6}, {kCode128, "1234", 7},
                           {kInterleaved2of5, "/012", 6}, {kCode39, "012", 9},
                           {kCode39, "/012", 5}};
    int found[4] = {};
    for (const Texts& c : cases) {
        const PatternSymbols indexed = PatternSymbolsOf(c.type);
        ASSERT_NE(indexed.index, nullptr) << c.type;
        const PatternSymbols searched{indexed.byPattern};
        for (const std::string& text : TextsOver(c.alphabet, c.longest)) {
            const char* symbol = LookupPattern(indexed, text);
            ASSERT_EQ(symbol, LookupPattern(searched, text)) << c.type << " " << text;
            found[c.type] += symbol != nullptr && c.longest != 5;
        }
    }
    EXPECT_EQ(found[kCode128], 107 + 106);  // the stop only among the seven widths
    EXPECT_EQ(found[kInterleaved2of5], 10);
    EXPECT_EQ(found[kCode39], 44);
}

class AssembleTextTest : public testing::Test {
protected:
    void SetUp() override { text.fill('#'); }

    std::string Assemble(int type, const PatternList& patterns, int expectedLength) {
        EXPECT_EQ(AssembleText(PatternSymbolsOf(type), patterns, text), expectedLength);
        return text.data();
    }

    WorkText text{};
};

TEST_F(AssembleTextTest, SymbolsBetweenStartAndStop) {
    // Start and stop are never looked up, even when they are keys.
    EXPECT_EQ(Assemble(kCode39, {"010010100", "100100001", "000110100", "010010100"}, 2), "10");
    EXPECT_EQ(Assemble(kInterleaved2of5, {"0000", "10001", "01001", "100"}, 2), "12");
    EXPECT_EQ(Assemble(kInterleaved2of5, {"10001", "01001", "10001"}, 1), "2");
    EXPECT_EQ(Assemble(kCode39, {"010010100", "010000101", "010010100"}, 1), "_");
}

TEST_F(AssembleTextTest, UnknownPatternsAddNothingAndShortListsGiveEmptyText) {
    EXPECT_EQ(Assemble(kInterleaved2of5, {"0000", "10001", "11111", "01001", "100"}, 2), "12");
    EXPECT_EQ(Assemble(kInterleaved2of5, {"0000", "100"}, 0), "");
    EXPECT_EQ(Assemble(kInterleaved2of5, {"10001"}, 0), "");
    EXPECT_EQ(Assemble(kInterleaved2of5, {}, 0), "");
}

TEST_F(AssembleTextTest, NeverWritesPastTheWorkText) {
    PatternList patterns(200, "10001");
    EXPECT_EQ(Assemble(kInterleaved2of5, patterns, 127), std::string(127, '1'));
    EXPECT_EQ(text[127], '\0');
}

}  // namespace
}  // namespace kesvar
