// The readers' own rounding: to the nearest whole number, halves away from zero, the values a
// unit in the last place beside a half on their own side (where a rounding by adding a half
// goes wrong), and none outside the range asked for. The widest of a character's widths. The
// readers against their plain forms where a window is turned away by its start character.
#include "barcode/robust/symbol_readers.h"
#include "barcode/robust/width_classes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <array>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "barcode/robust/edge_readings.h"
#include "kesvar_emulator/barcode.h"
#include "plain_symbol_readers.h"

namespace kesvar::robust {
namespace {

TEST(RoundedWithin, RoundsHalvesAwayFromZeroInsideTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto below = [inf](double x) { return std::nextafter(x, -inf); };
    const auto above = [inf](double x) { return std::nextafter(x, inf); };
    struct Case {
        double x;
        int lo, hi;
        int want;  // lo - 1: outside the range
    };
    const Case cases[] = {
        {2.5, 2, 7, 3},        {below(2.5), 2, 7, 2}, {3.5, 2, 7, 4},        {below(3.5), 2, 7, 3},
        {6.5, 2, 7, 7},        {7.0, 2, 7, 7},        {below(7.5), 2, 7, 7}, {7.5, 2, 7, 1},
        {1.5, 2, 7, 2},        {below(1.5), 2, 7, 1}, {4.0, 2, 7, 4},        {0.5, 0, 2, 1},
        {below(0.5), 0, 2, 0}, {-0.0, 0, 2, 0},       {0.0, 0, 2, 0},        {above(-0.5), 0, 2, 0},
        {-0.5, 0, 2, -1},      {-1.0, 0, 2, -1},      {1.5, 0, 2, 2},        {below(2.5), 0, 2, 2},
        {2.5, 0, 2, -1},       {3.0, 0, 2, -1},       {1e300, 0, 2, -1},     {-inf, 0, 2, -1},
        {inf, 2, 7, 1},        {nan, 2, 7, 1},        {nan, 0, 2, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundedWithin(c.x, c.lo, c.hi), c.want) << c.x << " in " << c.lo << ".." << c.hi;
    }
}

// The check of a whole count against the rounding it stands for, at every end of the ranges,
// a step either side of them, and on a fine grid from -1.5 to 3.5.
TEST(RoundsTo, IsTheRoundingToThatCount) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> xs = {nan, inf, -inf, -0.0, 0.49999999999999994};
    for (const double end : {-1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0}) {
        xs.insert(xs.end(), {end, std::nextafter(end, -inf), std::nextafter(end, inf)});
    }
    for (int k = -1500; k <= 3500; ++k) xs.push_back(k / 1000.0);
    for (const double x : xs) {
        for (int count = 0; count <= 2; ++count) {
            EXPECT_EQ(RoundsTo(x, count), RoundedWithin(x, 0, 2) == count) << x << " " << count;
        }
    }
}

// The widest by their mean where it tells them, against the searches: widths of few values (so
// that many are equal, to each other and to their mean), spread widths, and some that are no
// finite number.
template <std::size_t N>
void ExpectWidestAsSearched(std::size_t wideCount, std::mt19937_64& random) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::array<double, 4> odd = {nan, inf, -inf, -0.0};
    for (int round = 0; round < 20000; ++round) {
        std::array<double, N> widths{};
        for (double& w : widths) {
            const unsigned pick = static_cast<unsigned>(random() % 64);
            w = round % 2 == 0 ? static_cast<double>(pick % 4)
                               : static_cast<double>(pick) / 7 + static_cast<double>(random() % 3);
            if (pick == 0 && round % 5 == 0) w = odd[random() % odd.size()];
        }
        EXPECT_EQ(WidestMask(widths, wideCount), WidestBySearch(widths, wideCount))
            << N << " " << round;
    }
}

