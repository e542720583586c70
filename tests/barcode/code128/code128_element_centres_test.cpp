// ReduceTurnsCode128 on small hand-made waveforms: plateau tolerance, plateau merging and
// trimming to the length of the expected symbol.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "barcode/code128/code128_reader.h"

namespace kesvar {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(ReduceTurnsCode128, MergesEveryFlatStretchIntoItsMiddle) {
    // Swings between the entries: 2, 2 (noise on the top), 140, 1, 1 (noise on the bottom),
    // 140: the tolerance is 139.5.
    const FineWave wave{200, 200, 198, 200, 200, 60, 60, 61, 60, 200, 200};
    TurnList turns{0, 2, 3, 6, 7, 8, 10};
    ReduceTurnsCode128(wave, turns, 3);
    // Top 0..4 (sample 0 starts it; 2 and 3 lie inside), bottom 5..8 (an even count: a half
    // entry; 7 and 8 lie inside), top 9..10.
    EXPECT_THAT(turns, ElementsAre(2.0, 6.5, 9.5));
}

TEST(ReduceTurnsCode128, RaisesTheToleranceToThree) {
    // One swing of 3.2: the tolerance 2.7 is raised to 3.0, so 52.9 joins the first stretch.
    const FineWave wave{50, 52.9, 53.2};
    TurnList turns{0, 2};
    ReduceTurnsCode128(wave, turns, 0);
    EXPECT_THAT(turns, ElementsAre(0.5, 1.5));
}

TEST(ReduceTurnsCode128, NeverExtendsAStretchLeftToSampleZero) {
    // One swing of 20: tolerance 19.5. The stretch of the entry at 2 runs from sample 1 (not
    // 0, although it has the same value) to 4.
    const FineWave wave{50, 50, 50, 50, 60, 70};
    TurnList turns{2, 5};
    ReduceTurnsCode128(wave, turns, 0);
    EXPECT_THAT(turns, ElementsAre(2.5, 4.5));
}

TEST(ReduceTurnsCode128, SwingsOfThreeOrLessDoNotSetTheTolerance) {
    // Swings 3.0 and 9.0: only 9.0 counts, tolerance 8.5 (3.0 would count as 2.5 -> 3.0 and
    // leave 55 outside both stretches).
    const FineWave wave{50, 53, 55, 62};
    TurnList turns{0, 1, 3};
    ReduceTurnsCode128(wave, turns, 0);
    EXPECT_THAT(turns, ElementsAre(1.0, 2.5));
}

// Entries 0 .. count-1 on a wave whose value at i is low (40) or high (200) by parity; the
// swings are all 160 and no stretch is wider than one sample.
struct TrimCase {
    const char* name;
    int count;
    bool startsLow;
    int pairCount;
    double first;
    double last;
};

class TrimToLength : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimToLength, DropsTheEndWithTheSmallerStepFirstOnATie) {
    const TrimCase& c = GetParam();
    FineWave wave(static_cast<std::size_t>(c.count));
    for (std::size_t i = 0; i < wave.size(); ++i) {
        wave[i] = (i % 2 == 0) == c.startsLow ? 40.0 : 200.0;
    }
    TurnList turns(wave.size());
    std::iota(turns.begin(), turns.end(), 0.0);
    ReduceTurnsCode128(wave, turns, c.pairCount);
    std::vector<double> expected(static_cast<std::size_t>(c.last - c.first + 1));
    std::iota(expected.begin(), expected.end(), c.first);
    EXPECT_THAT(turns, ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimToLength,
    ::testing::Values(
        // Low ends: steps +160 and +160 (tie: first goes), then -160 and +160 (first goes).
        TrimCase{"LowEndsTieThenFirst", 27, true, 0, 2, 26},
        // High ends: -160 and -160 (tie: first goes), then +160 and -160 (last goes).
        TrimCase{"HighEndsTieThenLast", 27, false, 0, 1, 25},
        // 31 entries for pairCount 1: six go (tie, last, tie, first, tie, first).
        TrimCase{"SixEntriesForOnePair", 37, false, 1, 5, 35},
        // Exactly the target, and fewer: nothing is removed or added.
        TrimCase{"AtTarget", 25, true, 0, 0, 24}, TrimCase{"ShortListKept", 20, true, 0, 0, 19}),
    [](const ::testing::TestParamInfo<TrimCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kesvar
