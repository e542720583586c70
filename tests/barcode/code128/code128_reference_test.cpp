// ReadCode128 against a reference written in the test as the reading is described: six
// literally nested loops per character, an insertion sort for the search order and symbol
// values from the emulator's encoder. Element centres of random symbols, jittered so that the
// candidate search has to reach past the nearest integers, must read the same in both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "barcode/code128/code128_reader.h"
#include "code128_fixture.h"
#include "kesvar_emulator/barcode.h"

namespace kesvar {
namespace {

// Compares ReadCode128 with a slow, plain second reading of the same centres. Reference turns the
// distances between neighbouring centres into pair widths, each the sum of two adjacent elements
// in modules, and gives every pair width three candidate integers. Read then goes through start,
// stop, data and check in that order, and Search settles each data or check character, starting
// from the last width of the one before. The tests feed both readers the same centres and expect
// equal outcomes and equal pattern lists, on failed readings too.
struct Reading {
    Code128Outcome outcome = Code128Outcome::TooFewCentres;
    PatternList patterns;
};

class Reference {
public:
    Reference() {
        // Values 103 to 105, the start characters, are included, so the data search accepts them
        // as well. The stop pattern is left out: it has seven elements, and Search builds six.
        for (int value = 0; value <= 105; ++value) {
            values[std::string(emu::Code128Pattern(value))] = value;
        }
    }

    // The outcome is set before each step to the failure of that step, so an early return reports
    // where the reading ended. Patterns found up to then stay in the result.
    Reading Read(const TurnList& t, int pairCount, bool reverse) const {
        Reading reading;
        const int n = static_cast<int>(t.size());
        // Start C, FNC1, the digit pairs and the check have 6 elements each and the stop 7, so 6 *
        // (pairCount + 3) + 7. This is the only use of pairCount; the number of characters read
        // follows from n.
        if (n < 6 * pairCount + 25) return reading;
        const int K = (n - 7) / 6 + 1;
        // K characters with a stop of 13 modules are 11 * K + 2 modules wide. From centre to
        // centre, half of the two-module bar at either end drops out, which leaves 11 * K.
        const double module = (t[n - 1] - t[0]) / (11.0 * K);
        const int c = n - 1;
        std::vector<std::array<int, 3>> cand(c);
        std::vector<double> dist(c);
        for (int k = 0; k < c; ++k) {
            // Two neighbouring centres lie half the sum of their widths apart, hence the factor 2.
            // In reverse, k counts the gaps from the far end, so the pair widths come out in
            // printed order.
            const double x = reverse ? 2 * (t[n - 1 - k] - t[n - 2 - k]) / module
                                     : 2 * (t[k + 1] - t[k]) / module;
            const int C = static_cast<int>(std::floor(x));
            const double f = x - C;
            // Candidates go from nearest to farthest: 3.2 gives 3, 4, 2 with distance 0.2, and 3.6
            // gives 4, 3, 5 with distance 0.4. An exact half goes to the larger integer.
            if (f < 0.5) {
                cand[k] = {C, C + 1, C - 1};
                dist[k] = f;
            } else {
                cand[k] = {C + 1, C, C + 2};
                dist[k] = C + 1 - x;
            }
        }
        const auto admits = [&](int k, int v) {
            return cand[k][0] == v || cand[k][1] == v || cand[k][2] == v;
        };
        // Sums of neighbouring widths: Start C 211232 gives 3 2 3 5 5, and the stop 2331112 gives
        // 5 6 4 2 2 3. Any of the three candidates may supply them.
        const int start[5] = {3, 2, 3, 5, 5};
        const int stop[6] = {5, 6, 4, 2, 2, 3};
        reading.outcome = Code128Outcome::NoStart;
        for (int i = 0; i < 5; ++i) {
            if (!admits(i, start[i])) return reading;
        }
        reading.outcome = Code128Outcome::NoStop;
        for (int i = 0; i < 6; ++i) {
            if (!admits(c - 6 + i, stop[i])) return reading;
        }
        reading.outcome = Code128Outcome::NoData;
        // The order comes from the first data character and serves all of them; only the check
        // character gets its own.
        const std::array<int, 6> dataOrder = Order(dist, 5);
        // Pair width 5 joins the last bar of Start C, two modules wide, to the first bar of the
        // next character. Hence L starts at 2.
        int b = 5;
        int L = 2;
        // K counts the start, check and stop characters too, so K - 3 are data, FNC1 among them.
        for (int character = 0; character < K - 3; ++character) {
            const std::string p = Search(
                cand, b, dataOrder, L, [&](const std::string& s) { return values.count(s) != 0; });
            if (p.empty()) return reading;
            reading.patterns.push_back(p);
            b += 6;
            L = p[5] - '0';
        }
        reading.outcome = Code128Outcome::NoCheck;
        const std::string check =
            Search(cand, c - 13, Order(dist, c - 13), L,
                   [&](const std::string& s) { return Checks(reading.patterns, s); });
        if (check.empty()) return reading;
        reading.patterns.push_back(check);
        reading.outcome = Code128Outcome::Read;
        return reading;
    }

private:
    static std::array<int, 6> Order(const std::vector<double>& dist, int b) {
        std::array<int, 6> o{0, 1, 2, 3, 4, 5};
        for (int i = 1; i < 6; ++i) {
            // The strict comparison keeps equal distances in position order.
            for (int j = i; j > 0 && dist[b + o[j]] < dist[b + o[j - 1]]; --j) {
                std::swap(o[j], o[j - 1]);
            }
        }
        return o;
    }

