// The spline's vector kernels: the steps they table per binade, and their sums against the
// scalar formula on every path the processor runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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
    for (const VectorPath path : {VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        for (int trial = 0; trial < 1000; ++trial) {
            SegmentWeights weights;
            for (auto& row : weights.b) {
                for (float& w : row) w = any();
            }
            std::vector<double> y(20);
            for (double& v : y) v = any();
            const std::size_t first = 1 + random() % 5;
            const std::size_t last = first + random() % 12;
            // The segments written, with a guard value before and after them.
            std::vector<float> out((y.size() + 2) * kSplineSteps, 7.5f);
            SplineSegments(path, y.data(), first, last, weights, out.data());
            for (std::size_t k = 0; k < out.size(); ++k) {
                const std::size_t i = k / kSplineSteps;
                const float want =
                    i >= first && i < last
                        ? ScalarSum(y.data(), i, weights, static_cast<int>(k % kSplineSteps))
                        : 7.5f;
                ASSERT_EQ(std::memcmp(&out[k], &want, sizeof want), 0)
                    << "path " << static_cast<int>(path) << " trial " << trial << " k " << k;
            }
        }
    }
}

}  // namespace
}  // namespace kesvar
