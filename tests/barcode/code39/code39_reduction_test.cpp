// The thinning of Code 39 turning points to 10 entries a character and 21 more (the thinning
// itself: tests/barcode/frontend/turn_thinning_test.cpp), on hand-made lists: the wave holds
// the value of entry i at index i.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "barcode/code39/code39_reader.h"

#include "turn_lists.h"

namespace kesvar::testing {
namespace {

using ::testing::ElementsAreArray;

TEST(ReduceTurnsCode39, ALeanEnoughListOnlyLosesItsEnds) {
    // N = 0: limit 21. Entry 5 is a shallow valley (swing 5), left alone since no pass runs.
    FineWave wave = Alternating(21);
    wave[5] = 195.0;
    TurnList turns = Indices(21);
    ReduceTurnsCode39(wave, turns, 0);
    EXPECT_THAT(turns, ElementsAreArray(Range(1, 19)));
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

TEST(ReduceTurnsCode39, ANegativeCountThinsNothing) {
    // N = -3: 10 x -3 + 21 < 0, a limit no list exceeds: the dip at entry 3 stays.
    FineWave wave = Alternating(9);
    wave[3] = 199.0;
    TurnList turns = Indices(9);
    ReduceTurnsCode39(wave, turns, -3);
    EXPECT_THAT(turns, ElementsAreArray(Range(1, 7)));
}

}  // namespace
}  // namespace kesvar::testing
