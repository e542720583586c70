// Code 128 symbol values and the text of a read symbol.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "barcode/code128/code128_reader.h"
#include "code128_fixture.h"
#include "kesvar_emulator/barcode.h"

namespace kesvar {
namespace {

using namespace test;

// Checks the way from a symbol's pattern through its table text to a number, and from a list of
// patterns to one joined text. LookupPattern supplies the text that Code128SymbolValue turns into
// a value, and the emulator's encoder serves as the independent source of patterns. The assembly
// tests write into a buffer with guard characters behind it, so that both the cut and the end of
// the text can be checked.
TEST(Code128SymbolValue, DigitsThenTheNamedSymbols) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {nullptr, -1},   {"00", 0},       {"07", 7},       {"42", 42},    {"99", 99},
        {"7X", 7},       {"CODEB", 100},  {"CODEA", 101},  {"FNC1", 102}, {"STARTA", 103},
        {"STARTB", 104}, {"STARTC", 105}, {"STOP", -1},    {"", -1},      {"codeb", -1},
        {"FNC", -1},     {"FNC12", -1},   {"STARTC ", -1}, {"*", -1},     {"A", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(none)" : c.text);
        EXPECT_EQ(Code128SymbolValue(c.text), c.value);
    }
}

TEST(Code128SymbolValue, EveryPatternOfTheTableHasTheValueOfTheStandard) {
    // The emulator's encoder, written from the standard apart from the library's table.
    const PatternSymbols table = Code128PatternSymbols();
    for (int value = 0; value <= 105; ++value) {
        const std::string pattern(emu::Code128Pattern(value));
        SCOPED_TRACE(pattern);
        EXPECT_EQ(Code128SymbolValue(LookupPattern(table, pattern)), value);
    }
    // Pattern 106 is the stop, which has no symbol value.
    EXPECT_EQ(Code128SymbolValue(LookupPattern(table, emu::Code128Pattern(106))), -1);
}

TEST(Code128Fixture, WidthsAreThoseOfTheEmulatorsEncoder) {
    const struct {
        std::string_view widths;
        int value;
    } symbols[] = {{kValue00, 0},  {kValue04, 4},  {kValue12, 12}, {kValue34, 34}, {kValue41, 41},
                   {kValue42, 42}, {kValue43, 43}, {kValue56, 56}, {kValue98, 98}, {kValue99, 99},
                   {kCodeB, 100},  {kCodeA, 101},  {kFnc1, 102},   {kStartA, 103}, {kStartB, 104},
                   {kStartC, 105}, {kStop, 106}};
    // Other tests build their input and expectations from these constants, so a wrong digit here
    // would mislead them.
    for (const auto& s : symbols) EXPECT_EQ(s.widths, emu::Code128Pattern(s.value)) << s.value;
}

// The work text with room behind it that the assembly must leave alone.
struct GuardedText {
    WorkText text;
    // Has to stay declared after text, so that writing past the end of text lands here.
    std::array<char, 16> guard;
};

std::string Assemble(const PatternList& patterns, GuardedText& out) {
    // With no zero left in the buffer, the string returned below ends only where the assembly put
    // its terminator, for an empty list too. Refilling on each call also lets a test use the same
    // buffer twice.
    out.text.fill('#');
    out.guard.fill('#');
    AssembleCode128Text(Code128PatternSymbols(), patterns, out.text);
    return std::string(out.text.data());
}

TEST(AssembleCode128Text, JoinsTheSymbolTextsInOrder) {
    // A pattern without a text is skipped and the ones after it still follow. The check character
    // is joined like any other: 112133 adds the final 42.
    const struct {
        const char* name;
        PatternList patterns;
        const char* text;
    } cases[] = {
        {"Fnc1Data", {"411131", "112232", "131123", "331121", "112133"}, "FNC112345642"},
        {"UnknownSkipped", {"411131", "111111", "131123", "331121"}, "FNC13456"},
        {"StartAndStop", {"211232", "212222", "2331112"}, "STARTC00STOP"},
        {"Empty", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedText out;
        EXPECT_EQ(Assemble(c.patterns, out), c.text);
    }
}

TEST(AssembleCode128Text, KeepsTheFirst127CharactersOfALongerText) {
    // 25 x "STARTA" = 150 characters; 21 whole ones and "S" fit.
    GuardedText out;
    const std::string text = Assemble(PatternList(25, "211412"), out);
    std::string expected;
    for (int i = 0; i < 25; ++i) expected += "STARTA";
    EXPECT_EQ(text, expected.substr(0, 127));
    // The terminator comes directly after the 127 characters kept, at indices 0 to 126.
    EXPECT_EQ(out.text[127], '\0');
    EXPECT_THAT(out.guard, ::testing::Each('#'));
    // 63 digit pairs fill 126 characters; of "FNC1" only the first fits.
    PatternList patterns(63, "212222");
    patterns.push_back("411131");
    // 126 zeros and "F" make 127 characters, so the cut may fall inside a symbol's text and does
    // not drop the whole symbol.
    EXPECT_EQ(Assemble(patterns, out), std::string(126, '0') + "F");
    EXPECT_THAT(out.guard, ::testing::Each('#'));
}

}  // namespace
}  // namespace kesvar
