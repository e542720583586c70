// Interleaved 2 of 5 from the runs: a start of four narrow elements, pairs of digits (the
// first in the five bars, the second in the five spaces, two of each five wide), a stop of a
// wide bar, a narrow space and a narrow bar. Bars and spaces are measured apart, each digit
// against its own narrow and wide means, so the ink spread does not shift the classes; the
// start and the stop are checked against the digits next to them.
#include <vector>

#include "barcode/robust/symbol_readers.h"
#include "barcode/robust/width_classes.h"

namespace kesvar::robust {

namespace {

constexpr std::size_t kDigitElements = 5;
constexpr std::size_t kWide = 2;
constexpr std::size_t kPairElements = 2 * kDigitElements;
constexpr std::size_t kStartElements = 4;
constexpr std::size_t kStopElements = 3;

// The five elements of each digit, "1" wide, for the digits 0 to 9.
constexpr std::array<std::string_view, 10> kDigits = {
    "00110", "10001", "01001", "11000", "00101", "10100", "01100", "00011", "10010", "01010",
};

constexpr unsigned MaskOf(std::string_view elements) {
    unsigned mask = 0;
    for (std::size_t j = 0; j < elements.size(); ++j) {
        if (elements[j] == '1') mask |= 1u << j;
    }
    return mask;
}

constexpr char kNone = '\0';
constexpr std::array<char, 1u << kDigitElements> kDigitOfMask = [] {
    std::array<char, 1u << kDigitElements> table{};
    for (std::size_t d = 0; d < kDigits.size(); ++d) {
        table[MaskOf(kDigits[d])] = static_cast<char>('0' + d);
    }
    return table;
}();

// A digit's narrow width against the median of its kind (bars or spaces).
constexpr double kPitchDrift = 0.3;
// The bars' and the spaces' wide-to-narrow differences, which ink spread leaves alone, may
// differ by this factor.
constexpr double kMaxDifferenceRatio = 1.6;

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

bool SteadyPitch(std::vector<double> narrows) {
    const double median = Median(narrows);
    for (double n : narrows) {
        if (std::fabs(n / median - 1) > kPitchDrift) return false;
    }
    return true;
}

std::optional<std::string> ReadSymbol(const ScanRuns& runs, std::size_t first, std::size_t pairs) {
    const double* w = &runs.widths[first];
    std::string text;
    std::vector<WidthClasses> bars, spaces;
    for (std::size_t q = 0; q < pairs; ++q) {
        const std::size_t pair = first + kStartElements + kPairElements * q;
        bars.push_back(ClassifyWidths(DigitWidths(runs, pair, 0), kWide));
        spaces.push_back(ClassifyWidths(DigitWidths(runs, pair, 1), kWide));
        if (!bars.back().valid || !spaces.back().valid) return {};
        if (!PairWidthsAllowed(bars.back(), spaces.back())) return {};
        text += kDigitOfMask[bars.back().wideMask];
        text += kDigitOfMask[spaces.back().wideMask];
    }
    if (text.find(kNone) != std::string::npos) return {};

    std::vector<double> barNarrows, spaceNarrows;
    for (const auto& classes : bars) barNarrows.push_back(classes.narrow);
    for (const auto& classes : spaces) spaceNarrows.push_back(classes.narrow);
    if (!SteadyPitch(barNarrows) || !SteadyPitch(spaceNarrows)) return {};

    // Start: narrow bar, space, bar, space; stop: wide bar, narrow space, narrow bar.
    if (!bars.front().Fits(w[0], false) || !spaces.front().Fits(w[1], false) ||
        !bars.front().Fits(w[2], false) || !spaces.front().Fits(w[3], false)) {
        return {};
    }
    const std::size_t stop = kStartElements + kPairElements * pairs;
    if (!bars.back().Fits(w[stop], true) || !spaces.back().Fits(w[stop + 1], false) ||
        !bars.back().Fits(w[stop + 2], false)) {
        return {};
    }

    const double quiet = kQuietZoneModules * (Median(barNarrows) + Median(spaceNarrows)) / 2;
    if (w[-1] < quiet || w[stop + kStopElements] < quiet) return {};
    return text;
}

}  // namespace

void ReadI2of5Runs(const ScanRuns& runs, int count, Readings& readings) {
    if (count < 2 || count % 2 != 0) return;
    const std::size_t pairs = static_cast<std::size_t>(count) / 2;
    const std::size_t elements = kStartElements + kPairElements * pairs + kStopElements;
    ForEachWindow(runs, elements, [&](std::size_t first) {
        if (auto text = ReadSymbol(runs, first, pairs)) readings.Add(std::move(*text));
    });
}

}  // namespace kesvar::robust
