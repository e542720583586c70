// The thinning of Code 39 turning points on hand-made lists: the wave holds the value of entry i
// at index i, so every swing is the difference of two listed values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "barcode/code39/code39_reader.h"

namespace kesvar::testing {
namespace {

using ::testing::ElementsAreArray;

TurnList Indices(std::size_t n) {
    TurnList turns;
    for (std::size_t i = 0; i < n; ++i) turns.push_back(static_cast<double>(i));
    return turns;
}

// Peaks of 200 at the even entries, valleys of 40 at the odd ones.
FineWave Alternating(std::size_t n) {
    FineWave wave;
    for (std::size_t i = 0; i < n; ++i) wave.push_back(i % 2 == 0 ? 200.0 : 40.0);
    return wave;
}

// The entries first .. last without those in gone.
std::vector<double> Range(int first, int last, const std::vector<double>& gone = {}) {
    std::vector<double> kept;
    for (int e = first; e <= last; ++e) {
        if (std::find(gone.begin(), gone.end(), e) == gone.end()) kept.push_back(e);
    }
    return kept;
}

TEST(ReduceTurnsCode39, ALeanEnoughListOnlyLosesItsEnds) {
    // N = 0: limit 21. Entry 5 is a shallow valley (swing 5), left alone since no pass runs.
    FineWave wave = Alternating(21);
    wave[5] = 195.0;
    TurnList turns = Indices(21);
    ReduceTurnsCode39(wave, turns, 0);
    EXPECT_THAT(turns, ElementsAreArray(Range(1, 19)));
}

TEST(ReduceTurnsCode39, TheFirstPassRemovesSwingsUpToTheLargerOfTheSmallestAndThree) {
    // 23 entries for N = 0 (limit 21), with dips below the peaks 2, 6 and 10 at the entries 3, 7
    // and 11 (each followed by the peak 200 again) of depths a, b and c. The first pass's
    // threshold is max(3, smallest depth); a dip of exactly the threshold goes, and the equal
    // peak behind it with it (a swing of 0 to the anchor).
    struct Case {
        double a, b, c;
        std::vector<double> left;
    };
    const Case cases[] = {
        {3.0, 3.0, 3.5, Range(1, 21, {3, 4, 7, 8})},     // threshold 3: equality removes
        {2.0, 3.0, 3.5, Range(1, 21, {3, 4, 7, 8})},     // threshold 3, not 2
        {12.0, 12.0, 12.5, Range(1, 21, {3, 4, 7, 8})},  // threshold 12
        {4.0, 5.0, 4.5, Range(1, 21, {3, 4})},           // threshold 4; 21 entries: done
    };
    for (const Case& c : cases) {
        FineWave wave = Alternating(23);
        wave[3] = 200.0 - c.a;
        wave[7] = 200.0 - c.b;
        wave[11] = 200.0 - c.c;
        TurnList turns = Indices(23);
        ReduceTurnsCode39(wave, turns, 0);
        EXPECT_THAT(turns, ElementsAreArray(c.left)) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(ReduceTurnsCode39, APassStopsShortAfterRemovalsAndTheNextOneHasFloorFour) {
    // 25 entries, limit 21 (N = 0): dips of 2 at entry 3, 4 at 7, 4.5 at 11 and 2 at 23.
    // Pass 1, threshold 3: removes 3 and 4; its step counter then ends at the pair (21, 22),
    // so the dip at 23 is not reached: 23 entries. Pass 2, threshold max(4, 2) = 4: removes 7
    // and 8 (a swing of exactly 4), keeps 11 and 12 (4.5) and again stops before 23:
    // 21 entries. Then the ends go. (Passes over the whole list would remove 23 and 24
    // instead of 7 and 8.)
    FineWave wave = Alternating(25);
    wave[3] = 198.0;
    wave[7] = 196.0;
    wave[11] = 195.5;
    wave[23] = 198.0;
    TurnList turns = Indices(25);
    ReduceTurnsCode39(wave, turns, 0);
    EXPECT_THAT(turns, ElementsAreArray(Range(1, 23, {3, 4, 7, 8})));
}

TEST(ReduceTurnsCode39, TheLimitGrowsByTenPerCharacter) {
    // N = 1: limit 31. 33 entries with one dip of 3 at entry 3: one pass removes it and the
    // peak behind it, leaving 31; 29 entries remain for the reader.
    FineWave wave = Alternating(33);
    wave[3] = 197.0;
    TurnList turns = Indices(33);
    ReduceTurnsCode39(wave, turns, 1);
    EXPECT_THAT(turns, ElementsAreArray(Range(1, 31, {3, 4})));
}

}  // namespace
}  // namespace kesvar::testing