TEST(WidestMask, MarksWhatTheSearchesMark) {
    std::mt19937_64 random(39);
    ExpectWidestAsSearched<9>(3, random);
    ExpectWidestAsSearched<5>(2, random);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A width that is no number, first, is the one the first search keeps.
    const std::array<double, 5> first = {nan, 1, 1, 3, 3};
    EXPECT_EQ(WidestMask(first, 2), 0b01001u);
    const std::array<double, 5> equal = {2, 2, 2, 2, 2};
    EXPECT_EQ(WidestMask(equal, 2), 0b00011u);
    const std::array<double, 9> character = {1, 3, 1, 1, 3, 1, 3, 1, 1};
    EXPECT_EQ(WidestMask(character, 3), 0b001010010u);
}

// The median by sorting the few values above zero, against the plain selection, to the bit:
// sets of 1 to 20 values (the sorted ones and those past them) drawn from a few levels, so that
// many are equal, and sets with zeros of either sign, negative values and infinities, which take
// the selection.
TEST(Median, IsThePlainSelection) {
    std::mt19937 random(39);
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const std::array<double, 6> positive = {0.5, 1.0, 1.25, 3.0, 1e-310, kInfinity};
    const std::array<double, 4> others = {0.0, -0.0, -1.0, -kInfinity};
    std::uniform_int_distribution<std::size_t> pick(0, positive.size() - 1);
    std::uniform_int_distribution<std::size_t> pickOther(0, others.size() - 1);
    std::uniform_int_distribution<int> chance(0, 9);
    const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
    for (int set = 0; set < 4000; ++set) {
        const std::size_t n = 1 + static_cast<std::size_t>(set) % 20;
        const bool mixed = set % 3 == 0;
        std::vector<double> values;
        for (std::size_t k = 0; k < n; ++k) {
            values.push_back(mixed && chance(random) == 0 ? others[pickOther(random)]
                                                          : positive[pick(random)]);
        }
        EXPECT_EQ(bits(Median(values)), bits(reference::plain_symbols::Median(values)))
            << "set " << set;
    }
}

// A symbol's runs between quiet zones of 15 modules, 4 samples a module, every bar wider by ink
// (every space narrower), the element `tied` (its index from the first bar; none where past the
// end) as wide as element `to`, and element `grown` wider by 2 x `by` modules with both its
// neighbours narrower by `by` (its edges moved out, as a blur moves them). With a lead, a bar of
// one module and another quiet zone come first, so that the symbol is no list's first window.
struct Change {
    std::size_t tied, to;
    std::size_t grown;
    double by;
};
ScanRuns SymbolRuns(const std::vector<double>& modules, double ink, const Change& change,
                    bool lead) {
    constexpr double kSamplesPerModule = 4;
    ScanRuns runs;
    runs.widths.push_back(15 * kSamplesPerModule);
    if (lead) runs.widths.insert(runs.widths.end(), {kSamplesPerModule, 15 * kSamplesPerModule});
    for (std::size_t j = 0; j < modules.size(); ++j) {
        double width = modules[j == change.tied ? change.to : j];
        if (j == change.grown) width += 2 * change.by;
        if (j + 1 == change.grown || j == change.grown + 1) width -= change.by;
        runs.widths.push_back((width + (j % 2 == 0 ? ink : -ink)) * kSamplesPerModule);
    }
    runs.widths.push_back(15 * kSamplesPerModule);
    return runs;
}

