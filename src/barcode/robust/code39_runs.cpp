// Code 39 from the runs: "*", count characters, "*", nine elements each with three wide and a
// narrow gap between characters. The ink spread, which widens every bar and narrows every
// space alike, is measured over the symbol and taken off before each character's three
// widest elements are marked wide and checked against the character's own narrow and wide
// means.
#include <string_view>
#include <vector>

#include "barcode/robust/symbol_readers.h"
#include "barcode/robust/width_classes.h"
#include "barcode/symbol_tables.h"

namespace kesvar::robust {

namespace {

constexpr std::size_t kElements = 9;
constexpr int kBars = 5;  // of a character's elements; the others are spaces
constexpr int kSpaces = 4;
constexpr std::size_t kWide = 3;
constexpr std::size_t kStride = kElements + 1;  // with the gap after the character
constexpr char kStartStop = '*';
constexpr char kNone = '\0';

constexpr std::array<char, 1u << kElements> kSymbolOfMask = [] {
    std::array<char, 1u << kElements> table{};
    for (const SymbolPattern& entry : kCode39Table) table[MaskOf(entry.pattern)] = entry.symbol[0];
    return table;
}();
static_assert(kSymbolOfMask[MaskOf("010010100")] == kStartStop);
static_assert(MaskOf("010010100") == (1u << 1 | 1u << 4 | 1u << 6));

// The gap between characters, in narrow modules.
constexpr double kMinGap = 0.4;
constexpr double kMaxGap = 5.3;

using Widths = std::array<double, kElements>;

Widths CharacterWidths(const ScanRuns& runs, std::size_t first, double inkSpread) {
    Widths widths{};
    for (std::size_t j = 0; j < kElements; ++j) {
        widths[j] = runs.widths[first + j] + (j % 2 == 0 ? -inkSpread : inkSpread);
    }
    return widths;
}

// The narrow and wide means of the bars ([0]) and of the spaces ([1]) over the symbol, with
// each character's three widest elements taken as its wide ones.
struct KindMeans {
    std::array<double, 2> narrow{};
    std::array<double, 2> wide{};

    // Half of how much wider the narrow bars are than the narrow spaces.
    double InkSpread() const { return (narrow[0] - narrow[1]) / 2; }

