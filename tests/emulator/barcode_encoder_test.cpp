// The encoders against symbols written out from the symbology standards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kesvar_emulator/barcode.h"
#include "support/matchers.h"

namespace kesvar::testing {
namespace {

// Element widths as digits: {2, 1, 1} -> "211".
std::string Digits(const std::vector<double>& widths) {
    // Truncates a width and writes it as one character, so the result is right only for whole
    // widths from 0 to 9. A width of 2.5 would come out as "2", so the fractional ratio further
    // down is compared as a vector of doubles instead.
    std::string out;
    for (double w : widths) out += static_cast<char>('0' + static_cast<int>(w));
    return out;
}

// Element widths as modules, bars "1" and spaces "0": {1, 2, 1} -> "1001".
std::string Modules(const std::vector<double>& widths) {
    std::string out;
    // Elements alternate and the first is a bar, so even indexes are bars and odd ones spaces.
    // Widths are truncated here too, so callers need a whole-number ratio; the Code 39 cases pass
    // 2.0.
    for (std::size_t i = 0; i < widths.size(); ++i) {
        out += std::string(static_cast<std::size_t>(widths[i]), i % 2 == 0 ? '1' : '0');
    }
    return out;
}

TEST(Code128Encoder, CodeSetCWithFnc1AndTheCheckSymbol) {
    struct Case {
        const char* digits;
        // Start symbol of code set C (105), FNC1 (102), one value per digit pair, the check
        // symbol, then the stop symbol (106). In the check sum the start value and FNC1 both have
        // weight 1; the pairs follow with 2, 3 and so on.
        std::vector<int> values;
        std::string widths;
    };
    const Case cases[] = {
        // check: (105 + 102x1 + 12x2 + 34x3) mod 103 = 333 mod 103 = 24
        {"1234",
         {105, 102, 12, 34, 24, 106},
         "211232"
         "411131"
         "112232"
         "131123"
         "311222"
         "2331112"},
        // check: (105 + 102 + 20x2 + 24x3 + 17x7) mod 103 = 438 mod 103 = 26
        {"202400000017",
         {105, 102, 20, 24, 0, 0, 0, 17, 26, 106},
         "211232"
         "411131"
         "221231"
         "311222"
         "212222"
         "212222"
         "212222"
         "123221"
         "321221"
         "2331112"},
        // check: (105 + 102 + 49x2 + 1x3) mod 103 = 308 mod 103 = 102, drawn like FNC1
        {"4901",
         {105, 102, 49, 1, 102, 106},
         "211232"
         "411131"
         "211331"
         "222122"
         "411131"
         "2331112"},
        // no data: (105 + 102) mod 103 = 1
        {"",
         {105, 102, 1, 106},
         "211232"
         "411131"
         "222122"
         "2331112"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        // Comparing the values before the widths tells a wrong check sum from a wrong pattern.
        EXPECT_THAT(emu::Code128SymbolValues(c.digits), ElementsAreArray(c.values));
        const emu::BarcodeElements symbol = emu::EncodeCode128(c.digits);
        ASSERT_TRUE(symbol.Ok()) << symbol.error;
        EXPECT_EQ(Digits(symbol.widths), c.widths);
        // A symbol takes 11 modules, except the stop, which takes 13. "1234" has six values, so 11
        // x 5 + 13 = 68.
        EXPECT_EQ(symbol.Modules(), 11.0 * static_cast<double>(c.values.size() - 1) + 13.0);
    }
}

TEST(Code128Encoder, EverySymbolHasElevenModulesAndAnEvenBarWidth) {
    // The set holds views, not copies, so the characters behind a returned pattern must stay valid
    // until the loop ends.
    std::set<std::string_view> seen;
    // The loop ends at 105 because the stop symbol, 106, has seven elements and 13 modules and
    // would break the rules tested here; it has its own line below.
    for (int value = 0; value <= 105; ++value) {
        SCOPED_TRACE(value);
        const std::string_view pattern = emu::Code128Pattern(value);
        ASSERT_EQ(pattern.size(), 6u);
        int modules = 0, barModules = 0;
        // Even positions are bars. For "211232" the modules add up to 2+1+1+2+3+2 = 11 and the
        // bars to 2+1+3 = 6, an even number.
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const int width = pattern[i] - '0';
            EXPECT_GE(width, 1);
            EXPECT_LE(width, 4);
            modules += width;
            if (i % 2 == 0) barModules += width;
        }
        EXPECT_EQ(modules, 11);
        EXPECT_EQ(barModules % 2, 0);
        EXPECT_TRUE(seen.insert(pattern).second) << "a pattern used twice";
    }
    EXPECT_EQ(emu::Code128Pattern(106), "2331112");
    EXPECT_EQ(emu::Code128Pattern(107), "");
}

TEST(Code128Encoder, OnlyPairsOfDigitsCanBeEncoded) {
    // An odd count, a letter within an even count, and a sign: the three share one error text.
    for (const char* content : {"123", "12a4", "-12"}) {
        SCOPED_TRACE(content);
        // An empty list can stand for failure because even empty content gives four values: start,
        // FNC1, check and stop.
        EXPECT_TRUE(emu::Code128SymbolValues(content).empty());
        const emu::BarcodeElements symbol = emu::EncodeCode128(content);
        EXPECT_FALSE(symbol.Ok());
        EXPECT_THAT(symbol.error, HasSubstr("even number of digits"));
        EXPECT_TRUE(symbol.widths.empty());
    }
}

// The first digit of a pair sets five bars and the second the five spaces between them. With wide
// = 3, "1" is 31113 and "2" is 13113, which merge to 3113111133.
TEST(Interleaved2of5Encoder, PairsInterleaveBarsAndSpacesBetweenStartAndStop) {
    // 1 = WNNNW in the bars, 2 = NWNNW in the spaces; wide = 3.
    EXPECT_EQ(Digits(emu::EncodeInterleaved2of5("12").widths),
              "1111"
              "3113111133"
              "311");
    // 5 = WNWNN and 0 = NNWWN, then 7 = NNNWW and 8 = WNNWN; wide = 2.
    EXPECT_EQ(Digits(emu::EncodeInterleaved2of5("5078", 2.0).widths),
              "1111"
              "2111221211"
              "1211112221"
              "211");
    // A fractional ratio gives fractional wide elements.
    EXPECT_THAT(emu::EncodeInterleaved2of5("", 2.5).widths, ElementsAre(1, 1, 1, 1, 2.5, 1, 1));
}

TEST(Interleaved2of5Encoder, RefusesOddCountsLettersAndRatiosOutsideTheStandard) {
    EXPECT_THAT(emu::EncodeInterleaved2of5("123").error, HasSubstr("even number of digits"));
    EXPECT_THAT(emu::EncodeInterleaved2of5("1A").error, HasSubstr("even number of digits"));
    // The digits are valid in these two calls, so only the ratio can be at fault. 1.5 and 3.5 lie
    // on either side of the 2.0 to 3.0 used in the test above.
    EXPECT_THAT(emu::EncodeInterleaved2of5("12", 1.5).error, HasSubstr("ratio"));
    EXPECT_THAT(emu::EncodeInterleaved2of5("12", 3.5).error, HasSubstr("ratio"));
}

TEST(Code39Encoder, CharactersBetweenStartAndStopWithNarrowGaps) {
    // Module patterns with wide = 2 modules, as the standard prints them.
    const std::string star = "100101101101";
    struct Case {
        const char* text;
        std::string modules;
    };
    // A one-module space follows a character, except the stop. Empty content is therefore still
    // two "*" with one gap between them.
    const Case cases[] = {
        {"", star + "0" + star},
        {"A1", star +
                   "0"
                   "110101001011"
                   "0"
                   "110100101011"
                   "0" +
                   star},
        {"0", star +
                  "0"
                  "101001101101"
                  "0" +
                  star},
        {"-$", star +
                   "0"
                   "100101011011"
                   "0"
                   "100100100101"
                   "0" +
                   star},
        {" ", star +
                  "0"
                  "100110101101"
                  "0" +
                  star},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const emu::BarcodeElements symbol = emu::EncodeCode39(c.text, 2.0);
        ASSERT_TRUE(symbol.Ok()) << symbol.error;
        EXPECT_EQ(Modules(symbol.widths), c.modules);
    }
    // With wide = 3: "*" is narrow bar, wide space, narrow bar, narrow space, wide bar, ...
    EXPECT_EQ(Digits(emu::EncodeCode39("").widths),
              "131131311"
              "1"
              "131131311");
}

TEST(Code39Encoder, EveryCharacterHasThreeWideElementsOfNine) {
    // The 43 characters that may be data. "*" is left out because it is the start and stop
    // character and is refused as content.
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    std::set<std::string> seen;
    for (char c : alphabet) {
        SCOPED_TRACE(std::string(1, c));
        const std::vector<double> widths = emu::EncodeCode39(std::string(1, c), 3.0).widths;
        // Start, character and stop have nine elements each, with two gaps between them: 29.
        ASSERT_EQ(widths.size(), 9u * 3 + 2);
        // Nine elements of the start character and one gap come first, so the character itself
        // covers indexes 10 to 18.
        const std::vector<double> character(widths.begin() + 10, widths.begin() + 19);
        EXPECT_EQ(std::count(character.begin(), character.end(), 3.0), 3);
        EXPECT_TRUE(seen.insert(Digits(character)).second) << "a pattern used twice";
    }
}

TEST(Code39Encoder, RefusesCharactersOutsideTheSet) {
    // A lower-case letter is not folded to upper case, a "*" inside the text is refused, and so is
    // a byte beyond ASCII.
    for (const char* text : {"a", "A*B", "\xB5"}) {
        SCOPED_TRACE(text);
        EXPECT_THAT(emu::EncodeCode39(text).error, HasSubstr("cannot encode"));
    }
    EXPECT_THAT(emu::EncodeCode39("A", 1.0).error, HasSubstr("ratio"));
}

TEST(Symbologies, AreNamedLikeTheHostsBarcodeTypes) {
    EXPECT_EQ(emu::SymbologyFromName("code128"), emu::Symbology::Code128);
    // A type can be looked up by its number as well as by its name, so the numeric values of the
    // enumeration are part of the accepted text and must not be reordered.
    EXPECT_EQ(emu::SymbologyFromName("2"), emu::Symbology::Interleaved2of5);
    EXPECT_EQ(emu::SymbologyFromName("code39"), emu::Symbology::Code39);
    EXPECT_EQ(emu::SymbologyFromName("ean13"), std::nullopt);
    EXPECT_EQ(static_cast<int>(emu::Symbology::Code39), 3);
    EXPECT_STREQ(emu::SymbologyName(emu::Symbology::Interleaved2of5), "i2of5");
    EXPECT_EQ(Digits(emu::Encode(emu::Symbology::Code128, "1234").widths),
              Digits(emu::EncodeCode128("1234").widths));
}

}  // namespace
}  // namespace kesvar::testing
