// The Interleaved 2 of 5 reader on waveforms of flat bars and spaces, laid out by hand or by
// the emulated reader's encoder, with the digit patterns written out from the symbology
// standard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "barcode/i2of5/i2of5_reader.h"
#include "element_wave.h"
#include "kesvar_emulator/barcode.h"

namespace kesvar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The digits' bar or space patterns, 1 = wide.
constexpr const char* kDigit[10] = {"00110", "10001", "01001", "11000", "00101",
                                    "10100", "01100", "00011", "10010", "01010"};

// Narrow elements 5 samples, wide 15.
test::ElementWave I2of5Wave(std::string_view digits, bool reversed = false) {
    std::vector<double> modules = emu::EncodeInterleaved2of5(digits).widths;
    if (reversed) std::reverse(modules.begin(), modules.end());
    return test::FlatElements(test::RunLengths(modules, 5));
}

std::vector<std::string> Expected(std::string_view digits) {
    std::vector<std::string> patterns{"0000"};
    for (const char d : digits) patterns.emplace_back(kDigit[d - '0']);
    patterns.emplace_back("100");
    return patterns;
}

TEST(ReadI2of5, ReadsStartDigitPairsAndStop) {
    for (const char* digits : {"12", "0123456789", "90"}) {
        const test::ElementWave wave = I2of5Wave(digits);
        const int count = static_cast<int>(std::string_view(digits).size());
        PatternList patterns;
        EXPECT_TRUE(ReadI2of5(wave.wave, wave.Elements(), patterns, count));
        EXPECT_THAT(patterns, ElementsAreArray(Expected(digits))) << digits;
    }
}

TEST(ReadI2of5, AScanFromTheStopEndFails) {
    // Reversed "12": the stop read backwards (narrow bar, narrow space, wide bar) and the wide
    // last space of "2" open the list: widths 6, 6, 16, 16, mean 11, all within 5.5 of it, so
    // the start passes as "0000"; the start read backwards closes it with a narrow last bar
    // measured 2 x 2 + 4 = 8 against inner narrow elements of 6: the stop is "001".
    const test::ElementWave wave = I2of5Wave("12", true);
    PatternList patterns;
    EXPECT_FALSE(ReadI2of5(wave.wave, wave.Elements(), patterns, 2));
    ASSERT_EQ(patterns.size(), 4u);
    EXPECT_EQ(patterns.front(), "0000");
    EXPECT_EQ(patterns.back(), "001");
}

TEST(ReadI2of5, StartAndStopRules) {
    // Seven elements: a start and a stop, no digits (N = 0). Measured from their middles, the
    // runs give the widths: first 2 x (L - (L - 1) / 2), inner L + 1, last 2 x ((L - 1) / 2) + 4.
    struct Case {
        const char* what;
        std::vector<int> runs;
        bool accepted;
        std::vector<std::string> patterns;
    };
    const Case cases[] = {
        // Widths 10, 10, 10, 16 (mean 11, limit 5.5); stop 20, 8, 20: the earlier wins.
        {"a start within half the mean", {9, 9, 9, 15, 19, 7, 17}, true, {"0000", "100"}},
        // 10, 10, 10, 30 (mean 15, limit 7.5).
        {"a wide start element", {9, 9, 9, 29, 19, 7, 17}, false, {"0001", "100"}},
        // 8, 8, 9, 15 (mean 10): off by exactly half the mean is still narrow.
        {"a start element off by exactly half", {7, 7, 8, 14, 19, 7, 17}, true, {"0000", "100"}},
        // 10, 8, 9, 16: the mean 43 / 4 truncates to 10, so 16 is off by 6 > 5 (against the
        // exact mean 10.75 it would be off by 5.25 < 5.375).
        {"the mean is truncated", {9, 7, 8, 15, 19, 7, 17}, false, {"0001", "100"}},
        // 10, 10, 30, 10: a stop read backwards and a narrow bar.
        {"the stop's pattern backwards", {9, 9, 29, 9, 19, 7, 17}, false, {"0010", "100"}},
        // Stop widths 8, 8, 20: the last is the widest.
        {"a stop read backwards", {9, 9, 9, 9, 7, 7, 17}, false, {"0000", "001"}},
    };
    for (const Case& c : cases) {
        const test::ElementWave wave = test::FlatElements(c.runs);
        PatternList patterns;
        EXPECT_EQ(ReadI2of5(wave.wave, wave.Elements(), patterns, 0), c.accepted) << c.what;
        EXPECT_THAT(patterns, ElementsAreArray(c.patterns)) << c.what;
        // The framed reading measures the start and the stop alone first, to the same widths.
        PatternList framed;
        EXPECT_EQ(ReadFramedI2of5(wave.wave, wave.Elements(), framed, 0), c.accepted) << c.what;
        EXPECT_THAT(framed, ElementsAreArray(c.accepted ? c.patterns : std::vector<std::string>{}))
            << c.what;
    }
}

