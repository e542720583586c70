// The turning points of several searches found together and the runs between them: every
// search's points are those the plain walk finds on its own, where a wider search takes its
// points from a narrower one and where it must walk again (bumps that take a point back, swings
// between the two hysteresis), and the runs those of the plain scans of every span.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "barcode/robust/scan_runs.h"
#include "barcode/vector_path.h"
#include "plain_edge_readings.h"

namespace kesvar {
namespace {

// A scan of small whole levels: long runs of paper and bar with steps of every size between,
// bumps on both sides of the middle and stretches of equal samples, so that narrow and wide
// hysteresis part ways often.
RawWave RandomScan(std::mt19937& random) {
    std::uniform_int_distribution<int> length(2, 80);
    std::uniform_int_distribution<int> step(-40, 40);
    std::uniform_int_distribution<int> flat(0, 3);
    RawWave raw;
    double value = 200;
    const int size = length(random);
    for (int i = 0; i < size; ++i) {
        if (flat(random) != 0) value = std::clamp(value + step(random), 0.0, 255.0);
        raw.push_back(value);
    }
    return raw;
}

// Scans where a wider search must not take the narrower one's points: one that ends on a dip
// too shallow for the widest hysteresis but past the middle, one with a bump inside a bar that
// takes a point back, and one with a sample that is not a number.
const RawWave kCraftedScans[] = {
    {200, 200, 200, 120, 0, 0, 0, 80, 200, 200, 200, 200, 170, 150, 150},
    {200, 200, 200, 0, 0, 30, 60, 30, 0, 0, 200, 200, 0, 0, 200, 200},
    {200, 200, 0, 0, 200, 200, std::nan(""), 200, 0, 0, 200, 200},
};

// The widths of two lists of runs to the bit, and where they start.
bool SameRuns(const robust::ScanRuns& got, const robust::ScanRuns& want) {
    if (got.firstDark != want.firstDark || got.Size() != want.Size()) return false;
    for (std::size_t k = 0; k < got.Size(); ++k) {
        if (std::bit_cast<std::uint64_t>(got.widths[k]) !=
            std::bit_cast<std::uint64_t>(want.widths[k])) {
            return false;
        }
    }
    return true;
}

// The turning points as the plain walk finds them for each search, and the runs between them
// at both levels as the plain scans of every span find them, on the path in use.
void ExpectThePlainTurnsAndRuns() {
    std::mt19937 random(32);
    const std::array<double, 6> hystereses = {0.02, 0.04, 0.08, 0.16, 0.3, 0.05};
    int shared = 0;
    constexpr int kScans = 20000;
    for (int scan = 0; scan < kScans; ++scan) {
        const RawWave raw = scan < static_cast<int>(std::size(kCraftedScans))
                                ? kCraftedScans[scan]
                                : RandomScan(random);
        const RawWave smooth = robust::SmoothSamples(raw);
        const robust::ScanLevels levels = reference::plain_edges::MeasureLevels(raw);
        std::array<std::vector<robust::Turn>, 2 * hystereses.size()> turns;
        std::vector<robust::TurnSearch> searches;
        for (std::size_t k = 0; k < turns.size(); ++k) {
            searches.push_back({k % 2 == 0 ? &raw : &smooth, hystereses[k / 2], &turns[k]});
        }
        std::array<std::size_t, turns.size()> takenFrom{};
        robust::FindTurnsTogether(searches, levels, takenFrom);
        for (std::size_t k = 0; k < turns.size(); ++k) {
            const RawWave& samples = *searches[k].samples;
            // The search named as the one that walked did walk, on the same samples, and found
            // the same points.
            const std::size_t walked = takenFrom[k];
            ASSERT_LT(walked, turns.size()) << "scan " << scan << ", search " << k;
            EXPECT_EQ(takenFrom[walked], walked) << "scan " << scan << ", search " << k;
            EXPECT_EQ(searches[walked].samples, searches[k].samples) << "scan " << scan;
            EXPECT_EQ(turns[walked], turns[k]) << "scan " << scan << ", search " << k;
            const auto want = reference::plain_edges::FindTurns(samples, levels, hystereses[k / 2]);
            ASSERT_EQ(turns[k], want) << "scan " << scan << ", search " << k;
            for (const bool localLevel : {false, true}) {
                robust::ScanRuns runs;
                robust::RunsBetween(samples, turns[k], levels, localLevel, runs);
                ASSERT_TRUE(SameRuns(
                    runs, reference::plain_edges::RunsBetween(samples, want, levels, localLevel)))
                    << "scan " << scan << ", search " << k << ", local level " << localLevel;
            }
        }
        shared += turns[0] == turns[2] ? 1 : 0;
    }
    // Both ways are taken: many scans share their points between hysteresis, many do not.
    EXPECT_GT(shared, kScans / 20);
    EXPECT_LT(shared, kScans - kScans / 20);
}

// The samples smoothed into a list kept from scan to scan, as SmoothSamples does for the edge
// readings: every sample that of the plain smoothing, to the bit, whether the list held a longer
// scan before or a shorter one (the ends included, down to no sample at all).
TEST(ScanRuns, SmoothingIntoAKeptListIsThePlainOne) {
    std::mt19937 random(7);
    RawWave kept;
    const std::vector<RawWave> scans = {
        RandomScan(random), {}, {5}, {5, 250}, {5, 250, std::nan(""), -0.0},
        RandomScan(random), {0, 255, 0, 255, 0}, RandomScan(random), {},
    };
    for (std::size_t scan = 0; scan < scans.size(); ++scan) {
        robust::SmoothSamples(scans[scan], kept);
        const RawWave want = reference::plain_edges::SmoothSamples(scans[scan]);
        ASSERT_EQ(kept.size(), want.size()) << "scan " << scan;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(kept[i]), std::bit_cast<std::uint64_t>(want[i]))
                << "scan " << scan << ", sample " << i;
        }
    }
}

