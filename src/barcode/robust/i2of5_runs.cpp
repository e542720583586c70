// Interleaved 2 of 5 from the runs: a start of four narrow elements, pairs of digits (the
// first in the five bars, the second in the five spaces, two of each five wide), a stop of a
// wide bar, a narrow space and a narrow bar. Bars and spaces are measured apart, each digit
// against its own narrow and wide means, so the ink spread does not shift the classes; the
// start and the stop are checked against the digits next to them.
#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

#include "barcode/robust/symbol_readers.h"
#include "barcode/robust/width_classes.h"
#include "barcode/symbol_tables.h"

namespace kesvar::robust {

namespace {

constexpr std::size_t kDigitElements = 5;
constexpr std::size_t kWide = 2;
constexpr std::size_t kPairElements = 2 * kDigitElements;
constexpr std::size_t kStartElements = 4;
constexpr std::size_t kStopElements = 3;

constexpr char kNone = '\0';
constexpr std::array<char, 1u << kDigitElements> kDigitOfMask = [] {
    std::array<char, 1u << kDigitElements> table{};
    for (const SymbolPattern& entry : kInterleaved2of5Table) {
        table[MaskOf(entry.pattern)] = entry.symbol[0];
    }
    return table;
}();

// How far a start or stop element may lie from its class, as a share of the distance between
// the narrow and the wide mean of the digit beside it.
constexpr double kFrameTolerance = 0.45;

// The bars' and the spaces' wide-to-narrow differences, which ink spread leaves alone, may
// differ by this factor.
constexpr double kMaxDifferenceRatio = 2.0;

using Digit = std::array<double, kDigitElements>;

// The bars (offset 0) or spaces (offset 1) of the pair that starts at run `first`.
Digit DigitWidths(const ScanRuns& runs, std::size_t first, std::size_t offset) {
    Digit widths{};
    for (std::size_t k = 0; k < kDigitElements; ++k)
        widths[k] = runs.widths[first + 2 * k + offset];
    return widths;
}

// The ink spread adds to every bar what it takes from every space, so the pair's narrow and
// wide means over bars and spaces together are free of it.
bool PairWidthsAllowed(const WidthClasses& bars, const WidthClasses& spaces) {
    const double ratio = (bars.wide - bars.narrow) / (spaces.wide - spaces.narrow);
    return ratio <= kMaxDifferenceRatio && ratio >= 1 / kMaxDifferenceRatio &&
           RatioAllowed(bars.narrow + spaces.narrow, bars.wide + spaces.wide);
}

// The classes of widths with the wide ones given.
WidthClasses ClassesOfMask(const Digit& widths, unsigned wideMask) {
    WidthClasses classes;
    classes.wideMask = wideMask;
    for (std::size_t k = 0; k < kDigitElements; ++k) {
        ((wideMask >> k & 1u) != 0 ? classes.wide : classes.narrow) += widths[k];
    }
    classes.wide /= kWide;
    classes.narrow /= kDigitElements - kWide;
    classes.valid = classes.narrow > 0 && classes.wide > classes.narrow;
    return classes;
}

// The second opinion on a digit whose own widths do not fall into two clean classes while the
// other digit of its pair does (a blurred scan narrows a narrow element between two wide ones
// more than others). The sums of neighbouring bar and space (leading edge to leading edge of
// the next element of the same kind) are free of ink spread and nearly free of blur: each is
// two narrow, a narrow and a wide, or two wide modules. With the known digit's classes they
// give the other digit's wide elements, from the sum on either side of each element; both
// sides must agree and leave exactly two wide.
std::optional<unsigned> MaskFromSums(const ScanRuns& runs, std::size_t pair,
                                     const WidthClasses& known, bool barsKnown) {
    const double* w = &runs.widths[pair];
    double total = 0;
    for (std::size_t j = 0; j < kPairElements; ++j) total += w[j];
    // Six narrow and four wide elements make the pair; wide minus narrow is free of ink.
    const double difference = known.wide - known.narrow;
    const double narrow = (total - 4 * difference) / kPairElements;
    if (!(narrow > 0 && difference > 0)) return std::nullopt;
    // The number of wide elements in the sum of elements j and j + 1.
    auto wideIn = [&](std::size_t j) -> std::optional<int> {
        const double level = (w[j] + w[j + 1] - 2 * narrow) / difference;
        const int count = RoundedWithin(level, 0, 2);
        if (count < 0 || std::fabs(level - count) > kClassTolerance) return {};
        return count;
    };
    auto knownWide = [&](std::size_t k) { return static_cast<int>(known.wideMask >> k & 1u); };
    unsigned mask = 0;
    for (std::size_t k = 0; k < kDigitElements; ++k) {
        // Element k of the unknown digit lies at 2k + 1 (spaces) or 2k (bars) of the pair.
        const std::size_t at = barsKnown ? 2 * k + 1 : 2 * k;
        std::optional<int> wide;
        for (std::size_t side = 0; side < 2; ++side) {
            // The sum with the known element before (side 0) or after (side 1).
            if ((side == 0 && at == 0) || (side == 1 && at + 1 >= kPairElements)) continue;
            const std::size_t neighbour =
                barsKnown ? (side == 0 ? k : k + 1) : (side == 0 ? k - 1 : k);
            const auto count = wideIn(side == 0 ? at - 1 : at);
            if (!count) return std::nullopt;
            const int fromSum = *count - knownWide(neighbour);
            if (fromSum < 0 || fromSum > 1 || (wide && *wide != fromSum)) return std::nullopt;
            wide = fromSum;
        }
        if (!wide) return std::nullopt;
        if (*wide == 1) mask |= 1u << k;
    }
    if (std::popcount(mask) != static_cast<int>(kWide)) return std::nullopt;
    return mask;
}

// Whether the sums of neighbouring elements of a pair (each leading edge to the next leading
// edge of the same kind, which blur and ink spread hardly move) hold as many wide elements,
// to the nearest whole number, as the two digits' classes say. A blurred scan can move the
// edges of a faint narrow element so far that its wide neighbour reads narrow and a narrow
// one wide; the sums do not follow.
bool SumsAgree(const ScanRuns& runs, std::size_t pair, const WidthClasses& bars,
               const WidthClasses& spaces) {
    const double* w = &runs.widths[pair];
    double total = 0;
    for (std::size_t j = 0; j < kPairElements; ++j) total += w[j];
    const double difference = (bars.wide - bars.narrow + spaces.wide - spaces.narrow) / 2;
    const double narrow = (total - 4 * difference) / kPairElements;
    auto wide = [&](std::size_t j) {
        const WidthClasses& classes = j % 2 == 0 ? bars : spaces;
        return static_cast<int>(classes.wideMask >> (j / 2) & 1u);
    };
    bool agree = true;
    for (std::size_t j = 0; j + 1 < kPairElements; ++j) {
        const double level = (w[j] + w[j + 1] - 2 * narrow) / difference;
        agree &= RoundsTo(level, wide(j) + wide(j + 1));
    }
    return agree;
}

// Whether the start's two bars (offset 0) or its two spaces (offset 1) fit the narrow class of
// the first digit pair's bars or spaces. Start and stop carry no digit, so they need only lie
// clearly nearer their class than the other.
bool StartFits(const double* w, const WidthClasses& classes, std::size_t offset) {
    return classes.Fits(w[offset], false, kFrameTolerance) &&
           classes.Fits(w[offset + 2], false, kFrameTolerance);
}

// The mean of the two widest of the first digit pair's bars (offset 0) or spaces (offset 1), or
// more: no two of them sum to more than the two widest, so the wide mean of whichever two its
// classes mark lies at or below it (not a number, or no bound at all, where a width is none).
double WideMeanBound(const double* w, std::size_t offset) {
    const double* digit = w + kStartElements + offset;
    double widest = digit[0];
    double next = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k < kDigitElements; ++k) {
        const double x = digit[2 * k];
        next = std::max(next, std::min(widest, x));
        widest = std::max(widest, x);
    }
    return (widest + next) / 2;
}

// Whether the start's four elements at w can fit the narrow classes of the first pair, as
// ReadSymbol asks at its end: an element that fits a narrow class lies below its wide mean
// (at or above it, the share of the distance between the means it lies at is 1 or more), and
// so below the bound of WideMeanBound. A run list read against the symbol's direction opens with
// the stop's wide bar, which is turned away here about every other time, before the quiet zones
// and the pairs' classes.
bool MayOpenTheSymbol(const double* w) {
    return std::max(w[0], w[2]) < WideMeanBound(w, 0) && std::max(w[1], w[3]) < WideMeanBound(w, 1);
}

std::optional<std::string> ReadSymbol(const ScanRuns& runs, std::size_t first, std::size_t pairs) {
    const double* w = &runs.widths[first];
    std::string text;
    // Kept from window to window; written in place, every pair's before it is read.
    static thread_local std::vector<WidthClasses> bars, spaces;
    static thread_local std::vector<double> barNarrows, spaceNarrows;
    bars.resize(pairs);
    spaces.resize(pairs);
    for (std::size_t q = 0; q < pairs; ++q) {
        const std::size_t pair = first + kStartElements + kPairElements * q;
        const Digit barWidths = DigitWidths(runs, pair, 0);
        const Digit spaceWidths = DigitWidths(runs, pair, 1);
        WidthClasses& barClasses = bars[q];
        WidthClasses& spaceClasses = spaces[q];
        barClasses = ClassifyWidths(barWidths, kWide);
        spaceClasses = ClassifyWidths(spaceWidths, kWide);
        if (barClasses.valid != spaceClasses.valid) {
            const bool barsKnown = barClasses.valid;
            // The known digit's classes are the pair's for good: a window whose start does not
            // fit them (a list read against the symbol's direction opens with the stop's wide
            // bar, about half of the windows) is turned away before the sums.
            if (q == 0 && !StartFits(w, barsKnown ? barClasses : spaceClasses, barsKnown ? 0 : 1)) {
                return {};
            }
            const auto mask =
                MaskFromSums(runs, pair, barsKnown ? barClasses : spaceClasses, barsKnown);
            if (!mask) return {};
            if (barsKnown) {
                spaceClasses = ClassesOfMask(spaceWidths, *mask);
            } else {
                barClasses = ClassesOfMask(barWidths, *mask);
            }
        }
        if (!barClasses.valid || !spaceClasses.valid) return {};
        if (!PairWidthsAllowed(barClasses, spaceClasses)) return {};
        if (!SumsAgree(runs, pair, barClasses, spaceClasses)) return {};
        text += kDigitOfMask[barClasses.wideMask];
        text += kDigitOfMask[spaceClasses.wideMask];
    }
    if (text.find(kNone) != std::string::npos) return {};

    barNarrows.resize(pairs);
    spaceNarrows.resize(pairs);
    for (std::size_t q = 0; q < pairs; ++q) {
        barNarrows[q] = bars[q].narrow;
        spaceNarrows[q] = spaces[q].narrow;
    }
    const double barNarrow = Median(barNarrows);
    if (!SteadyPitch(barNarrows, barNarrow)) return {};
    const double spaceNarrow = Median(spaceNarrows);
    if (!SteadyPitch(spaceNarrows, spaceNarrow)) return {};

    // Start: narrow bar, space, bar, space; stop: wide bar, narrow space, narrow bar.
    if (!StartFits(w, bars.front(), 0) || !StartFits(w, spaces.front(), 1)) return {};
    const auto fits = [](const WidthClasses& classes, double width, bool isWide) {
        return classes.Fits(width, isWide, kFrameTolerance);
    };
    const std::size_t stop = kStartElements + kPairElements * pairs;
    if (!fits(bars.back(), w[stop], true) || !fits(spaces.back(), w[stop + 1], false) ||
        !fits(bars.back(), w[stop + 2], false)) {
        return {};
    }

    const double quiet = kQuietZoneModules * (barNarrow + spaceNarrow) / 2;
    if (w[-1] < quiet || w[stop + kStopElements] < quiet) return {};
    return text;
}

}  // namespace

void ReadI2of5Runs(const ScanRuns& runs, int count, RunTexts& texts) {
    if (count < 2 || count % 2 != 0) return;
    const std::size_t pairs = static_cast<std::size_t>(count) / 2;
    const std::size_t elements = kStartElements + kPairElements * pairs + kStopElements;
    const auto opens = [&runs](std::size_t first) { return MayOpenTheSymbol(&runs.widths[first]); };
    ForEachWindow(runs, elements, opens, [&](std::size_t first, double) {
        if (auto text = ReadSymbol(runs, first, pairs)) texts.push_back(std::move(*text));
    });
}

}  // namespace kesvar::robust
