// Turning points and the smallest swing, on hand-made waveforms.
#include <gtest/gtest.h>

#include "barcode/turning_points.h"

namespace kesvar {
namespace {

TEST(FindTurnPoints, PlateausEndAtTheirLastIndex) {
    struct Case {
        FineWave wave;
        TurnList expected;
    };
    const Case cases[] = {
        {{5, 7, 7, 3, 3, 9}, {0, 2, 4, 5}},
        {{1, 2, 3, 4, 5}, {0, 4}},
        {{9, 5, 8, 2}, {0, 1, 2, 3}},
        // A flat start: the first change sets the direction.
        {{4, 4, 2, 6}, {0, 2, 3}},
        {{4, 4, 4, 6, 6, 1}, {0, 4, 5}},
        // No change of direction at all: only the two ends.
        {{3, 3, 3}, {0, 2}},
        {{3, 3}, {0, 1}},
        {{3}, {0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        TurnList turns{99, 98};
        FindTurnPoints(c.wave, turns);
        EXPECT_EQ(turns, c.expected) << testing::PrintToString(c.wave);
    }
}

TEST(MinSwing, SmallestNeighbourDifferenceBetweenFloorAnd255) {
    struct Case {
        FineWave wave;
        TurnList turns;
        double floor;
        double expected;
    };
    const Case cases[] = {
        {{0, 10, 8.5, 20}, {0, 1, 2, 3}, 3.0, 3.0},  // smallest 1.5
        {{0, 30, 18, 40}, {0, 1, 2, 3}, 4.0, 12.0},
        {{0, 300, -100}, {0, 1, 2}, 0.0, 255.0},
        // Indices are truncated: 2.5 reads index 2.
        {{0, 10, 7, 20}, {0, 2.5, 3}, 0.0, 7.0},
        {{0, 10, 10, 20}, {0, 1, 2, 3}, 0.0, 0.0},
        {{5}, {0}, 1.0, 255.0},
        {{5}, {}, 300.0, 300.0},
        // An entry outside the waveform is no index: its swings are left out.
        {{0, 40, 50}, {0, 1, 99}, 0.0, 40.0},
        {{0, 40, 50}, {-3, 1, 2}, 0.0, 10.0},
        {{0, 40, 50, 45}, {0, 99, 2, 3}, 0.0, 5.0},  // both swings of the outside entry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MinSwing(c.wave, c.turns, c.floor), c.expected)
            << testing::PrintToString(c.turns) << " floor " << c.floor;
    }
}

}  // namespace
}  // namespace kesvar
