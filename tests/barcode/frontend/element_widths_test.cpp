// The 30 % walks, the element widths and the choice of the wide elements that the Code 39 and
// Interleaved 2 of 5 readers share, on small hand-made waveforms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "barcode/element_widths.h"

namespace kesvar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(ElementReach, StopsAtTheFirstSampleMovedStrictlyMoreThanThirtyPercent) {
    // A swing of 160 gives the threshold 48 exactly.
    struct Case {
        const char* what;
        FineWave wave;
        int position, neighbour, step;
        int reach;
    };
    const Case cases[] = {
        {"a difference equal to the threshold walks on", {40, 60, 88, 89, 200}, 0, 4, +1, 3},
        {"a difference above it stops", {40, 60, 88.5, 89, 200}, 0, 4, +1, 2},
        {"walking left", {200, 89, 88, 60, 40}, 4, 0, -1, 3},
        {"the neighbour itself stops a walk", {40, 40, 40, 200}, 0, 3, +1, 3},
        {"the threshold comes from the given neighbour", {200, 40, 41, 200}, 1, 2, +1, 1},
        {"a zero swing stops at the first change", {100, 100, 100, 101}, 0, 1, +1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ElementReach(c.wave, c.position, c.neighbour, c.step), c.reach) << c.what;
    }
}

TEST(ElementReach, AWalkThatFindsNoEdgeStopsOnTheWaveformsEndSample) {
    // A zero swing gives the threshold 0, and a flat waveform offers no sample beyond it.
    const FineWave flat{100, 100, 100, 100};
    EXPECT_EQ(ElementReach(flat, 1, 2, +1), 2);  // steps to index 3
    EXPECT_EQ(ElementReach(flat, 1, 2, -1), 1);  // steps to index 0
    EXPECT_EQ(ElementReach(flat, 3, 2, +1), 0);  // already on the last sample
    EXPECT_EQ(ElementReach(flat, 0, 1, -1), 0);  // already on the first sample
    // Positions outside the waveform are not read.
    EXPECT_EQ(ElementReach(flat, 4, 2, -1), 0);
    EXPECT_EQ(ElementReach(flat, 1, -1, +1), 0);
}

TEST(MeasureElementWidths, InnerElementsBothSidesEndElementsTheirInnerSideOnly) {
    //            0    1   2   3   4   5   6    7    8    9  10   11   12
    FineWave wave{200, 200, 40, 40, 40, 40, 200, 200, 200, 40, 40, 200, 200};
    // A bar at 2..5 (measured at 3), a space at 6..8 (at 7), a bar at 9..10 (at 9).
    // First: right from 3 to the space at 6, 3 steps: 6 (both sides would make 2 + 3).
    // Inner: 7 -> 5 is 2 steps, 7 -> 9 is 2 steps: 4.
    // Last: left from 9 to 8, 1 step: 2 x 1 + 2 = 4 (its right side, 2 steps, is not used).
    const std::array<int, 3> positions{3, 7, 9};
    std::array<int, 3> widths{};
    MeasureElementWidths(wave, positions, widths);
    EXPECT_THAT(widths, ElementsAre(6, 4, 4));
}

TEST(MeasureElementWidths, AValleyBetweenRampsOfTenASample) {
    // Bars at 40 and spaces at 200 with ramps of 10 per sample between them: nine elements
    // 16 samples apart. Each walk meets the threshold 48 after 5 steps (a difference of 50).
    FineWave wave;
    std::array<int, 9> positions{};
    for (int j = 0; j < 9; ++j) positions[static_cast<std::size_t>(j)] = 16 * j;
    for (int x = 0; x <= 16 * 8; ++x) {
        const int phase = x % 32;  // 0 at a bar, 16 at a space
        wave.push_back(40.0 + 10.0 * (phase <= 16 ? phase : 32 - phase));
    }
    std::array<int, 9> widths{};
    MeasureElementWidths(wave, positions, widths);
    EXPECT_THAT(widths, ElementsAre(10, 10, 10, 10, 10, 10, 10, 10, 12));
}

TEST(MeasureElementWidths, WalksEndAtTheEndsOfAFlatWaveform) {
    // Every swing is 0; no sample differs, so every walk runs to an end of the 11 samples.
    const FineWave flat(11, 100.0);
    const std::array<int, 9> positions{1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::array<int, 9> widths{};
    MeasureElementWidths(flat, positions, widths);
    // First: 1 -> 10 is 9 steps, 18. Inner at p: p steps left + (10 - p) right. Last: 9 left, 20.
    EXPECT_THAT(widths, ElementsAre(18, 10, 10, 10, 10, 10, 10, 10, 20));
}

TEST(MarkWidest, TheLaterOfEqualWidthsWins) {
    struct Case {
        std::vector<int> widths;
        int count;
        const char* text;
    };
    const Case cases[] = {
        // Of the four elements of width 9, elements 6, 4 and 3 are chosen.
        {{9, 4, 4, 9, 9, 4, 9, 4, 4}, 3, "000110100"},
        {{5, 5, 5, 5, 5, 5, 5, 5, 5}, 3, "000000111"},
        {{8, 3, 3, 8, 3, 3, 3, 3, 8}, 3, "100100001"},
        // The widest first, then the widest of the rest: 20 before the tie of 12s.
        {{12, 20, 3, 12, 3, 3, 3, 3, 3}, 3, "110100000"},
        // Five digit elements, two wide.
        {{10, 10, 10, 4, 4}, 2, "01100"},
        {{4, 10, 4, 10, 4}, 2, "01010"},
        {{0, 0, 0, 0, 0}, 2, "00011"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkWidest(c.widths, c.count), c.text) << c.text;
    }
}

}  // namespace
}  // namespace kesvar::testing
