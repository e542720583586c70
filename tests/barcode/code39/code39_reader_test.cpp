// The Code 39 reader on waveforms of flat bars and spaces laid out by the emulated reader's
// encoder, with the character patterns written out from the symbology standard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "barcode/code39/code39_reader.h"
#include "element_wave.h"
#include "kesvar_emulator/barcode.h"

namespace kesvar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr const char* kStar = "010010100";
constexpr const char* kStarBackwards = "001010010";  // the pattern of "P"

// Narrow elements 5 samples, wide 15.
test::ElementWave Code39Wave(std::string_view text, bool reversed = false) {
    std::vector<double> modules = emu::EncodeCode39(text).widths;
    if (reversed) std::reverse(modules.begin(), modules.end());
    return test::FlatElements(test::RunLengths(modules, 5));
}

TEST(ReadCode39, ReadsForwardAndAReversedScanOnlyBackward) {
    struct Case {
        const char* text;
        std::vector<std::string> patterns;
    };
    const Case cases[] = {
        {"12", {kStar, "100100001", "001100001", kStar}},
        {"A-Z", {kStar, "100001001", "010000101", "011010000", kStar}},
        {"", {kStar, kStar}},
    };
    for (const Case& c : cases) {
        const int count = static_cast<int>(std::string_view(c.text).size());
        const test::ElementWave forward = Code39Wave(c.text);
        PatternList patterns;
        EXPECT_TRUE(ReadCode39(forward.wave, forward.Elements(), patterns, count, true));
        EXPECT_THAT(patterns, ElementsAreArray(c.patterns)) << c.text;

        const test::ElementWave backward = Code39Wave(c.text, true);
        patterns.clear();
        EXPECT_FALSE(ReadCode39(backward.wave, backward.Elements(), patterns, count, true));
        ASSERT_FALSE(patterns.empty());
        EXPECT_EQ(patterns.front(), kStarBackwards) << c.text;
        EXPECT_TRUE(ReadCode39(backward.wave, backward.Elements(), patterns, count, false));
        EXPECT_THAT(patterns, ElementsAreArray(c.patterns)) << c.text;
    }
}

TEST(ReadCode39, OnlyStartAndStopAreChecked) {
    // A data character of four wide elements reads as three: "1" (100100001) with element 5
    // widened too loses the tie it makes; the reading is still complete.
    std::vector<double> modules = emu::EncodeCode39("1").widths;
    modules[10 + 5] = 3.0;  // element 5 of the second character
    const test::ElementWave wave = test::FlatElements(test::RunLengths(modules, 5));
    PatternList patterns;
    EXPECT_TRUE(ReadCode39(wave.wave, wave.Elements(), patterns, 1, true));
    EXPECT_THAT(patterns, ElementsAre(kStar, "000101001", kStar));
}

TEST(ReadCode39, NeedsExactlyTenElementsPerCharacterAndNineteen) {
    const test::ElementWave wave = Code39Wave("12");
    const TurnList exact = wave.Elements();
    ASSERT_EQ(exact.size(), 39u);
    TurnList shorter(exact.begin(), exact.end() - 1);
    TurnList longer = exact;
    longer.push_back(longer.back() + 1);
    for (const TurnList& turns : {shorter, longer}) {
        PatternList patterns{"left", "alone"};
        EXPECT_FALSE(ReadCode39(wave.wave, turns, patterns, 2, true));
        EXPECT_THAT(patterns, ElementsAre("left", "alone"));
    }
    PatternList patterns{"cleared"};
    EXPECT_TRUE(ReadCode39(wave.wave, exact, patterns, 2, true));
    EXPECT_EQ(patterns.size(), 4u);
}

TEST(ReadCode39EitherWay, ReadsForwardElseBackwardAndLeavesAFailedListAlone) {
    struct Case {
        const char* what;
        std::string text;
        bool reversed;
        int changed;  // an element made three modules wide (in scan order), or -1
        int count;
        bool forward;
        bool backward;
    };
    const Case cases[] = {
        {"a forward scan", "A-Z", false, -1, 3, true, false},
        {"a reversed scan", "A-Z", true, -1, 3, false, true},
        {"a wide data element: data are not checked", "12", false, 15, 2, true, false},
        {"a wide start element", "12", false, 8, 2, false, false},
        {"a wide stop element, reversed", "12", true, 8, 2, false, false},
        {"fewer elements than the count has", "12", false, -1, 3, false, false},
    };
    for (const Case& c : cases) {
        std::vector<double> modules = emu::EncodeCode39(c.text).widths;
        if (c.reversed) std::reverse(modules.begin(), modules.end());
        if (c.changed >= 0) modules[static_cast<std::size_t>(c.changed)] = 3.0;
        const test::ElementWave wave = test::FlatElements(test::RunLengths(modules, 5));
        PatternList forward;
        EXPECT_EQ(ReadCode39(wave.wave, wave.Elements(), forward, c.count, true), c.forward)
            << c.what;
        PatternList backward;
        EXPECT_EQ(ReadCode39(wave.wave, wave.Elements(), backward, c.count, false), c.backward)
            << c.what;
        PatternList either{"before"};
        EXPECT_EQ(ReadCode39EitherWay(wave.wave, wave.Elements(), either, c.count),
                  c.forward || c.backward)
            << c.what;
        const PatternList expected =
            c.forward ? forward : (c.backward ? backward : PatternList{"before"});
        EXPECT_THAT(either, ElementsAreArray(expected)) << c.what;
    }
}

TEST(MeasureCode39Char, MarksTheThreeWidestAndReversesBackward) {
    // Runs 9, 3, 3, 9, 3, 3, 3, 3, 9 measured from their middles: widths 10, 4, 4, 10, 4, 4,
    // 4, 4, 12 (first 2 x (9 - 4), inner run + 1, last 2 x 4 + 4).
    const std::array<int, 9> runs{9, 3, 3, 9, 3, 3, 3, 3, 9};
    const test::ElementWave wave = test::FlatElements(runs);
    std::array<int, 9> positions{};
    std::copy(wave.middles.begin(), wave.middles.end(), positions.begin());
    PatternList patterns{"before"};
    MeasureCode39Char(wave.wave, positions, patterns, true);
    MeasureCode39Char(wave.wave, positions, patterns, false);
    EXPECT_THAT(patterns, ElementsAre("before", "100100001", "100001001"));
}

TEST(MeasureCode39Char, ElementsOnAFlatWaveformStayInsideIt) {
    // Zero swings: the walks run to the waveform's ends; widths 18, 10 x 7, 20.
    const FineWave flat(11, 100.0);
    PatternList patterns;
    MeasureCode39Char(flat, {1, 2, 3, 4, 5, 6, 7, 8, 9}, patterns, true);
    EXPECT_THAT(patterns, ElementsAre("100000011"));
}

TEST(ReadCode39, TheChainsTurnListReadsAfterReduction) {
    // The turning points as the search lists them (0, one per element, the last index) are
    // 41 for two characters: the reduction only drops the ends, and the reader gets its 39.
    const test::ElementWave wave = Code39Wave("12");
    TurnList turns = wave.Turns();
    ASSERT_EQ(turns.size(), 41u);
    ReduceTurnsCode39(wave.wave, turns, 2);
    EXPECT_THAT(turns, ElementsAreArray(wave.Elements()));
    PatternList patterns;
    EXPECT_TRUE(ReadCode39(wave.wave, turns, patterns, 2, true));
    EXPECT_THAT(patterns, ElementsAre(kStar, "100100001", "001100001", kStar));
}

}  // namespace
}  // namespace kesvar::testing
