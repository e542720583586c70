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
            robust::ScanRuns both[2];
            robust::RunsBetween(samples, turns[k], levels, both[0], both[1]);
            for (const bool localLevel : {false, true}) {
                robust::ScanRuns runs;
                robust::RunsBetween(samples, turns[k], levels, localLevel, runs);
                const robust::ScanRuns plain =
                    reference::plain_edges::RunsBetween(samples, want, levels, localLevel);
                ASSERT_TRUE(SameRuns(runs, plain))
                    << "scan " << scan << ", search " << k << ", local level " << localLevel;
                ASSERT_TRUE(SameRuns(both[localLevel], plain))
                    << "both levels, scan " << scan << ", search " << k << ", local level "
                    << localLevel;
            }
        }
        shared += turns[0] == turns[2] ? 1 : 0;
    }
    // Both ways are taken: many scans share their points between hysteresis, many do not.
    EXPECT_GT(shared, kScans / 20);
    EXPECT_LT(shared, kScans - kScans / 20);
}

// The samples smoothed into a list kept from scan to scan, as SmoothSamples does for the edge
// readings: every sample that of the plain smoothing, to the bit, on every path, whether the
// list held a longer scan before or a shorter one (the ends included, down to no sample at all;
// scans of every length up to 80 samples, so that the vector steps end at every place).
TEST(ScanRuns, SmoothingIntoAKeptListIsThePlainOne) {
    std::mt19937 random(7);
    std::vector<RawWave> scans = {
        RandomScan(random), {}, {5}, {5, 250}, {5, 250, std::nan(""), -0.0},
        RandomScan(random), {0, 255, 0, 255, 0}, RandomScan(random), {},
        {1e308, 1e308, 1e308, -1e308, 0x1p-1074, 0x1p-1073, 3, 0x1p-1074, 7},
    };
    for (int scan = 0; scan < 100; ++scan) scans.push_back(RandomScan(random));
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        SCOPED_TRACE(static_cast<int>(path));
        ForceVectorPath(path);
        RawWave kept;
        for (std::size_t scan = 0; scan < scans.size(); ++scan) {
            robust::SmoothSamples(scans[scan], kept);
            const RawWave want = reference::plain_edges::SmoothSamples(scans[scan]);
            ASSERT_EQ(kept.size(), want.size()) << "scan " << scan;
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(kept[i]),
                          std::bit_cast<std::uint64_t>(want[i]))
                    << "scan " << scan << ", sample " << i;
            }
        }
    }
    ForceVectorPath(BestVectorPath());
}

