// The readers' own rounding against the library's: the same whole number wherever it lies in
// the range asked for, halves away from zero, and none outside it.
#include "barcode/robust/symbol_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kesvar::robust {
namespace {

TEST(RoundedWithin, RoundsAsTheLibraryDoesInsideTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int lo, hi;
    };
    const Case cases[] = {
        {2.5, 2, 7},   {3.5, 2, 7},   {6.5, 2, 7},         {7.5, 2, 7},  {1.5, 2, 7},
        {1.49, 2, 7},  {7.49, 2, 7},  {4.0, 2, 7},         {-0.5, 0, 2}, {-0.49, 0, 2},
        {-0.51, 0, 2}, {2.5, 0, 2},   {2.49, 0, 2},        {0.0, 0, 2},  {-0.0, 0, 2},
        {-1.0, 0, 2},  {3.0, 0, 2},   {1e300, 0, 2},       {-inf, 0, 2}, {inf, 2, 7},
        {nan, 2, 7},   {nan, 0, 2},   {0.49999999999999994, 0, 2},
    };
    for (const Case& c : cases) {
        // Every case and its neighbours a unit in the last place away.
        for (const double x : {c.x, std::nextafter(c.x, -inf), std::nextafter(c.x, inf)}) {
            const bool inside = std::isfinite(x) && std::fabs(x) < 1e9 &&
                                std::lround(x) >= c.lo && std::lround(x) <= c.hi;
            const int want = inside ? static_cast<int>(std::lround(x)) : c.lo - 1;
            EXPECT_EQ(RoundedWithin(x, c.lo, c.hi), want) << x << " in " << c.lo << ".." << c.hi;
        }
    }
}

}  // namespace
}  // namespace kesvar::robust