    // Whether every element of a character fits the class the mask gives it among the
    // elements of its kind: the second opinion on a character whose elements a blurred scan
    // widened or narrowed by their neighbours.
    bool Fit(const Widths& widths, unsigned wideMask) const {
        if (!RatioAllowed(narrow[0] + narrow[1], wide[0] + wide[1])) return false;
        for (std::size_t j = 0; j < kElements; ++j) {
            const std::size_t kind = j % 2;
            const WidthClasses classes{0, narrow[kind], wide[kind], true};
            if (!(wide[kind] > narrow[kind]) ||
                !classes.Fits(widths[j], (wideMask >> j & 1u) != 0)) {
                return false;
            }
        }
        return true;
    }
};

// The means, and each character's three widest elements into masks. Each of the four sums
// takes the widths of its kind and class in the order of the elements and a zero for every
// other element of its kind (which leaves a sum that starts at zero as it is): four sums in
// registers, where sums in an array indexed by the class made every addition wait for the
// one before it to be stored and loaded. The counts follow from the wide bars'.
KindMeans MeasureKinds(const ScanRuns& runs, std::size_t first, std::size_t characters,
                       std::vector<unsigned>& masks) {
    double narrowBars = 0, narrowSpaces = 0, wideBars = 0, wideSpaces = 0;
    int wideBarCount = 0;
    masks.resize(characters);
    for (std::size_t c = 0; c < characters; ++c) {
        const Widths widths = CharacterWidths(runs, first + kStride * c, 0);
        const unsigned mask = WidestMask(widths, kWide);
        masks[c] = mask;
        for (std::size_t j = 0; j < kElements; ++j) {
            const bool wide = (mask >> j & 1u) != 0;
            double& narrowSum = j % 2 == 0 ? narrowBars : narrowSpaces;
            double& wideSum = j % 2 == 0 ? wideBars : wideSpaces;
            narrowSum += wide ? 0.0 : widths[j];
            wideSum += wide ? widths[j] : 0.0;
            wideBarCount += j % 2 == 0 && wide ? 1 : 0;
        }
    }
    const int count = static_cast<int>(characters);
    const int wideSpaceCount = static_cast<int>(kWide) * count - wideBarCount;
    const auto mean = [](double sum, int n) { return n > 0 ? sum / n : 0; };
    KindMeans means;
    means.narrow = {mean(narrowBars, kBars * count - wideBarCount),
                    mean(narrowSpaces, kSpaces * count - wideSpaceCount)};
    means.wide = {mean(wideBars, wideBarCount), mean(wideSpaces, wideSpaceCount)};
    return means;
}

// Whether the nine elements at w can read as "*", whose wide elements are its first space and
// its third and fourth bars: each of those two bars wider than the two bars before them. The
// ink spread that ReadSymbol takes off moves every bar alike, so it makes none of them wider
// than a bar it was not wider than; and of two bars equally wide, every way of marking the
// widest marks the earlier one first. (A run list read against the symbol's direction opens
// with the stop character reversed, whose wide bars are its second and third: about half of
// the windows, turned away before the quiet zones and the symbol's means.)
bool MayOpenTheSymbol(const double* w) {
    return w[4] > w[0] && w[4] > w[2] && w[6] > w[0] && w[6] > w[2];
}

// The symbol at run `first`, whose start MayOpenTheSymbol let through.
std::optional<std::string> ReadSymbol(const ScanRuns& runs, std::size_t first,
                                      std::size_t characters) {
    // Kept from window to window.
    static thread_local std::vector<unsigned> masks;
    static thread_local std::vector<double> narrows;
    const KindMeans kinds = MeasureKinds(runs, first, characters, masks);
    const double inkSpread = kinds.InkSpread();
    std::string text;
    narrows.clear();
    for (std::size_t c = 0; c < characters; ++c) {
        // The ink spread taken off seldom changes which three elements are the widest.
        const Widths widths = CharacterWidths(runs, first + kStride * c, inkSpread);
        const unsigned widest = WidestAre(widths, masks[c]) ? masks[c] : WidestMask(widths, kWide);
        const WidthClasses classes = CheckedClasses(widths, widest, kWide);
        const bool fits = classes.valid && RatioAllowed(classes.narrow, classes.wide);
        if (!fits && !kinds.Fit(CharacterWidths(runs, first + kStride * c, 0), classes.wideMask)) {
            return {};
        }
        const char symbol = kSymbolOfMask[classes.wideMask];
        const bool framing = c == 0 || c + 1 == characters;
        if (symbol == kNone || (symbol == kStartStop) != framing) return {};
        if (!framing) text += symbol;
        narrows.push_back(classes.narrow);
    }
    const double narrow = Median(narrows);
    if (!SteadyPitch(narrows, narrow)) return {};
    for (std::size_t c = 0; c + 1 < characters; ++c) {
        const double gap = runs.widths[first + kStride * c + kElements] + inkSpread;
        if (gap < kMinGap * narrow || gap > kMaxGap * narrow) return {};
    }
    const double quiet = kQuietZoneModules * narrow;
    const std::size_t elements = kStride * characters - 1;
    if (runs.widths[first - 1] < quiet || runs.widths[first + elements] < quiet) return {};
    return text;
}

}  // namespace

void ReadCode39Runs(const ScanRuns& runs, int count, RunTexts& texts) {
    if (count < 0) return;
    const std::size_t characters = static_cast<std::size_t>(count) + 2;
    const auto opens = [&runs](std::size_t first) { return MayOpenTheSymbol(&runs.widths[first]); };
    ForEachWindow(runs, kStride * characters - 1, opens, [&](std::size_t first, double) {
        if (auto text = ReadSymbol(runs, first, characters)) texts.push_back(std::move(*text));
    });
}

}  // namespace kesvar::robust
