// The direction changes on every vector path against the plain walk, on waves made of a few
// values so that equal neighbours, plateaus at the group edges and values that do not compare
// all occur.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "barcode/turning_points.h"
#include "barcode/vector_path.h"
#include "plain_chain.h"

namespace kesvar {
namespace {

TEST(FindTurnPoints, EveryPathGivesThePlainWalksList) {
    const double values[] = {0.0,
                             1.0,
                             2.0,
                             -0.0,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
    std::mt19937 random(5);
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        ForceVectorPath(path);
        for (int trial = 0; trial < 3000; ++trial) {
            // Mostly the first three values; sometimes all six.
            const std::size_t kinds = trial % 3 == 0 ? 6 : 3;
            FineWave wave(static_cast<std::size_t>(trial % 41));
            for (std::size_t k = 0; k < wave.size(); ++k) wave[k] = values[random() % kinds];
            TurnList turns{-1};
            FindTurnPoints(wave, turns);
            ASSERT_EQ(turns, reference::FindTurnPoints(wave))
                << "path " << static_cast<int>(path) << ": " << testing::PrintToString(wave);
        }
    }
    ForceVectorPath(VectorPath::Avx2);
}

// Long runs in one direction, broken now and then by an equal neighbour, a NaN or a turn, at
// every offset within the groups the search compares at once.
TEST(FindTurnPoints, EveryPathGivesThePlainWalksListOnLongRuns) {
    std::mt19937 random(11);
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        ForceVectorPath(path);
        for (int trial = 0; trial < 2000; ++trial) {
            FineWave wave(static_cast<std::size_t>(trial % 157));
            double value = 0.0;
            double step = 1.0;
            for (std::size_t k = 0; k < wave.size(); ++k) {
                const unsigned event = random() % 40;
                if (event == 0) step = -step;
                value += event == 1 ? 0.0 : step;
                wave[k] = event == 2 ? std::numeric_limits<double>::quiet_NaN() : value;
            }
            TurnList turns;
            FindTurnPoints(wave, turns);
            ASSERT_EQ(turns, reference::FindTurnPoints(wave))
                << "path " << static_cast<int>(path) << ": " << testing::PrintToString(wave);
        }
    }
    ForceVectorPath(VectorPath::Avx2);
}

// Waves long enough for several hundred turns, with a turn at every pair up to one in a few
// dozen and now and then an equal neighbour: blocks with every number of turns, and lists
// longer than the walk gathers before appending them.
TEST(FindTurnPoints, EveryPathGivesThePlainWalksListOnDenseTurns) {
    std::mt19937 random(17);
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        ForceVectorPath(path);
        for (int trial = 0; trial < 60; ++trial) {
            FineWave wave(1500 + static_cast<std::size_t>(trial) * 7);
            const unsigned turnEvery = 1 + static_cast<unsigned>(trial % 12) * 3;
            double value = 100.0;
            double step = 1.0;
            for (std::size_t k = 0; k < wave.size(); ++k) {
                if (random() % turnEvery == 0) step = -step;
                value += random() % 16 == 0 ? 0.0 : step;
                wave[k] = value;
            }
            TurnList turns;
            FindTurnPoints(wave, turns);
            ASSERT_EQ(turns, reference::FindTurnPoints(wave))
                << "path " << static_cast<int>(path) << " trial " << trial;
        }
    }
    ForceVectorPath(VectorPath::Avx2);
}

}  // namespace
}  // namespace kesvar