TEST(ReadFramedI2of5, ReadsAsReadI2of5AndLeavesAFailedListAlone) {
    struct Case {
        const char* what;
        std::string digits;
        bool reversed;
        int changed;  // an element given changedWidth modules, or -1
        double changedWidth;
        int count;
        bool accepted;
    };
    const Case cases[] = {
        {"a forward scan", "0123456789", false, -1, 0.0, 10, true},
        {"a scan from the stop end", "0123456789", true, -1, 0.0, 10, false},
        {"a wide digit element: digits are not checked", "1234", false, 6, 3.0, 4, true},
        {"a wide start element", "1234", false, 1, 3.0, 4, false},
        {"a narrow stop bar", "1234", false, 24, 1.0, 4, false},
        {"more elements than the count has", "1234", false, -1, 0.0, 2, false},
    };
    for (const Case& c : cases) {
        std::vector<double> modules = emu::EncodeInterleaved2of5(c.digits).widths;
        if (c.changed >= 0) modules[static_cast<std::size_t>(c.changed)] = c.changedWidth;
        if (c.reversed) std::reverse(modules.begin(), modules.end());
        const test::ElementWave wave = test::FlatElements(test::RunLengths(modules, 5));
        PatternList plain;
        EXPECT_EQ(ReadI2of5(wave.wave, wave.Elements(), plain, c.count), c.accepted) << c.what;
        // The framed reading appends the same patterns, or nothing.
        PatternList framed{"before"};
        EXPECT_EQ(ReadFramedI2of5(wave.wave, wave.Elements(), framed, c.count), c.accepted)
            << c.what;
        PatternList expected{"before"};
        if (c.accepted) expected.insert(expected.end(), plain.begin(), plain.end());
        EXPECT_THAT(framed, ElementsAreArray(expected)) << c.what;
    }
}

TEST(ReadI2of5, AnOddCountIsReadAsTheNextEvenOne) {
    // N = 3 needs the 27 elements of four digits, and reads four.
    const test::ElementWave four = I2of5Wave("1234");
    ASSERT_EQ(four.middles.size(), 27u);
    PatternList patterns;
    EXPECT_TRUE(ReadI2of5(four.wave, four.Elements(), patterns, 3));
    EXPECT_THAT(patterns, ElementsAreArray(Expected("1234")));
    // 5 x 3 + 7 = 22 elements are not enough.
    const TurnList cut(four.middles.begin(), four.middles.begin() + 22);
    PatternList untouched{"kept"};
    EXPECT_FALSE(ReadI2of5(four.wave, cut, untouched, 3));
    EXPECT_THAT(untouched, ElementsAre("kept"));
}

TEST(ReadI2of5, DigitTiesGoToTheLaterElement) {
    // "50" with the first bar of "5" (10100) narrowed: bars narrow, narrow, wide, narrow, narrow
    // and the second widest a tie of narrow ones, won by the last bar: 00101, the pattern of
    // "4". The spaces of "0" are untouched.
    std::vector<double> modules = emu::EncodeInterleaved2of5("50").widths;
    modules[4] = 1.0;
    const test::ElementWave wave = test::FlatElements(test::RunLengths(modules, 5));
    PatternList patterns;
    EXPECT_TRUE(ReadI2of5(wave.wave, wave.Elements(), patterns, 2));
    EXPECT_THAT(patterns, ElementsAre("0000", "00101", "00110", "100"));
}

TEST(MeasureI2of5, ListsTooShortForTheirPairsAreNotReadPastTheirEnd) {
    const test::ElementWave wave = I2of5Wave("12");
    PatternList patterns;
    // Fewer than a start and a stop: nothing.
    EXPECT_EQ(
        MeasureI2of5(wave.wave, TurnList(wave.middles.begin(), wave.middles.begin() + 6), patterns),
        0);
    EXPECT_THAT(patterns, IsEmpty());
    // 12 entries: the pair from entry 4 would need entry 13; start and stop only.
    EXPECT_EQ(MeasureI2of5(wave.wave, TurnList(wave.middles.begin(), wave.middles.begin() + 12),
                           patterns),
              2);
    EXPECT_EQ(patterns.size(), 2u);
}

TEST(ReduceTurnsI2of5, TheChainsTurnListReadsAfterReduction) {
    // 0, one entry per element and the last index: 19 for two digits, the limit.
    const test::ElementWave wave = I2of5Wave("12");
    TurnList turns = wave.Turns();
    ASSERT_EQ(turns.size(), 19u);
    ReduceTurnsI2of5(wave.wave, turns, 2);
    EXPECT_THAT(turns, ElementsAreArray(wave.Elements()));
    PatternList patterns;
    EXPECT_TRUE(ReadI2of5(wave.wave, turns, patterns, 2));
    EXPECT_THAT(patterns, ElementsAreArray(Expected("12")));
}

}  // namespace
}  // namespace kesvar::testing
