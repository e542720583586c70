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

// Random waves from fixed seeds run on each vector path up to the best one available, and plain
// loops written here give the expected answers. WalkedReach is the reference for ElementReach and
// MeasureElementWidths, which take no path argument, so ForceVectorPath has to come before those
// calls. The kernels WalkForward, WalkBackward and WalkBothWays get their path as an argument and
// are checked against loops built on EndsWalk, over waves from WalkWave. What all paths must agree
// on is mostly at the edges: a difference equal to the threshold, NaN samples, empty ranges and
// walks that find no end.
int WalkedReach(const FineWave& wave, int position, int neighbour, int step) {
    const int size = static_cast<int>(wave.size());
    // A position or neighbour outside the wave gives reach 0 before any sample is read; this also
    // covers the empty wave.
    if (position < 0 || position >= size || neighbour < 0 || neighbour >= size) return 0;
    const double start = wave[static_cast<std::size_t>(position)];
    const double threshold = 0.3 * std::fabs(start - wave[static_cast<std::size_t>(neighbour)]);
    int steps = 0;
    // The step is counted before the sample is tested, so the sample that ends the walk is
    // included. Without such a sample the count runs to the wave's end: from index 1 of 4 samples,
    // going right, it is 2.
    for (int x = position + step; x >= 0 && x < size; x += step) {
        ++steps;
        // Comparisons with NaN are false, so a NaN sample is walked over, and a NaN at the
        // position or the neighbour makes the walk run to the wave's end.
        if (std::fabs(wave[static_cast<std::size_t>(x)] - start) > threshold) break;
    }
    return steps;
}

