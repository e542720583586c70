// The thinning of turning-point lists that Code 39 and Interleaved 2 of 5 share, on hand-made
// lists: the wave holds the value of entry i at index i, so every swing is the difference of
// two listed values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "barcode/thinning_kernels.h"
#include "barcode/turn_thinning.h"
#include "barcode/vector_path.h"

#include "plain_readers.h"
#include "turn_lists.h"

namespace kesvar::testing {
namespace {

using ::testing::ElementsAreArray;

TEST(ThinTurns, ALeanEnoughListOnlyLosesItsEnds) {
    // Limit 21. Entry 5 is a shallow valley (swing 5), left alone since no pass runs.
    FineWave wave = Alternating(21);
    wave[5] = 195.0;
    TurnList turns = Indices(21);
    ThinTurns(wave, turns, 21);
    EXPECT_THAT(turns, ElementsAreArray(Range(1, 19)));
}

TEST(ThinTurns, TheFirstPassRemovesSwingsUpToTheLargerOfTheSmallestAndThree) {
    // 23 entries for the limit 21, with dips below the peaks 2, 6 and 10 at the entries 3, 7
    // and 11 (each followed by the peak 200 again) of depths a, b and c. The first pass's
    // threshold is max(3, smallest depth); a dip of exactly the threshold goes, and the equal
    // peak behind it with it (a swing of 0 to the anchor).
    struct Case {
        double a, b, c;
        std::vector<double> left;
    };
    const Case cases[] = {
        {3.0, 3.0, 3.5, Range(1, 21, {3, 4, 7, 8})},     // threshold 3: equality removes
        {2.0, 3.0, 3.5, Range(1, 21, {3, 4, 7, 8})},     // threshold 3, not 2
        {12.0, 12.0, 12.5, Range(1, 21, {3, 4, 7, 8})},  // threshold 12
        {4.0, 5.0, 4.5, Range(1, 21, {3, 4})},           // threshold 4; 21 entries: done
    };
    for (const Case& c : cases) {
        FineWave wave = Alternating(23);
        wave[3] = 200.0 - c.a;
        wave[7] = 200.0 - c.b;
        wave[11] = 200.0 - c.c;
        TurnList turns = Indices(23);
        ThinTurns(wave, turns, 21);
        EXPECT_THAT(turns, ElementsAreArray(c.left)) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(ThinTurns, APassStopsShortAfterRemovalsAndEachNextOneHasAFloorOneHigher) {
    // 27 entries, limit 21: dips of 2 at entry 3, 4 at 7, 5 at 11, 5.5 at 15 and 2 at
    // 25, each followed by the peak 200 again.
    // Pass 1, threshold 3: removes 3 and 4; its step counter then ends at the pair (23, 24),
    // so the dip at 25 is not reached: 25 entries.
    // Pass 2, threshold max(4, 2) = 4: removes 7 and 8, again ends at (23, 24): 23 entries.
    // Pass 3, threshold max(5, 2) = 5: removes 11 and 12 (exactly 5), keeps 15 and 16 (5.5),
    // ends at (23, 24): 21 entries. Then the ends go. (Passes over the whole list would
    // remove 25 and 26 in the first pass, a threshold without the floor would stay at 2.)
    FineWave wave = Alternating(27);
    wave[3] = 198.0;
    wave[7] = 196.0;
    wave[11] = 195.0;
    wave[15] = 194.5;
    wave[25] = 198.0;
    TurnList turns = Indices(27);
    ThinTurns(wave, turns, 21);
    EXPECT_THAT(turns, ElementsAreArray(Range(1, 25, {3, 4, 7, 8, 11, 12})));
}

TEST(ThinTurns, ANegativeLimitOrATinyListOnlyLosesTheEnds) {
    // A negative limit, compared as an unsigned count: no pass runs (a signed comparison would
    // never end). The dip at entry 3 stays.
    FineWave wave = Alternating(9);
    wave[3] = 199.0;
    TurnList turns = Indices(9);
    ThinTurns(wave, turns, -9);
    EXPECT_THAT(turns, ElementsAreArray(Range(1, 7)));
    // Lists without two ends to drop.
    TurnList one{0.0};
    ThinTurns(wave, one, 21);
    EXPECT_TRUE(one.empty());
    TurnList none;
    ThinTurns(wave, none, 21);
    EXPECT_TRUE(none.empty());
}

// Lists with an entry that indexes no sample (negative, a fraction just below zero, past the
// end, NaN) and waves with a NaN value are thinned as the entry-by-entry passes thin them.
// (Such entries and values keep their neighbours: the limits leave room for them, as a list of
// nothing else would be thinned for ever.)
TEST(ThinTurns, OddEntriesAndValuesAsThePlainPasses) {
    std::mt19937 random(32);
    const double odd[] = {-0.5, -1.0, -3.0, std::nan(""), 1e9, 40.5};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = 2 + random() % 40;
        FineWave wave(size);
        for (std::size_t i = 0; i < size; ++i) wave[i] = static_cast<double>(random() % 24);
        if (round % 3 == 0) wave[random() % size] = std::nan("");
        TurnList turns;
        for (std::size_t i = 0; i < size; ++i) {
            if (random() % 3 != 0) turns.push_back(static_cast<double>(i));
        }
        if (round % 2 == 0 && !turns.empty()) {
            turns[random() % turns.size()] = odd[static_cast<std::size_t>(round / 2) % 6];
        }
        const auto limit = static_cast<std::int64_t>(6 + random() % 12);
        TurnList want = turns;
        reference::readers::ThinTurns(wave, want, limit);
        ThinTurns(wave, turns, limit);
        ASSERT_EQ(turns.size(), want.size()) << round;
        ASSERT_TRUE(turns.empty() ||
                    std::memcmp(turns.data(), want.data(), turns.size() * sizeof(double)) == 0)
            << round;
    }
}

// The runs of kept entries on every path against the scalar steps: values of 0, 2, 5 and NaN
// with threshold 2, so that swings of exactly the threshold end runs and NaN swings neither
// end them nor count as the smallest; long stretches of 0 and 5 make runs that cross the
// groups compared at once. Threshold -infinity ends no run: the smallest swing of them all.
TEST(SwingRunEnd, EveryPathEndsWhereTheScalarStepsEnd) {
    std::mt19937 random(41);
    const double picks[] = {0.0, 5.0, 2.0, std::nan("")};
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        for (int round = 0; round < 400; ++round) {
            const std::size_t n = 1 + random() % 30;
            std::vector<double> values(n);
            std::vector<double> entries(n);
            for (std::size_t k = 0; k < n; ++k) {
                entries[k] = static_cast<double>(k);
                // Mostly alternating 0 and 5 (swings of 5), now and then a 2 or a NaN.
                const std::size_t pick = random() % 8 == 0 ? 2 + random() % 2 : k % 2;
                values[k] = picks[pick];
            }
            const double start = round % 2 == 0 ? 255.0 : 4.0;
            const double threshold =
                round % 3 == 0 ? -std::numeric_limits<double>::infinity() : 2.0;
            for (std::size_t first = 1; first <= n; ++first) {
                for (const std::size_t last : {first, n, (first + n + 1) / 2}) {
                    double want = start;
                    std::size_t end = last;
                    for (std::size_t k = first; k < last; ++k) {
                        const double swing = std::fabs(values[k - 1] - values[k]);
                        if (swing <= threshold) {
                            end = k;
                            break;
                        }
                        if (swing < want) want = swing;
                    }
                    const std::string where = "path " + std::to_string(static_cast<int>(path)) +
                                              " round " + std::to_string(round);
                    double smallest = start;
                    ASSERT_EQ(SwingRunEnd(path, values.data(), first, last, threshold, smallest),
                              end)
                        << where;
                    ASSERT_EQ(smallest, want) << where;
                }
            }
        }
    }
}

// A pass on every path against the pass written out one comparison at a time: values of 0, 1,
// 3, 4, 9 and NaN with thresholds 0 to 4, so that passes remove single entries, stretches
// (the anchor held over several removals) and none, and runs of kept entries between removals
// are short and long (packed a vector at a time and lane by lane).
TEST(ThinningPassOnValues, EveryPathKeepsWhatTheComparisonsKeep) {
    std::mt19937 random(7);
    const double picks[] = {0.0, 9.0, 4.0, 3.0, 1.0, std::nan("")};
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        for (int round = 0; round < 3000; ++round) {
            const std::size_t n = 1 + random() % 40;
            const std::size_t rare = 2 + round % 5;  // one value in rare is not 0 or 9
            std::vector<double> values(n);
            std::vector<double> entries(n);
            for (std::size_t k = 0; k < n; ++k) {
                entries[k] = static_cast<double>(3 * k);
                values[k] = picks[random() % rare == 0 ? 2 + random() % 4 : k % 2];
            }
            const double threshold = static_cast<double>(round % 5);
            // The pass one comparison at a time.
            std::vector<double> wantValues{values[0]};
            std::vector<double> wantEntries{entries[0]};
            double wantSmallest = 255.0;
            std::size_t next = 1;
            std::size_t removed = 0;
            for (; next + removed < n; ++next) {
                const double swing = std::fabs(wantValues.back() - values[next]);
                if (swing <= threshold) {
                    ++removed;
                    continue;
                }
                if (swing < wantSmallest) wantSmallest = swing;
                wantValues.push_back(values[next]);
                wantEntries.push_back(entries[next]);
            }
            const std::size_t wantReached = wantValues.size() - 1;
            for (; removed > 0 && next < n; ++next) {
                wantValues.push_back(values[next]);
                wantEntries.push_back(entries[next]);
            }
            if (removed == 0) {
                wantValues = values;
                wantEntries = entries;
            }
            double smallest = 255.0;
            std::size_t reached = 0;
            const std::size_t left = ThinningPassOnValues(path, values.data(), entries.data(), n,
                                                          threshold, smallest, reached);
            const std::string where = "path " + std::to_string(static_cast<int>(path)) + " round " +
                                      std::to_string(round);
            ASSERT_EQ(left, wantValues.size()) << where;
            values.resize(left);
            entries.resize(left);
            ASSERT_EQ(std::memcmp(values.data(), wantValues.data(), left * sizeof(double)), 0)
                << where;
            ASSERT_EQ(entries, wantEntries) << where;
            ASSERT_EQ(smallest, wantSmallest) << where;
            ASSERT_EQ(reached, wantReached) << where;
        }
    }
}

// The entries' values on every path against the plain lookup: entries inside the wave (whole,
// halves, its first and last index), just past it, negative ones, fractions in (-1, 0) (which
// fail the lookup wherever they are), -0, NaN and huge ones; lists of every length up to 13,
// so that the vector steps and the scalar rest meet each kind.
TEST(EntryValues, EveryPathReadsThePlainValues) {
    std::mt19937 random(11);
    FineWave wave(50);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = 0.25 * static_cast<double>(i) - 3.0;
    wave[7] = std::nan("");
    const double odd[] = {0.0,  49.0, 49.5,  50.0, 50.5,         -1.0, -2.5,
                          -0.0, 1e12, -1e12, 3.5,  std::nan(""), -0.5, -0.001};
    for (const VectorPath path : {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2}) {
        if (static_cast<int>(path) > static_cast<int>(BestVectorPath())) continue;
        for (int round = 0; round < 2000; ++round) {
            const std::size_t n = random() % 14;
            std::vector<double> entries(n);
            for (double& entry : entries) {
                entry = random() % 3 == 0 ? odd[random() % 14]
                                          : static_cast<double>(random() % 100) * 0.5;
            }
            if (round % 4 != 0) {  // mostly without a fraction, so the values are compared
                for (double& entry : entries) {
                    if (entry > -1.0 && entry < 0.0) entry = -1.0;
                }
            }
            bool wantRead = true;
            std::vector<double> want(n);
            for (std::size_t i = 0; i < n; ++i) {
                const double entry = entries[i];
                if (entry > -1.0 && entry < 0.0) wantRead = false;
                want[i] = entry >= 0.0 && entry < 50.0 ? wave[static_cast<std::size_t>(entry)]
                                                       : std::numeric_limits<double>::quiet_NaN();
            }
            std::vector<double> values(n, 1.0);
            const bool read =
                EntryValues(path, wave.data(), wave.size(), entries.data(), n, values.data());
            const std::string where = "path " + std::to_string(static_cast<int>(path)) + " round " +
                                      std::to_string(round);
            ASSERT_EQ(read, wantRead) << where;
            if (!read) continue;
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(std::isnan(want[i]) ? std::isnan(values[i]) : values[i] == want[i])
                    << where << " entry " << entries[i];
            }
        }
    }
}

}  // namespace
}  // namespace kesvar::testing