// The scan's levels counted from the 8-bit samples are those of the sorted copy, to the bit:
// random scans of every length up to a few hundred samples, ties at the ranks, all samples
// equal, the extremes 0 and 255, and samples that are not whole 8-bit numbers (sorted instead),
// each where it is the lowest or the highest sample and so a level.
TEST(ScanRuns, LevelsAreThoseOfTheSortedSamples) {
    std::mt19937 random(11);
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    std::vector<RawWave> scans = {{0, 0}, {255, 255, 255}, {0, 255}, {255, 0, 255, 0},
                                  {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, {3, 200.5, 7}, {3, -0.0, 9},
                                  {0.5, 100, 200}, {1e-310, 100, 200}, {-1, 100, 200},
                                  {-kInfinity, 100, 200}, {10, 100, 254.5}, {10, 100, 255.5},
                                  {10, 100, 256}, {10, 100, 511}, {10, 100, 0x1p52},
                                  {10, 100, 0x1p52 + 255}, {10, 100, 0x1p53}, {10, 100, kInfinity}};
    for (int scan = 0; scan < 300; ++scan) {
        RawWave raw;
        for (int length = 0; length < 1 + scan; ++length) {
            const RawWave part = RandomScan(random);
            raw.insert(raw.end(), part.begin(), part.end());
        }
        scans.push_back(raw);
    }
    const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
    for (std::size_t scan = 0; scan < scans.size(); ++scan) {
        const robust::ScanLevels got = robust::MeasureLevels(scans[scan]);
        const robust::ScanLevels want = reference::plain_edges::MeasureLevels(scans[scan]);
        EXPECT_EQ(bits(got.low), bits(want.low)) << "scan " << scan;
        EXPECT_EQ(bits(got.high), bits(want.high)) << "scan " << scan;
        EXPECT_EQ(bits(got.noise), bits(want.noise)) << "scan " << scan;
    }
}

TEST(ScanRuns, TurnsAndRunsAreThePlainOnesOnEveryPath) {
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        SCOPED_TRACE(static_cast<int>(path));
        ForceVectorPath(path);
        ExpectThePlainTurnsAndRuns();
    }
    ForceVectorPath(BestVectorPath());
}

}  // namespace
}  // namespace kesvar
