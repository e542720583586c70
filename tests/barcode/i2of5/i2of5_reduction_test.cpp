// The thinning of Interleaved 2 of 5 turning points: the limit from the digit count, on lists
// whose wave holds the value of entry i at index i.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "barcode/i2of5/i2of5_reader.h"

namespace kesvar::testing {
namespace {

using ::testing::ElementsAreArray;

TEST(ReduceTurnsI2of5, TheLimitIsFivePerDigitOfTheEvenCountPlusNine) {
    // n entries alternating peaks 200 and valleys 40, with a dip to 197 at entry 3 (a swing of
    // 3, removed with the peak 200 behind it when a pass runs). A list at the limit keeps it.
    struct Case {
        int count;
        std::size_t entries;
        bool dipRemoved;
    };
    const Case cases[] = {
        {2, 19, false},   // limit 19: 17 elements for the reader
        {2, 21, true},    // one pass: 19, then 17
        {3, 29, false},   // an odd count is read as the next even one: limit 29, 27 left
        {3, 31, true},    // (a limit of 5 x 3 + 9 = 24 would have removed the dip from 29)
        {4, 29, false},   // the same limit as 3
        {-5, 21, false},  // 5 x -4 + 9 < 0, compared as an unsigned count: no pass
    };
    for (const Case& c : cases) {
        FineWave wave;
        TurnList turns;
        for (std::size_t i = 0; i < c.entries; ++i) {
            wave.push_back(i % 2 == 0 ? 200.0 : 40.0);
            turns.push_back(static_cast<double>(i));
        }
        wave[3] = 197.0;
        ReduceTurnsI2of5(wave, turns, c.count);
        std::vector<double> expected;
        for (std::size_t e = 1; e + 1 < c.entries; ++e) {
            if (!c.dipRemoved || (e != 3 && e != 4)) expected.push_back(static_cast<double>(e));
        }
        EXPECT_THAT(turns, ElementsAreArray(expected)) << c.count << " " << c.entries;
    }
}

TEST(ReduceTurnsI2of5, ThresholdsRiseFromTheSmallestSwingOrThreeByOnePerPass) {
    // Limit 19 (N = 2), 23 entries: dips of 2 at entry 3, of 4 at entry 7 and of 4.5 at entry
    // 11 below the peaks, and of 2 at 21. Pass 1, threshold 3: removes 3 and 4, then its step
    // counter ends at the pair (19, 20): 21 entries. Pass 2, threshold max(4, 2) = 4: removes
    // 7 and 8 (equality), keeps 11 and 12, stops at the pair (19, 20) again: 19. Then the ends
    // go.
    FineWave wave;
    TurnList turns;
    for (std::size_t i = 0; i < 23; ++i) {
        wave.push_back(i % 2 == 0 ? 200.0 : 40.0);
        turns.push_back(static_cast<double>(i));
    }
    wave[3] = 198.0;
    wave[7] = 196.0;
    wave[11] = 195.5;
    wave[21] = 198.0;
    ReduceTurnsI2of5(wave, turns, 2);
    std::vector<double> expected{1, 2, 5, 6};
    for (int e = 9; e <= 21; ++e) expected.push_back(e);
    EXPECT_THAT(turns, ElementsAreArray(expected));
}

}  // namespace
}  // namespace kesvar::testing