    template <typename Test>
    static std::string Search(const std::vector<std::array<int, 3>>& cand, int b,
                              const std::array<int, 6>& o, int L, const Test& test) {
        int r[6];
        // The loops nest in the order o, so the position with the largest distance is innermost
        // and changes first. The first combination tried is the nearest integer everywhere, and
        // the first that passes wins.
        for (r[o[0]] = 0; r[o[0]] < 3; ++r[o[0]]) {
            for (r[o[1]] = 0; r[o[1]] < 3; ++r[o[1]]) {
                for (r[o[2]] = 0; r[o[2]] < 3; ++r[o[2]]) {
                    for (r[o[3]] = 0; r[o[3]] < 3; ++r[o[3]]) {
                        for (r[o[4]] = 0; r[o[4]] < 3; ++r[o[4]]) {
                            for (r[o[5]] = 0; r[o[5]] < 3; ++r[o[5]]) {
                                int w[6];
                                // Each width is its pair width less the width before it: after L =
                                // 2, the pair widths 4 3 3 4 4 4 give 2 1 2 2 2 2, which add up to
                                // 11.
                                w[0] = cand[b][r[0]] - L;
                                bool ok = w[0] >= 1 && w[0] <= 4;
                                for (int i = 0; ok && i < 5; ++i) {
                                    w[i + 1] = cand[b + i + 1][r[i + 1]] - w[i];
                                    ok = w[i + 1] >= 1 && w[i + 1] <= 4;
                                }
                                if (!ok || w[0] + w[1] + w[2] + w[3] + w[4] + w[5] != 11) continue;
                                std::string s;
                                for (const int width : w) s += std::to_string(width);
                                if (test(s)) return s;
                            }
                        }
                    }
                }
            }
        }
        return {};
    }

    bool Checks(const PatternList& data, const std::string& check) const {
        int sum = 105;
        for (std::size_t i = 0; i < data.size(); ++i) {
            // at() finds each data pattern, because the data search let through only keys of
            // values. For 586376 the sum is 105 + 102 + 2 * 58 + 3 * 63 + 4 * 76 = 816, and 816
            // mod 103 = 95.
            sum += static_cast<int>(i + 1) * values.at(data[i]);
        }
        const auto found = values.find(check);
        return found != values.end() && sum % 103 == found->second;
    }