// Code 39 turns a window away unless the start's wide bars are wider than the two bars before
// them, Code 128 unless it opens with Start C, Interleaved 2 of 5 unless its start lies below
// the first digit pair's wide means and fits the classes of the pair that it knows, each
// before the quiet zones: the readings stay those of the plain readers in both directions,
// with the start's elements tied to others, widened to about the most their class allows,
// with ink spread and without, the symbol in the first window and in a later one, and the
// symbol read where it should be.
TEST(SymbolReaders, StartsTurnAwayWhatThePlainReadersRefuse) {
    struct Case {
        emu::Symbology symbology;
        const char* content;
        double ink;  // in modules
        Change change;
        bool reads;  // forward, as the plain readers read it
    };
    constexpr std::size_t kNone = 1000;
    const Case cases[] = {
        {emu::Symbology::Code39, "KV7", 0, {kNone, 0, kNone, 0}, true},
        {emu::Symbology::Code39, "KV7", 0.3, {kNone, 0, kNone, 0}, true},
        {emu::Symbology::Code39, "KV7", -0.3, {kNone, 0, kNone, 0}, true},
        // The first wide bar as wide as the first bar, and the other way round.
        {emu::Symbology::Code39, "KV7", 0, {4, 0, kNone, 0}, false},
        {emu::Symbology::Code39, "KV7", 0.3, {0, 4, kNone, 0}, false},
        {emu::Symbology::Code39, "KV7", 0, {6, 2, kNone, 0}, false},
        {emu::Symbology::Code39, "KV7", 0, {2, 6, kNone, 0}, false},
        {emu::Symbology::Code128, "123456", 0, {kNone, 0, kNone, 0}, true},
        {emu::Symbology::Code128, "123456", 0.3, {kNone, 0, kNone, 0}, true},
        {emu::Symbology::Code128, "123456", 0, {0, 1, kNone, 0}, false},
        {emu::Symbology::Interleaved2of5, "123456", 0, {kNone, 0, kNone, 0}, true},
        {emu::Symbology::Interleaved2of5, "123456", 0.3, {kNone, 0, kNone, 0}, true},
        // A wide start bar, a wide start space.
        {emu::Symbology::Interleaved2of5, "123456", 0, {2, 4, kNone, 0}, false},
        {emu::Symbology::Interleaved2of5, "123456", 0, {3, 7, kNone, 0}, false},
        // The second start bar, then the second start space, widened to 0.4 of the way to the
        // wide mean (the narrow class takes 0.45), then to 0.5.
        {emu::Symbology::Interleaved2of5, "123456", 0.3, {kNone, 0, 2, 0.4}, true},
        {emu::Symbology::Interleaved2of5, "123456", 0, {kNone, 0, 2, 0.5}, false},
        {emu::Symbology::Interleaved2of5, "123456", -0.3, {kNone, 0, 3, 0.4}, true},
        {emu::Symbology::Interleaved2of5, "123456", 0, {kNone, 0, 3, 0.5}, false},
        // The first pair's spaces, then its bars, in no clean classes: read from the sums.
        {emu::Symbology::Interleaved2of5, "123456", 0.5, {kNone, 0, 7, -0.5}, true},
        {emu::Symbology::Interleaved2of5, "123456", 0.4, {kNone, 0, 6, 0.5}, true},
    };
    for (const Case& c : cases) {
        const emu::BarcodeElements symbol = emu::Encode(c.symbology, c.content);
        ASSERT_FALSE(symbol.widths.empty()) << symbol.error;
        const int type = static_cast<int>(c.symbology);
        const int length = static_cast<int>(std::string(c.content).size());
        for (const bool lead : {false, true}) {
            const ScanRuns forward = SymbolRuns(symbol.widths, c.ink, c.change, lead);
            ScanRuns backward;
            forward.Reverse(backward);
            const ScanRuns& reversed = backward;
            for (const ScanRuns* runs : {&forward, &reversed}) {
                RunTexts got;
                RunTexts want;
                ReadRuns(*runs, type, length, got, kCode128Strict);
                reference::plain_symbols::ReadRuns(*runs, type, length, want, kCode128Strict);
                EXPECT_EQ(got, want) << c.content << " " << c.ink << " " << c.change.tied << " "
                                     << c.change.grown << " " << c.change.by << " " << lead
                                     << " " << (runs == &forward ? "forward" : "reversed");
            }
            RunTexts texts;
            ReadRuns(forward, type, length, texts, kCode128Strict);
            EXPECT_EQ(texts.size(), c.reads ? 1u : 0u) << c.content << " " << c.ink << " "
                                                       << c.change.tied << " " << c.change.grown
                                                       << " " << c.change.by << " " << lead;
        }
    }
}

}  // namespace
}  // namespace kesvar::robust