TEST(ElementReach, EveryPathGivesTheWalkedReach) {
    // The values put differences exactly on the threshold: a swing from 0 to 10 gives 3, and 3
    // differs from 0 by just that, as 7 does from 10, so neither ends the walk. -0.0 and NaN stand
    // last so that a smaller modulus leaves them out.
    const double values[] = {0.0, 10.0, 3.0, 7.0, -0.0, std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 random(23);
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        // Paths are compared by their numeric values, so this relies on the enumerators rising
        // from the plain path to the widest.
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        ForceVectorPath(path);
        for (int trial = 0; trial < 400; ++trial) {
            FineWave wave(static_cast<std::size_t>(trial % 23));
            const std::size_t kinds = trial % 4 == 0 ? 6 : 4;
            for (std::size_t k = 0; k < wave.size(); ++k) wave[k] = values[random() % kinds];
            const int size = static_cast<int>(wave.size());
            for (int position = -1; position <= size; ++position) {
                // The range includes wave.size() itself, an index just outside, and keeps the
                // modulus at 1 or more when the wave is empty.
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

// The widths of every element from the reaches walked one sample at a time, for lists that
// hold positions outside the wave.
TEST(MeasureElementWidths, EveryPathGivesTheWidthsOfTheWalkedReaches) {
    const double values[] = {0.0, 10.0, 3.0, 7.0, -0.0, std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 random(29);
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        ForceVectorPath(path);
        for (int trial = 0; trial < 300; ++trial) {
            FineWave wave(static_cast<std::size_t>(trial % 37));
            const std::size_t kinds = trial % 4 == 0 ? 6 : 4;
            for (std::size_t k = 0; k < wave.size(); ++k) wave[k] = values[random() % kinds];
            const int size = static_cast<int>(wave.size());
            std::vector<int> positions(2 + static_cast<std::size_t>(trial % 9));
            // Gives -1 up to wave.size(), so both sides just outside the wave occur. The positions
            // are neither sorted nor distinct: a neighbour sets the threshold but does not bound
            // the walk.
            for (int& p : positions) p = static_cast<int>(random() % (wave.size() + 2)) - 1;
            std::vector<int> expected(positions.size());
            for (std::size_t i = 0; i < positions.size(); ++i) {
                const int right = i + 1 < positions.size()
                                      ? WalkedReach(wave, positions[i], positions[i + 1], 1)
                                      : 0;
                const int left = i > 0 ? WalkedReach(wave, positions[i], positions[i - 1], -1) : 0;
                // An end element doubles its one inner reach, and the last adds 2 more. With
                // reaches of 0, as for a position outside the wave, the first width is 0 and the
                // last is 2.
                expected[i] = i == 0                      ? 2 * right
                              : i + 1 < positions.size() ? left + right
                                                         : 2 * left + 2;
            }
            // No width can be negative, so an element left unwritten would show up as -7.
            std::vector<int> widths(positions.size(), -7);
            MeasureElementWidths(wave, positions, widths);
            ASSERT_EQ(widths, expected) << "path " << static_cast<int>(path) << " size " << size
                                        << " positions " << testing::PrintToString(positions)
                                        << ": " << testing::PrintToString(wave);
        }
    }
    ForceVectorPath(VectorPath::Avx2);
}

// A short wave of the values 0, 10, 3, -0 and NaN for walks from level 2.0 with threshold
// 2.0: every other wave mostly within the threshold (0, 3, -0), so that long walks cross the
// groups that are compared at once.
std::vector<float> WalkWave(int trial, std::mt19937& random) {
    const double values[] = {0.0, 10.0, 3.0, -0.0, std::numeric_limits<double>::quiet_NaN()};
    std::vector<float> w(static_cast<std::size_t>(trial % 41));
    for (float& v : w) {
        const std::size_t kinds = trial % 3 == 0 ? 5 : 3;
        const std::size_t pick = random() % kinds;
        // In even trials seven of eight picks of 10 become 3, which leaves about one sample in 24
        // at 10 when three kinds are in use. The extra random number is drawn for those picks
        // alone, so changing this condition shifts all later waves.
        v = static_cast<float>(trial % 2 == 0 && pick == 1 && random() % 8 != 0 ? 3.0
                                                                               : values[pick]);
    }
    return w;
}

// Whether a sample ends a walk from level 2.0 with threshold 2.0, one sample at a time.
bool EndsWalk(WalkEnd end, float v) {
    const double distance = std::fabs(static_cast<double>(v) - 2.0);
    // The two kinds differ for NaN alone: it does not end a Beyond walk but ends a NotWithin walk.
    // A distance of exactly 2, from 0 or -0, ends neither.
    return end == WalkEnd::Beyond ? distance > 2.0 : !(distance <= 2.0);
}

std::size_t ScalarForward(WalkEnd end, const std::vector<float>& w, std::size_t first,
                          std::size_t last) {
    for (std::size_t x = first; x < last; ++x) {
        if (EndsWalk(end, w[x])) return x;
    }
    return last;
}

// Tests last - 1 down to first and returns last, not first, when nothing ends the walk, so a hit
// on first stays distinct from no hit. Indexing with x - 1 keeps the unsigned counter from
// wrapping when first is 0.
std::size_t ScalarBackward(WalkEnd end, const std::vector<float>& w, std::size_t first,
                           std::size_t last) {
    for (std::size_t x = last; x > first; --x) {
        if (EndsWalk(end, w[x - 1])) return x - 1;
    }
    return last;
}

// Both walks from every sample, between every first bound and the wave's end or the sample
// after the one walked from.
TEST(ThresholdWalks, BothWaysOnEveryPathStopWhereTheScalarWalksStop) {
    std::mt19937 random(37);
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        for (const WalkEnd end : {WalkEnd::Beyond, WalkEnd::NotWithin}) {
            for (int trial = 0; trial < 300; ++trial) {
                const std::vector<float> w = WalkWave(trial, random);
                for (std::size_t first = 0; first < w.size(); ++first) {
                    for (std::size_t at = first; at < w.size(); ++at) {
                        // With at + 1 as the bound the upper range is empty, and the walk above
                        // must return at + 1 without a hit.
                        for (const std::size_t last : {at + 1, w.size()}) {
                            const WalkEnds ends =
                                WalkBothWays(path, end, w.data(), first, at, last, 2.0, 2.0);
                            // The sample at `at` belongs to neither range, and the level is passed
                            // as 2.0 rather than taken from it. A lower walk without a hit returns
                            // `at`.
                            ASSERT_EQ(ends.below, ScalarBackward(end, w, first, at))
                                << "path " << static_cast<int>(path) << " at " << at << " "
                                << testing::PrintToString(w);
                            ASSERT_EQ(ends.above, ScalarForward(end, w, at + 1, last))
                                << "path " << static_cast<int>(path) << " at " << at << " "
                                << testing::PrintToString(w);
                        }
                    }
                }
            }
        }
    }
}

// Both kinds of walk end, forwards and backwards between every pair of bounds.
TEST(ThresholdWalks, EveryPathStopsWhereTheScalarWalkStops) {
    std::mt19937 random(31);
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        for (const WalkEnd end : {WalkEnd::Beyond, WalkEnd::NotWithin}) {
            const auto ends = [end](float v) { return EndsWalk(end, v); };
            for (int trial = 0; trial < 300; ++trial) {
                const std::vector<float> w = WalkWave(trial, random);
                // Bounds run up to w.size() inclusive, so empty ranges are covered, even on an
                // empty wave; both walks must then return last.
                for (std::size_t first = 0; first <= w.size(); ++first) {
                    for (std::size_t last = first; last <= w.size(); ++last) {
                        std::size_t forward = last;
                        // The loop stops once forward has moved off last, which keeps the first
                        // hit. For {0, 3, 10, 3} over 0 to 4 both directions give 2; over 0 to 2
                        // neither finds an end and both give last, again 2.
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
