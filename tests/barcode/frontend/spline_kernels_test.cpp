// The spline's vector kernels: the steps they table per binade, and their sums against the
// scalar formula on every path the processor runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "barcode/spline_kernels.h"
#include "barcode/vector_path.h"

namespace kesvar {
namespace {

// The kernels take step j's distance t - i from the first segment of i's binade: every
// segment below 2^20 of the binade must give the same, and t must stay within the segment.
TEST(SplineSegments, EverySegmentOfABinadeHasTheStepsOfItsFirst) {
    long differing = 0;
    std::int64_t firstDiffering = -1;
    for (int binade = 0; binade < 20; ++binade) {
        const std::int64_t first = std::int64_t{1} << binade;
        float steps[kSplineSteps] = {};
        for (std::int64_t i = first; i < 2 * first; ++i) {
            for (int j = 0; j < kSplineSteps; ++j) {
                const float t =
                    static_cast<float>(static_cast<double>(i * kSplineSteps + j) / kSplineSteps);
                const float u = static_cast<float>(static_cast<double>(t) - static_cast<double>(i));
                if (i == first) steps[j] = u;
                if (u != steps[j] || !(t < static_cast<float>(i + 1))) {
                    ++differing;
                    if (firstDiffering < 0) firstDiffering = i * kSplineSteps + j;
                }
            }
        }
    }
    EXPECT_EQ(differing, 0) << "first at k = " << firstDiffering;
}

float ScalarSum(const double* y, std::size_t i, const SegmentWeights& w, int j) {
    float sum = 0.0f;
    for (int m = 0; m < 4; ++m) {
        sum = static_cast<float>(sum + static_cast<double>(w.b[m][j]) * y[i - 1 + m]);
    }
    return sum;
}

// Every path's values of the segments from the given weights and points, against the scalar
// sums; values outside the segments stay as they were. The weights go in with their range
// checked and the points' range told, and once more as if neither were (where the AVX2 kernel
// always converts).
void ExpectScalarSums(SegmentWeights weights, const std::vector<double>& y, std::size_t first,
                      std::size_t last, int trial) {
    CheckWeightRange(weights);
    const bool weightsInRange = weights.inSplitRange;
    const bool pointsInRange = PointsInSplitRange(y.data(), first - 1, last + 2);
    for (const bool checked : {true, false}) {
        weights.inSplitRange = weightsInRange && checked;
        for (const VectorPath path : {VectorPath::Sse2, VectorPath::Avx2}) {
            if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
            // The segments written, with a guard value before and after them.
            std::vector<float> out((y.size() + 2) * kSplineSteps, 7.5f);
            SplineSegments(path, y.data(), first, last, weights, Widened(weights),
                           pointsInRange && checked, out.data());
            for (std::size_t k = 0; k < out.size(); ++k) {
                const std::size_t i = k / kSplineSteps;
                const float want =
                    i >= first && i < last
                        ? ScalarSum(y.data(), i, weights, static_cast<int>(k % kSplineSteps))
                        : 7.5f;
                ASSERT_EQ(std::memcmp(&out[k], &want, sizeof want), 0)
                    << "path " << static_cast<int>(path) << " checked " << checked << " trial "
                    << trial << " k " << k;
            }
        }
    }
}

// The weights' range, one weight of a set otherwise inside it at a time, at every place.
TEST(CheckWeightRange, TellsWhetherEveryWeightIsZeroOrWithinTheRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float weight;
        bool inRange;
    } cases[] = {
        {0.0f, true},
        {-0.0f, true},
        {0x1p-20f, true},
        {-0x1p-20f, true},
        {0x1p20f, true},
        {-0x1p20f, true},
        {std::nextafter(0x1p-20f, 0.0f), false},
        {-std::nextafter(0x1p20f, inf), false},
        {std::numeric_limits<float>::denorm_min(), false},
        {inf, false},
        {std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        for (int place = 0; place < 4 * kSplineSteps; ++place) {
            SegmentWeights weights;
            for (auto& row : weights.b) {
                for (float& w : row) w = 0.25f;
            }
            weights.b[place / kSplineSteps][place % kSplineSteps] = c.weight;
            weights.inSplitRange = !c.inRange;
            CheckWeightRange(weights);
            EXPECT_EQ(weights.inSplitRange, c.inRange) << c.weight << " at " << place;
        }
    }
}

// The samples narrowed to the control points, and the points' range, against the plain forms:
// one sample of a wave otherwise inside the range at every place, on waves of every length
// up to a few vectors' worth. The samples round to floats at, inside and beyond the ends.
TEST(NarrowToPoints, GivesTheFloatsAndTheirRangeAsThePlainForms) {
    const double inf = std::numeric_limits<double>::infinity();
    const double samples[] = {
        0.0,
        -0.0,
        0x1p-60,
        -0x1p-60,
        0x1p60,
        -0x1p60,
        0x1.fffffep-61,
        0x1p-60 * (1 - 0x1p-30),
        0x1p60 * (1 + 0x1p-30),
        0x1.000001p60,
        0x1.000002p60,
        0x1p-149,
        1e-300,
        1e300,
        inf,
        -inf,
        std::numeric_limits<double>::quiet_NaN(),
        123.456,
        -0.1,
    };
    for (const double sample : samples) {
        for (std::size_t count = 1; count <= 27; ++count) {
            for (std::size_t place = 0; place < count; ++place) {
                std::vector<double> wave(count, 17.25);
                wave[place] = sample;
                for (const VectorPath path :
                     {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
                    if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
                    std::vector<double> points(count + 1, 7.5);
                    const bool inRange = NarrowToPoints(path, wave.data(), count, points.data());
                    for (std::size_t i = 0; i < count; ++i) {
                        const double want = static_cast<float>(wave[i]);
                        ASSERT_EQ(std::memcmp(&points[i], &want, sizeof want), 0)
                            << sample << " count " << count << " at " << i;
                    }
                    ASSERT_EQ(points[count], 7.5);
                    const bool wantInRange =
                        path == VectorPath::Avx2 && PointsInSplitRange(points.data(), 0, count);
                    ASSERT_EQ(inRange, wantInRange) << sample << " count " << count << " place "
                                                    << place << " path " << static_cast<int>(path);
                }
            }
        }
    }
}

// The points' range told one at a time.
TEST(PointsInSplitRange, TellsWhetherEveryPointIsZeroOrWithinTheRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double point;
        bool inRange;
    } cases[] = {
        {0.0, true},
        {-0.0, true},
        {0x1p-60, true},
        {-0x1p60, true},
        {std::nextafter(0x1p-60, 0.0), false},
        {std::nextafter(0x1p60, inf), false},
        {0x1p-149, false},
        {-inf, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        const double y[] = {1.0, c.point, -3.5};
        EXPECT_EQ(PointsInSplitRange(y, 0, 3), c.inRange) << c.point;
        EXPECT_TRUE(PointsInSplitRange(y, 2, 3)) << c.point;
    }
}

// Runs trials of weights and twenty control points drawn by weight() and point().
template <typename Weight, typename Point>
void ExpectScalarSumsOn(std::mt19937& random, int trials, Weight weight, Point point) {
    for (int trial = 0; trial < trials; ++trial) {
        SegmentWeights weights;
        for (auto& row : weights.b) {
            for (float& w : row) w = weight();
        }
        std::vector<double> y(20);
        for (double& v : y) v = point();
        const std::size_t first = 1 + random() % 5;
        const std::size_t last = first + random() % 12;
        ExpectScalarSums(weights, y, first, last, trial);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Weights and control points of any size and sign, zeros of both signs among them, and
// products too small or too large for a float.
TEST(SplineSegments, EveryPathGivesTheScalarSums) {
    std::mt19937 random(17);
    const auto any = [&random] {
        switch (random() % 8) {
            case 0:
                return 0.0f;
            case 1:
                return -0.0f;
            case 2:
                return static_cast<float>(random() % 256);
            default: {
                const float mantissa =
                    static_cast<float>(static_cast<int>(random() % 2000001) - 1000000);
                const int exponent = random() % 4 == 0 ? static_cast<int>(random() % 220) - 160
                                                       : static_cast<int>(random() % 80) - 60;
                return static_cast<float>(std::ldexp(mantissa, exponent));
            }
        }
    };
    ExpectScalarSumsOn(random, 1000, any, any);
}

// Weights and points of few significand bits, whose running sums often fall exactly halfway
// between two floats (to be rounded to the even one) or cancel, and the largest significands
// at the top of their range.
TEST(SplineSegments, SumsHalfwayBetweenFloatsAsTheScalarSums) {
    std::mt19937 random(29);
    const auto draw = [&random](int lowest, int highest) {
        return [&random, lowest, highest] {
            const float sign = random() % 2 == 0 ? 1.0f : -1.0f;
            switch (random() % 8) {
                case 0:
                    return 0.0f * sign;
                case 1:
                    return std::ldexp(sign, random() % 2 == 0 ? lowest : highest);
                case 2: {  // a 24-bit significand at the top of the range
                    const float mantissa = static_cast<float>((1 << 23) + random() % (1 << 23));
                    return std::ldexp(sign * mantissa, highest - 24);
                }
                default: {
                    const int bits = 1 + static_cast<int>(random() % 24);
                    const float mantissa =
                        static_cast<float>((1u << (bits - 1)) + random() % (1u << (bits - 1)));
                    const int span = highest - lowest - bits + 1;
                    const int exponent =
                        lowest + static_cast<int>(random() % (span > 0 ? span : 1));
                    return std::ldexp(sign * mantissa, exponent);
                }
            }
        };
    };
    ExpectScalarSumsOn(random, 3000, draw(-13, 4), draw(-60, 100));
    // The spline's own range: weights below 1 and points of a few bits around 0 .. 255.
    ExpectScalarSumsOn(random, 3000, draw(-13, 0), draw(-8, 8));
}

// Weights and control points at the ends of the range where the roundings between the terms
// are splits of the leading bits (weights 0 or 2^-20 to 2^20, points 0 or 2^-60 to 2^60: the
// smallest sums are the smallest normal floats), and just beyond it, where they are
// conversions.
TEST(SplineSegments, SumsAtTheEndsOfTheSplitRangeAsTheScalarSums) {
    std::mt19937 random(41);
    const auto near = [&random](int lowest, int highest) {
        return [&random, lowest, highest] {
            const float sign = random() % 2 == 0 ? 1.0f : -1.0f;
            const int end = random() % 2 == 0 ? lowest : highest;
            const int beyond = random() % 8 == 0 ? (end == lowest ? -1 : 1) : 0;
            switch (random() % 4) {
                case 0:
                    return 0.0f;
                case 1:  // the end itself, or a power of two beyond it
                    return std::ldexp(sign, end + beyond);
                case 2: {  // just inside the end: a full significand next to it
                    const float mantissa = static_cast<float>((1 << 23) + random() % 64);
                    return end == lowest
                               ? std::ldexp(sign * mantissa, lowest - 23 + beyond)
                               : std::ldexp(sign * (2.0f * (1 << 23) - mantissa + (1 << 23)),
                                            highest - 24 + beyond);
                }
                default: {
                    const float mantissa = static_cast<float>(1 + random() % (1 << 24));
                    return std::ldexp(
                        sign * mantissa,
                        lowest + static_cast<int>(random() % (highest - lowest)) - 24);
                }
            }
        };
    };
    ExpectScalarSumsOn(random, 3000, near(-20, 20), near(-60, 60));
}

// Sums at the top of a binade, where the grid of the products that round the sums to float
// doubles: the first point a float just below the sum, the second term the rest of it, a
// whole number of the sum's 2^-47 units (halfway between two floats, one unit either side of
// halfway, or anywhere), mostly within the binade's top 2^-27, at exponents that keep every
// point in the range of the split. Every odd segment's second value is such a sum.
TEST(SplineSegments, SumsAtTheTopOfABinadeAsTheScalarSums) {
    std::mt19937 random(47);
    SegmentWeights weights{};
    for (int j = 0; j < kSplineSteps; ++j) {
        weights.b[0][j] = 1.0f;
        weights.b[1][j] = 0x1p-20f;
    }
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<double> y(20);
        for (std::size_t i = 0; i + 1 < y.size(); i += 2) {
            const int exponent = static_cast<int>(random() % 84) - 33;
            // The sum 2^(e + 1) - below x 2^(e - 47), its float below and the rest in units.
            const std::uint64_t below = random() % 4 == 0 ? random() % (std::uint64_t{1} << 26)
                                                          : random() % (std::uint64_t{1} << 20);
            const std::uint64_t sum = (std::uint64_t{1} << 48) - below;
            const std::uint64_t onGrid = sum >> 24 << 24;
            std::uint64_t rest = sum - onGrid;
            if (trial % 4 == 1) rest = std::uint64_t{1} << 23;
            if (trial % 4 == 2) rest = (std::uint64_t{1} << 23) + (random() % 2 == 0 ? 1 : -1);
            const double sign = random() % 2 == 0 ? 1.0 : -1.0;
            y[i] = sign * std::ldexp(static_cast<double>(onGrid), exponent - 47);
            y[i + 1] = sign * std::ldexp(static_cast<double>(rest), exponent - 27);
        }
        ExpectScalarSums(weights, y, 1, 18, trial);
        if (HasFatalFailure()) return;
    }
}

// The smallest sums: the second term takes back the first one's product but for a few units
// of the point's last place, which leaves the first rounding's error and those units, far
// below both products: a normal float for weights and points at the low ends of the
// split's range, below them (points down to 2^-60 lower) often a number that a subnormal
// float only holds rounded.
TEST(SplineSegments, SumsThatCancelToTheSmallestFloatsAsTheScalarSums) {
    std::mt19937 random(43);
    for (int trial = 0; trial < 2000; ++trial) {
        const int below = trial % 2 == 0 ? 0 : static_cast<int>(random() % 61);
        SegmentWeights weights{};
        for (int j = 0; j < kSplineSteps; ++j) {
            weights.b[0][j] = std::ldexp(static_cast<float>((1 << 23) + random() % (1 << 23)), -43);
            weights.b[1][j] = weights.b[0][j];
            weights.b[2][j] = random() % 2 == 0 ? 0.0f : 0x1p-20f;
        }
        // Segment i's first two points are y[i - 1] and y[i]: m and -(m + k units) for odd i.
        std::vector<double> y(20);
        for (std::size_t i = 0; i + 1 < y.size(); i += 2) {
            const float mantissa = static_cast<float>((1 << 23) + random() % (1 << 23));
            y[i] = std::ldexp(mantissa, -60 - 23 - below);
            y[i + 1] =
                -std::ldexp(mantissa + static_cast<float>(1 + random() % 7), -60 - 23 - below);
        }
        ExpectScalarSums(weights, y, 1, 16, trial);
        if (HasFatalFailure()) return;
    }
}

// The end segments' sums, whose extrapolated points 2 y[0] - y[1] need not be floats: the
// scalar sums of the points as they are, for points that are floats, doubles far from any
// float, extrapolations of float samples, zeros of both signs and sums that cancel.
TEST(SplineEndSegment, GivesTheScalarSumsOfPointsThatNeedNotBeFloats) {
    std::mt19937 random(53);
    const auto sample = [&random] {
        return static_cast<double>(static_cast<float>(random() % 25600) / 100.0f);
    };
    for (int trial = 0; trial < 2000; ++trial) {
        SegmentWeights weights{};
        for (auto& row : weights.b) {
            for (float& w : row) w = static_cast<float>(random() % 1000001) / 1000000.0f;
        }
        double points[4];
        for (int i = 0; i < 4; ++i) {
            switch (random() % 5) {
                case 0:
                    points[i] = sample();
                    break;
                case 1:
                    points[i] = 2.0 * sample() - sample();
                    break;
                case 2:
                    points[i] = std::ldexp(static_cast<double>(random()),
                                           static_cast<int>(random() % 40) - 60);
                    break;
                case 3:
                    points[i] = random() % 2 == 0 ? 0.0 : -0.0;
                    break;
                default:
                    points[i] = i == 0 ? sample() : 0x1p-30 - points[i - 1];
                    break;
            }
        }
        float out[kSplineSteps];
        SplineEndSegment(points, Widened(weights), out);
        for (int j = 0; j < kSplineSteps; ++j) {
            float want = 0.0f;
            for (int m = 0; m < 4; ++m) {
                want = static_cast<float>(want + static_cast<double>(weights.b[m][j]) * points[m]);
            }
            ASSERT_EQ(std::memcmp(&out[j], &want, sizeof want), 0)
                << "trial " << trial << " j " << j;
        }
    }
}

}  // namespace
}  // namespace kesvar
