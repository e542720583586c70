// Smoothing, trimming and the single-precision B-spline, against hand-worked values and a
// reference computation written here from the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "barcode/conditioning.h"
#include "barcode/vector_path.h"
#include "plain_chain.h"

namespace kesvar {
namespace {

TEST(SmoothWave, EachNewValueFeedsIntoTheNext) {
    RawWave wave{0, 10, 0, 10, 0};
    SmoothWave(wave);
    ASSERT_EQ(wave.size(), 5u);
    EXPECT_EQ(wave[0], 0.0);
    EXPECT_DOUBLE_EQ(wave[1], 6.0);
    EXPECT_DOUBLE_EQ(wave[2], 3.2);
    EXPECT_DOUBLE_EQ(wave[3], 6.64);
    EXPECT_EQ(wave[4], 0.0);
}

TEST(SmoothWave, RampsAndShortWavesStay) {
    for (const RawWave& input : {RawWave{10, 20, 30, 40}, RawWave{3, 200}, RawWave{7}, RawWave{}}) {
        RawWave wave = input;
        SmoothWave(wave);
        EXPECT_EQ(wave, input);
    }
}

// The smoothing as chains side by side must give the serial values bit for bit, in place and
// into another vector (one that held a longer wave), at every size where the number of chains
// or their shares change, also where a chain cannot catch up with the one before it (samples
// of wildly different sizes) and must be recomputed.
TEST(SmoothWave, EveryPathGivesTheSerialValues) {
    std::mt19937 random(11);
    std::vector<RawWave> waves;
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 700; ++size) sizes.push_back(size);
    for (const std::size_t size : {1000u, 1001u, 3001u}) sizes.push_back(size);
    for (const std::size_t size : sizes) {
        RawWave bytes(size);
        RawWave wild(size);
        RawWave steps(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<double>(random() % 256);
            wild[i] = i % 64 < 12 ? std::ldexp(1.0, 900 + static_cast<int>(random() % 100))
                                  : static_cast<double>(random() % 7);
            steps[i] = i / 9 % 2 == 0 ? 255.0 : 0.0;
        }
        waves.push_back(bytes);
        waves.push_back(wild);
        waves.push_back(steps);
    }
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        ForceVectorPath(path);
        RawWave into(5000, std::nan(""));
        for (const RawWave& input : waves) {
            RawWave expected = input;
            reference::SmoothWave(expected);
            RawWave wave = input;
            SmoothWave(wave);
            SmoothWave(input, into);
            for (const RawWave* smoothed : {&wave, &into}) {
                ASSERT_EQ(smoothed->size(), expected.size());
                ASSERT_TRUE(expected.empty() || std::memcmp(smoothed->data(), expected.data(),
                                                            expected.size() * sizeof(double)) == 0)
                    << "path " << static_cast<int>(path) << ", " << input.size() << " samples, "
                    << (smoothed == &wave ? "in place" : "into another vector");
            }
        }
    }
    ForceVectorPath(VectorPath::Avx2);
}

TEST(TrimFlatEnds, FlatLeadInCountsTheSamplesRemovedInFront) {
    EXPECT_EQ(FlatLeadIn({100, 101, 103, 150, 40, 52, 50, 48}), 2u);  // 103 stays first
    EXPECT_EQ(FlatLeadIn({100, 106, 100}), 0u);
    EXPECT_EQ(FlatLeadIn({100, 104, 95, 105}), 3u);  // all flat: only the last stays
    EXPECT_EQ(FlatLeadIn({}), 0u);
}

