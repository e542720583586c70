// The readers' own rounding: to the nearest whole number, halves away from zero, the values a
// unit in the last place beside a half on their own side (where a rounding by adding a half
// goes wrong), and none outside the range asked for. The widest of a character's widths.
#include "barcode/robust/symbol_readers.h"
#include "barcode/robust/width_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <limits>
#include <random>
#include <vector>

namespace kesvar::robust {
namespace {

TEST(RoundedWithin, RoundsHalvesAwayFromZeroInsideTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto below = [inf](double x) { return std::nextafter(x, -inf); };
    const auto above = [inf](double x) { return std::nextafter(x, inf); };
    struct Case {
        double x;
        int lo, hi;
        int want;  // lo - 1: outside the range
    };
    const Case cases[] = {
        {2.5, 2, 7, 3},        {below(2.5), 2, 7, 2}, {3.5, 2, 7, 4},        {below(3.5), 2, 7, 3},
        {6.5, 2, 7, 7},        {7.0, 2, 7, 7},        {below(7.5), 2, 7, 7}, {7.5, 2, 7, 1},
        {1.5, 2, 7, 2},        {below(1.5), 2, 7, 1}, {4.0, 2, 7, 4},        {0.5, 0, 2, 1},
        {below(0.5), 0, 2, 0}, {-0.0, 0, 2, 0},       {0.0, 0, 2, 0},        {above(-0.5), 0, 2, 0},
        {-0.5, 0, 2, -1},      {-1.0, 0, 2, -1},      {1.5, 0, 2, 2},        {below(2.5), 0, 2, 2},
        {2.5, 0, 2, -1},       {3.0, 0, 2, -1},       {1e300, 0, 2, -1},     {-inf, 0, 2, -1},
        {inf, 2, 7, 1},        {nan, 2, 7, 1},        {nan, 0, 2, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundedWithin(c.x, c.lo, c.hi), c.want) << c.x << " in " << c.lo << ".." << c.hi;
    }
}

// The check of a whole count against the rounding it stands for, at every end of the ranges,
// a step either side of them, and on a fine grid from -1.5 to 3.5.
TEST(RoundsTo, IsTheRoundingToThatCount) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> xs = {nan, inf, -inf, -0.0, 0.49999999999999994};
    for (const double end : {-1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0}) {
        xs.insert(xs.end(), {end, std::nextafter(end, -inf), std::nextafter(end, inf)});
    }
    for (int k = -1500; k <= 3500; ++k) xs.push_back(k / 1000.0);
    for (const double x : xs) {
        for (int count = 0; count <= 2; ++count) {
            EXPECT_EQ(RoundsTo(x, count), RoundedWithin(x, 0, 2) == count) << x << " " << count;
        }
    }
}

// The widest by their mean where it tells them, against the searches: widths of few values (so
// that many are equal, to each other and to their mean), spread widths, and some that are no
// finite number.
template <std::size_t N>
void ExpectWidestAsSearched(std::size_t wideCount, std::mt19937_64& random) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::array<double, 4> odd = {nan, inf, -inf, -0.0};
    for (int round = 0; round < 20000; ++round) {
        std::array<double, N> widths{};
        for (double& w : widths) {
            const unsigned pick = static_cast<unsigned>(random() % 64);
            w = round % 2 == 0 ? static_cast<double>(pick % 4)
                               : static_cast<double>(pick) / 7 + static_cast<double>(random() % 3);
            if (pick == 0 && round % 5 == 0) w = odd[random() % odd.size()];
        }
        EXPECT_EQ(WidestMask(widths, wideCount), WidestBySearch(widths, wideCount))
            << N << " " << round;
    }
}

TEST(WidestMask, MarksWhatTheSearchesMark) {
    std::mt19937_64 random(39);
    ExpectWidestAsSearched<9>(3, random);
    ExpectWidestAsSearched<5>(2, random);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A width that is no number, first, is the one the first search keeps.
    const std::array<double, 5> first = {nan, 1, 1, 3, 3};
    EXPECT_EQ(WidestMask(first, 2), 0b01001u);
    const std::array<double, 5> equal = {2, 2, 2, 2, 2};
    EXPECT_EQ(WidestMask(equal, 2), 0b00011u);
    const std::array<double, 9> character = {1, 3, 1, 1, 3, 1, 3, 1, 1};
    EXPECT_EQ(WidestMask(character, 3), 0b001010010u);
}

}  // namespace
}  // namespace kesvar::robust