    std::map<std::string, int> values;
};

TEST(ReadCode128Reference, JitteredCentresReadAsTheReferenceReadsThem) {
    const Reference reference;
    const SymbolTable table = test::Code128PatternSymbols();
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int outcomes[6] = {};
    for (int round = 0; round < 3000; ++round) {
        std::string digits;
        const int length = 2 * (1 + static_cast<int>(random() % 6));
        for (int i = 0; i < length; ++i) digits.push_back(static_cast<char>('0' + random() % 10));
        std::vector<double> widths = emu::EncodeCode128(digits).widths;
        const bool stopFirst = random() % 2 == 1;
        if (stopFirst) std::reverse(widths.begin(), widths.end());
        const double samplesPerModule = 20.0 + 40.0 * unit(random);
        const double jitter = (0.05 + 0.3 * unit(random)) * samplesPerModule;
        TurnList turns = test::ElementCentres(widths, samplesPerModule);
        // Each centre moves by at most 0.35 modules, so a gap changes by up to 0.7 and a pair
        // width by about 1.4. Gaps of at least one module keep the centres in ascending order.
        for (double& centre : turns) centre += jitter * (2.0 * unit(random) - 1.0);
        // Now and then a reading in the wrong direction, or a pairCount that asks for less.
        const bool reverse = random() % 8 == 0 ? !stopFirst : stopFirst;
        const int pairCount = length / 2 - (random() % 8 == 0 ? 1 : 0);
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << digits);

        const Reading expected = reference.Read(turns, pairCount, reverse);
        PatternList patterns;
        std::vector<bool> flags;
        const Code128Outcome outcome = ReadCode128(turns, patterns, table, pairCount, reverse,
                                                   [&](bool flag) { flags.push_back(flag); });
        ASSERT_EQ(outcome, expected.outcome);
        // Compared after failures as well: the data characters found before the failing step must
        // agree.
        ASSERT_EQ(patterns, expected.patterns);
        // The callback must come exactly once per reading, with true only for Read.
        ASSERT_THAT(flags, ::testing::ElementsAre(outcome == Code128Outcome::Read));
        ++outcomes[static_cast<int>(outcome)];
    }
    // The rounds reach every step of the reading, a good share of them through the search.
    for (const auto step : {Code128Outcome::NoStart, Code128Outcome::NoStop, Code128Outcome::NoData,
                            Code128Outcome::NoCheck, Code128Outcome::Read}) {
        // Without enough rounds per outcome, the agreement above could rest on a few easy steps.
        EXPECT_GT(outcomes[static_cast<int>(step)], 20) << static_cast<int>(step);
    }
}

// A symbol scanned stop end first can pass every step of the forward reading, which the
// recognition then takes: 586376 (Start C, FNC1, 58, 63, 76, check 95, stop) read forward
// from its exact centres gives the data 23 67 75 64 and the check 22.
TEST(ReadCode128Reference, AStopFirstScanThatTheForwardReadingTakes) {
    std::vector<double> widths = emu::EncodeCode128("586376").widths;
    std::reverse(widths.begin(), widths.end());
    const TurnList turns = test::ElementCentres(widths, 40.0);
    const Reading expected = Reference().Read(turns, 3, false);
    ASSERT_EQ(expected.outcome, Code128Outcome::Read);
    PatternList patterns;
    EXPECT_EQ(ReadCode128(turns, patterns, test::Code128PatternSymbols(), 3, false, {}),
              Code128Outcome::Read);
    EXPECT_EQ(patterns, expected.patterns);
    // Spelled out, so that the two readers cannot merely agree on some other reading.
    EXPECT_THAT(patterns, ::testing::ElementsAre("312131", "141122", "241211", "111422", "223112"));
}

}  // namespace
}  // namespace kesvar
