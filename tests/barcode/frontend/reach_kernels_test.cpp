// The threshold walks and the element reach on every vector path against the walks written
// out one sample at a time, on short waves of a few values (NaN among them).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "barcode/element_widths.h"
#include "barcode/reach_kernels.h"
#include "barcode/vector_path.h"

namespace kesvar {
namespace {

int WalkedReach(const FineWave& wave, int position, int neighbour, int step) {
    const int size = static_cast<int>(wave.size());
    if (position < 0 || position >= size || neighbour < 0 || neighbour >= size) return 0;
    const double start = wave[static_cast<std::size_t>(position)];
    const double threshold = 0.3 * std::fabs(start - wave[static_cast<std::size_t>(neighbour)]);
    int steps = 0;
    for (int x = position + step; x >= 0 && x < size; x += step) {
        ++steps;
        if (std::fabs(wave[static_cast<std::size_t>(x)] - start) > threshold) break;
    }
    return steps;
}

TEST(ElementReach, EveryPathGivesTheWalkedReach) {
    const double values[] = {0.0, 10.0, 3.0, 7.0, -0.0, std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 random(23);
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        ForceVectorPath(path);
        for (int trial = 0; trial < 400; ++trial) {
            FineWave wave(static_cast<std::size_t>(trial % 23));
            const std::size_t kinds = trial % 4 == 0 ? 6 : 4;
            for (std::size_t k = 0; k < wave.size(); ++k) wave[k] = values[random() % kinds];
            const int size = static_cast<int>(wave.size());
            for (int position = -1; position <= size; ++position) {
                const int neighbour = static_cast<int>(random() % (wave.size() + 1));
                for (const int step : {1, -1}) {
                    ASSERT_EQ(ElementReach(wave, position, neighbour, step),
                              WalkedReach(wave, position, neighbour, step))
                        << "path " << static_cast<int>(path) << " position " << position << " step "
                        << step << ": " << testing::PrintToString(wave);
                }
            }
        }
    }
    ForceVectorPath(VectorPath::Avx2);
}

// Both kinds of walk end, forwards and backwards between every pair of bounds.
TEST(ThresholdWalks, EveryPathStopsWhereTheScalarWalkStops) {
    const double values[] = {0.0, 10.0, 3.0, -0.0, std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 random(31);
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        for (const WalkEnd end : {WalkEnd::Beyond, WalkEnd::NotWithin}) {
            const auto ends = [end](float v) {
                const double distance = std::fabs(static_cast<double>(v) - 2.0);
                return end == WalkEnd::Beyond ? distance > 2.0 : !(distance <= 2.0);
            };
            for (int trial = 0; trial < 300; ++trial) {
                // Every other wave mostly within the threshold (0, 3, -0), so that long walks
                // cross the groups that are compared at once.
                std::vector<float> w(static_cast<std::size_t>(trial % 41));
                for (float& v : w) {
                    const std::size_t kinds = trial % 3 == 0 ? 5 : 3;
                    const std::size_t pick = random() % kinds;
                    v = static_cast<float>(
                        trial % 2 == 0 && pick == 1 && random() % 8 != 0 ? 3.0 : values[pick]);
                }
                for (std::size_t first = 0; first <= w.size(); ++first) {
                    for (std::size_t last = first; last <= w.size(); ++last) {
                        std::size_t forward = last;
                        for (std::size_t x = first; x < last && forward == last; ++x) {
                            if (ends(w[x])) forward = x;
                        }
                        std::size_t backward = last;
                        for (std::size_t x = last; x > first && backward == last; --x) {
                            if (ends(w[x - 1])) backward = x - 1;
                        }
                        ASSERT_EQ(WalkForward(path, end, w.data(), first, last, 2.0, 2.0), forward)
                            << "path " << static_cast<int>(path) << " "
                            << testing::PrintToString(w);
                        ASSERT_EQ(WalkBackward(path, end, w.data(), first, last, 2.0, 2.0),
                                  backward)
                            << "path " << static_cast<int>(path) << " "
                            << testing::PrintToString(w);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kesvar