// The scan's levels counted from the 8-bit samples are those of the sorted copy, to the bit, on
// every path: random scans of every length up to a few hundred samples, ties at the ranks, all
// samples equal, the extremes 0 and 255, and samples that are not whole 8-bit numbers (sorted
// instead), each where it is the lowest or the highest sample and so a level, and each at every
// place of a scan of 13 otherwise whole samples (inside the vector steps and after them).
void ExpectTheLevelsOfTheSortedSamples() {
    std::mt19937 random(11);
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    std::vector<RawWave> scans = {{0, 0}, {255, 255, 255}, {0, 255}, {255, 0, 255, 0},
                                  {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, {3, 200.5, 7}, {3, -0.0, 9},
                                  {0.5, 100, 200}, {1e-310, 100, 200}, {-1, 100, 200},
                                  {-kInfinity, 100, 200}, {10, 100, 254.5}, {10, 100, 255.5},
                                  {10, 100, 256}, {10, 100, 511}, {10, 100, 0x1p52},
                                  {10, 100, 0x1p52 + 255}, {10, 100, 0x1p53}, {10, 100, kInfinity}};
    for (const double odd : {200.5, -0.0, 0.5, 1e-310, -1.0, -kInfinity, 254.5, 255.5, 256.0,
                             0x1p52, 0x1p52 + 255, kInfinity}) {
        for (std::size_t at = 0; at < 13; ++at) {
            RawWave raw;
            for (std::size_t j = 0; j < 13; ++j) raw.push_back(j == at ? odd : 40.0 + 9 * j);
            scans.push_back(raw);
        }
    }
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

TEST(ScanRuns, LevelsAreThoseOfTheSortedSamples) {
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        SCOPED_TRACE(static_cast<int>(path));
        ForceVectorPath(path);
        ExpectTheLevelsOfTheSortedSamples();
    }
    ForceVectorPath(BestVectorPath());
}

// A wider search takes the points of a narrower one that took a point back on a dip inside a
// space, where the wider walk meets the dip as the narrower one did: a dip shallower than the
// wider swing, a deeper one that swings out by the wider swing by the sample ending its run or
// later in the run that goes on after it; and walks again where neither holds. Either way its
// points are those of the plain walk.
TEST(ScanRuns, WiderSearchTakesPointsAcrossDipsTakenBack) {
    struct Case {
        const char* what;
        RawWave raw;
        bool shared;
    };
    const Case cases[] = {
        {"shallow dip", {255, 255, 255, 230, 230, 255, 255, 0, 0, 255, 255}, true},
        {"deep dip, out at its end", {255, 255, 255, 200, 200, 255, 255, 0, 0, 255, 255}, true},
        {"deep dip, out later", {255, 255, 255, 200, 200, 215, 255, 255, 0, 0, 255, 255}, true},
        {"deep dip, never out", {255, 255, 255, 200, 200, 215, 215, 0, 0, 255, 255}, false},
        {"bump in the first run", {50, 50, 0, 0, 255, 255, 0, 0, 255, 255}, false},
    };
    for (const Case& c : cases) {
        const robust::ScanLevels levels = reference::plain_edges::MeasureLevels(c.raw);
        std::array<std::vector<robust::Turn>, 2> turns;
        const std::array<double, 2> hystereses = {0.05, 0.15};
        const std::array<robust::TurnSearch, 2> searches = {{{&c.raw, hystereses[0], &turns[0]},
                                                             {&c.raw, hystereses[1], &turns[1]}}};
        std::array<std::size_t, 2> takenFrom{};
        robust::FindTurnsTogether(searches, levels, takenFrom);
        EXPECT_EQ(takenFrom[1], c.shared ? 0u : 1u) << c.what;
        for (std::size_t k = 0; k < turns.size(); ++k) {
            EXPECT_EQ(turns[k], reference::plain_edges::FindTurns(c.raw, levels, hystereses[k]))
                << c.what << ", search " << k;
        }
        EXPECT_EQ(turns[0], turns[1]) << c.what;
    }
}

// A scan of count samples: paper at 200 with a bar of 0 over [barFrom, barTo), each edge a ramp
// of ramp samples (from the paper's side).
RawWave Ramps(std::size_t count, std::size_t barFrom, std::size_t barTo, std::size_t ramp) {
    RawWave raw(count, 200.0);
    for (std::size_t i = barFrom; i < barTo; ++i) raw[i] = 0.0;
    for (std::size_t r = 1; r <= ramp; ++r) {
        const double value = 200.0 * static_cast<double>(r) / static_cast<double>(ramp + 1);
        if (barFrom >= r) raw[barFrom - r] = value;
        if (barTo + r <= count) raw[barTo + r - 1] = value;
    }
    return raw;
}

// Given turning points (at the indices, the first a light one when firstLight) at the middle
// levels of the scan and the local ones, made a level at a time and both at once: the runs of
// every path are those of the plain scans, to the bit. The cases are hostile to windows of
// side bits: spans just below, at and above the width of one and of two, windows pushed against
// either end of the scan, scans shorter than one window and than two, crossings at the first
// and the last sample, plateaus at the level, several crossings in a span, NaN samples and
// turning points, -0.0 beside 0.0 at a level of zero, no point, one and two.
TEST(ScanRuns, RunsOfHostileSpansAreThePlainOnesOnEveryPath) {
    struct Case {
        RawWave raw;
        std::vector<std::size_t> turns;
        robust::ScanLevels levels;
    };
    const double nan = std::nan("");
    const robust::ScanLevels paper{0, 200, 0};
    std::vector<Case> cases = {
        {Ramps(60, 20, 40, 3), {5, 30, 50}, paper},
        {Ramps(60, 20, 40, 7), {4, 20, 39, 55}, paper},   // edges of 16 samples
        {Ramps(60, 20, 40, 7), {5, 20, 39, 54}, paper},   // of 15
        {Ramps(60, 20, 40, 7), {3, 20, 39, 56}, paper},   // of 17
        {Ramps(90, 40, 80, 12), {1, 60, 89}, paper},      // far wider than a window
        {Ramps(80, 30, 50, 12), {0, 31, 79}, paper},      // as wide as two windows less one
        {Ramps(80, 30, 50, 12), {8, 40, 72}, paper},      // as two windows
        {Ramps(50, 20, 30, 8), {2, 25, 49}, paper},       // two windows against the end
        {Ramps(32, 12, 22, 8), {0, 17, 31}, paper},       // a scan as long as two windows
        {Ramps(31, 12, 22, 8), {0, 17, 30}, paper},       // shorter than two
        {Ramps(40, 20, 33, 2), {14, 30, 39}, paper},      // windows against the scan's end
        {Ramps(40, 3, 20, 2), {0, 10, 25}, paper},        // against its start
        {{200, 0, 200, 0, 200}, {0, 1, 2, 3, 4}, paper},  // crossings at the first, last sample
        {{200, 100, 100, 100, 0, 100, 100, 200}, {0, 4, 7}, paper},  // plateaus at the level
        {{200, 150, 90, 110, 80, 120, 60, 0, 0, 0, 95, 105, 90, 200, 200, 200, 200},
         {0, 8, 13},
         paper},                                   // several crossings in a span
        {Ramps(16, 4, 11, 2), {0, 7, 15}, paper},  // a scan as long as a window
        {Ramps(15, 4, 10, 2), {0, 7, 14}, paper},  // shorter than one
        {Ramps(40, 10, 30, 4), {}, paper},         // none
        {Ramps(40, 10, 30, 4), {20}, paper},       // one turning point
        {Ramps(40, 10, 30, 4), {3, 20}, paper},    // two
        {{200, 180, nan, 120, 30, 0, 0, nan, 100, 200, 200, 200, 200, 200, 200, 200, 200, 200},
         {0, 5, 10},
         paper},  // NaN samples in the spans
        {{200, 150, 100, 0, 0, nan, 0, 90, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200},
         {0, 5, 9},
         paper},  // a NaN turning point
        {{100, 50, 0.0, -0.0, -50, -100, -0.0, 0.0, 100, 100, 100, 100, 100, 100, 100, 100, 100},
         {0, 5, 9},
         {-100, 100, 0}},  // -0.0 and 0.0 at a level of zero
    };
    // Ramps of every width, the turning points on every sample of the paper before the bar.
    for (std::size_t turn = 0; turn < 24; ++turn) {
        cases.push_back({Ramps(70, 24, 44, 1 + turn % 6), {turn, 34, 69 - turn}, paper});
    }
    robust::ScanRuns both[2];
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        ForceVectorPath(path);
        for (std::size_t c = 0; c < cases.size(); ++c) {
            std::vector<robust::Turn> turns;
            bool isMax = true;
            for (const std::size_t index : cases[c].turns) {
                turns.push_back({index, isMax});
                isMax = !isMax;
            }
            // Lists kept from case to case, holding the runs of a longer case before.
            robust::RunsBetween(cases[c].raw, turns, cases[c].levels, both[0], both[1]);
            for (const bool localLevel : {false, true}) {
                robust::ScanRuns runs;
                robust::RunsBetween(cases[c].raw, turns, cases[c].levels, localLevel, runs);
                const robust::ScanRuns want = reference::plain_edges::RunsBetween(
                    cases[c].raw, turns, cases[c].levels, localLevel);
                ASSERT_EQ(runs.Size(), turns.size()) << "case " << c;
                EXPECT_TRUE(SameRuns(runs, want)) << "path " << static_cast<int>(path) << ", case "
                                                  << c << ", local " << localLevel;
                EXPECT_TRUE(SameRuns(both[localLevel], want))
                    << "both levels, path " << static_cast<int>(path) << ", case " << c
                    << ", local " << localLevel;
            }
        }
    }
    ForceVectorPath(BestVectorPath());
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