TEST(TrimFlatEnds, KeepsTheLastFlatSampleAtEachEnd) {
    struct Case {
        RawWave input;
        RawWave expected;
    };
    const Case cases[] = {
        {{100, 101, 103, 150, 40, 52, 50, 48}, {103, 150, 40, 52}},
        // The lead-out scan stops at the first sample without comparing it.
        {{100, 104, 200}, {104, 200}},
        {{100, 200, 201, 199}, {100, 200}},
        // Exactly 5.0 apart is still flat.
        {{50, 55, 80, 60, 65}, {55, 80, 60}},
        {{10, 90}, {10, 90}},
        // Everything flat with the first sample: only the last remains.
        {{100, 102, 99, 104}, {104}},
        {{10, 12}, {12}},
        {{7}, {7}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        RawWave wave = c.input;
        TrimFlatEnds(wave);
        EXPECT_EQ(wave, c.expected) << testing::PrintToString(c.input);
    }
}

TEST(FindSegment, FirstSampleAboveTOrTheLastSegment) {
    const float x[] = {0, 1, 2, 3};
    struct Case {
        int n;
        float t;
        int lower, upper;
    };
    const Case cases[] = {
        {4, 0.0f, 0, 1},
        {4, 0.5f, 0, 1},
        {4, 1.0f, 1, 2},
        {4, 1.99f, 1, 2},
        {4, 2.0f, 2, 3},
        {4, 2.5f, 2, 3},
        {4, 3.0f, 2, 3},
        {4, 7.0f, 2, 3},
        {4, -1.0f, 0, 1},
        {2, 0.0f, 0, 1},
        {2, 1.0f, 0, 1},
        {2, 5.0f, 0, 1},
        // No segment without two samples; never an index outside the arrays.
        {1, 0.0f, 0, 0},
        {0, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        int lower = -9;
        int upper = -9;
        FindSegment(c.n, x, c.t, lower, upper);
        EXPECT_EQ(lower, c.lower) << c.n << " " << c.t;
        EXPECT_EQ(upper, c.upper) << c.n << " " << c.t;
    }
}

float Spline(const std::vector<float>& y, float t) {
    std::vector<float> x(y.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
    float result = -1.0f;
    SplineValue(static_cast<int>(y.size()), x.data(), y.data(), t, result);
    return result;
}

TEST(SplineValue, HandWorkedValues) {
    const std::vector<float> y{6, 12, 30, 6};
    // At a sample: (P0 + 4 P1 + P2) / 6; at the ends the extrapolated points give the sample.
    EXPECT_FLOAT_EQ(Spline(y, 0.0f), 6.0f);   // P0 = 2 x 6 - 12 = 0
    EXPECT_FLOAT_EQ(Spline(y, 1.0f), 14.0f);  // (6 + 48 + 30) / 6
    EXPECT_FLOAT_EQ(Spline(y, 2.0f), 23.0f);  // (12 + 120 + 6) / 6
    EXPECT_FLOAT_EQ(Spline(y, 3.0f), 6.0f);   // u = 1 on (2, 3), P3 = 2 x 6 - 30
    // u = 1/2: weights 1/48, 23/48, 23/48, 1/48.
    EXPECT_FLOAT_EQ(Spline(y, 0.5f), 9.25f);    // (0 + 138 + 276 + 30) / 48
    EXPECT_FLOAT_EQ(Spline(y, 2.5f), 17.125f);  // (12 + 690 + 138 - 18) / 48
}

TEST(SplineValue, FewerThanTwoSamples) {
    EXPECT_EQ(Spline({42}, 0.0f), 42.0f);
    EXPECT_EQ(Spline({42}, 3.5f), 42.0f);
    EXPECT_EQ(Spline({}, 0.0f), 0.0f);
}

TEST(SplineValue, ProductsAreWiderThanTheRunningSum) {
    // At t = 0 on the samples 0, 60: float(1/6) = 11184811 / 2^26, so the sum is
    // float(-60 float(1/6)) + 60 float(1/6) = -10 + 10 + 20 / 2^26. Products rounded to float,
    // or a sum kept in double, would give 0.
    EXPECT_EQ(Spline({0, 60}, 0.0f), 5.0f / 16777216.0f);
}

// The spline written out from its definition: the segment as the whole part of t (held
// within the last segment), control points padded with the extrapolated ends.
enum class Rounding { Specified, ProductsInFloat, AllDouble };

float ReferenceSpline(const std::vector<float>& y, float t, Rounding rounding) {
    const int n = static_cast<int>(y.size());
    const int lower = t < 1.0f ? 0 : std::min(static_cast<int>(t), n - 2);
    const double u = static_cast<float>(t - static_cast<float>(lower));
    auto at = [&](int i) -> double {
        if (i < 0) return 2.0 * y[0] - y[1];
        if (i >= n) return 2.0 * y[n - 1] - y[n - 2];
        return y[i];
    };
    const double weights[4] = {(u * (u * (3 - u) - 3) + 1) / 6, (u * u * (3 * u - 6) + 4) / 6,
                               (u * (u * (3 - 3 * u) + 3) + 1) / 6, u * u * u / 6};
    double sum = 0;
    for (int j = 0; j < 4; ++j) {
        const double p = at(lower - 1 + j);
        switch (rounding) {
            case Rounding::Specified:
                sum = static_cast<float>(sum + static_cast<float>(weights[j]) * p);
                break;
            case Rounding::ProductsInFloat:
                sum = static_cast<float>(sum + static_cast<float>(static_cast<float>(weights[j]) *
                                                                  static_cast<float>(p)));
                break;
            case Rounding::AllDouble:
                sum += weights[j] * p;
                break;
        }
    }
    return static_cast<float>(sum);
}

std::vector<float> RandomSamples(std::mt19937& random, int n) {
    std::vector<float> y(static_cast<std::size_t>(n));
    for (float& v : y) v = static_cast<float>(random() % 256);
    return y;
}

TEST(SplineValue, MatchesTheReferenceAndOnlyWithTheSpecifiedRounding) {
    std::mt19937 random(20261223);
    int differFromFloatProducts = 0;
    int differFromDouble = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<float> y = RandomSamples(random, 2 + trial % 9);
        const float last = static_cast<float>(y.size() - 1);
        for (int k = 0; k <= 10 * static_cast<int>(last); ++k) {
            const float base = static_cast<float>(k / 10.0);
            // t at, just below and just above every step, sample positions included.
            for (const float t : {base, std::nextafter(base, -1.0f), std::nextafter(base, 99.0f)}) {
                if (t < 0.0f || t > last) continue;
                const float value = Spline(y, t);
                ASSERT_EQ(value, ReferenceSpline(y, t, Rounding::Specified))
                    << "trial " << trial << " t " << t;
                differFromFloatProducts +=
                    value != ReferenceSpline(y, t, Rounding::ProductsInFloat);
                differFromDouble += value != ReferenceSpline(y, t, Rounding::AllDouble);
            }
        }
    }
    // The inputs tell the specified rounding from its neighbours.
    EXPECT_GT(differFromFloatProducts, 0);
    EXPECT_GT(differFromDouble, 0);
}

TEST(InterpolateWave, TwoSamplesGiveAStraightLine) {
    FineWave fine{1, 2, 3};
    InterpolateWave(RawWave{0, 60}, fine, 10);
    ASSERT_EQ(fine.size(), 11u);
    for (int k = 0; k <= 10; ++k) EXPECT_NEAR(fine[k], 6.0 * k, 1e-4) << k;
    EXPECT_EQ(fine[0], 5.0 / 16777216.0);
}

TEST(InterpolateWave, ValuesAtTheSamplesAndTheEnds) {
    FineWave fine;
    InterpolateWave(RawWave{6, 12, 30, 6}, fine, 10);
    ASSERT_EQ(fine.size(), 31u);
    EXPECT_FLOAT_EQ(fine[0], 6.0f);
    EXPECT_FLOAT_EQ(fine[5], 9.25f);
    EXPECT_FLOAT_EQ(fine[10], 14.0f);
    EXPECT_FLOAT_EQ(fine[20], 23.0f);
    EXPECT_FLOAT_EQ(fine[30], 6.0f);
}

// The walk along the segments gives bit for bit what FindSegment and SplineValue give for
// every t = k / factor, sample positions and the last sample included.
TEST(InterpolateWave, EqualsSplineValueAtEveryStep) {
    std::mt19937 random(7);
    for (const int factor : {1, 2, 3, 7, 10, 16}) {
        for (int n = 2; n <= 40; n += 1 + n / 8) {
            const std::vector<float> y = RandomSamples(random, n);
            RawWave raw(y.begin(), y.end());
            for (double& v : raw) v += (random() % 1000) / 1000.0;  // smoothed values
            std::vector<float> x(raw.size());
            std::vector<float> yf(raw.size());
            for (int i = 0; i < n; ++i) {
                x[i] = static_cast<float>(i);
                yf[i] = static_cast<float>(raw[i]);
            }
            FineWave fine;
            InterpolateWave(raw, fine, factor);
            ASSERT_EQ(fine.size(), static_cast<std::size_t>(factor * (n - 1) + 1));
            for (int k = 0; k <= factor * (n - 1); ++k) {
                const float t = static_cast<float>(static_cast<double>(k) / factor);
                float expected = 0.0f;
                SplineValue(n, x.data(), yf.data(), t, expected);
                ASSERT_EQ(fine[k], static_cast<double>(expected))
                    << "factor " << factor << " n " << n << " k " << k;
            }
            EXPECT_EQ(fine.back(), static_cast<double>(Spline(yf, static_cast<float>(n - 1))));
        }
    }
}

// Long waves: t = k / factor rounds to float ever more coarsely past each power of two, so the
// distance from the segment start at one step changes from binade to binade; every value
// still equals the spline written out from its definition.
TEST(InterpolateWave, EqualsTheReferenceOnLongWavesAcrossPowersOfTwo) {
    std::mt19937 random(20261224);
    for (const int factor : {10, 7}) {
        for (const int n : {300, 2100, 10000}) {
            RawWave raw(static_cast<std::size_t>(n));
            for (double& v : raw) v = (random() % 256000) / 1000.0;
            std::vector<float> yf(raw.begin(), raw.end());
            FineWave fine;
            InterpolateWave(raw, fine, factor);
            ASSERT_EQ(fine.size(), static_cast<std::size_t>(factor * (n - 1) + 1));
            for (int k = 0; k <= factor * (n - 1); ++k) {
                const float t = static_cast<float>(static_cast<double>(k) / factor);
                ASSERT_EQ(fine[k], static_cast<double>(ReferenceSpline(yf, t, Rounding::Specified)))
                    << "factor " << factor << " n " << n << " k " << k;
            }
        }
    }
}

TEST(InterpolateWave, FewerThanTwoSamplesOrNoStepGiveNothing) {
    struct Case {
        RawWave raw;
        int factor;
    };
    const Case cases[] = {{{}, 10}, {{42}, 10}, {{1, 2, 3}, 0}, {{1, 2, 3}, -10}};
    for (const Case& c : cases) {
        FineWave fine{1, 2};
        InterpolateWave(c.raw, fine, c.factor);
        EXPECT_TRUE(fine.empty()) << c.raw.size() << " " << c.factor;
    }
}

}  // namespace
}  // namespace kesvar
