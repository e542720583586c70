// The robust reader's symbol readers and signs of damage written out plainly, as they read
// before they were made faster: every width class by repeated passes for the widest, each
// median selected in a copy, each sign of damage and the dark runs a pass of its own. The
// reference that the library's readers (ReadRuns, ShowsDamage, CountDarkRuns) are checked
// against, reading for reading.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/robust/edge_readings.h"
#include "barcode/robust/scan_runs.h"
#include "barcode/robust/symbol_readers.h"
#include "barcode/symbol_tables.h"
#include "barcode/wave.h"

namespace kesvar::reference::plain_symbols {

using robust::Code128Tolerances;
using robust::kQuietZoneModules;
using robust::RunTexts;
using robust::ScanLevels;
using robust::ScanRuns;

// Wide to narrow: the symbologies print 2 to 3; a scan's blur and ink spread widen the span.
inline constexpr double kMinWideRatio = 1.7;
inline constexpr double kMaxWideRatio = 3.6;
// How far an element may lie from its class mean, as a share of the distance between the
// narrow and the wide mean.
inline constexpr double kClassTolerance = 0.33;

// The wide elements of a pattern text ("1" wide) as bits, element j in bit j.
constexpr unsigned MaskOf(std::string_view pattern) {
    unsigned mask = 0;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
        if (pattern[j] == '1') mask |= 1u << j;
    }
    return mask;
}

inline bool RatioAllowed(double narrow, double wide) {
    return narrow > 0 && wide >= kMinWideRatio * narrow && wide <= kMaxWideRatio * narrow;
}

struct WidthClasses {
    unsigned wideMask = 0;  // bit j set: element j is wide
    double narrow = 0;      // the class means
    double wide = 0;
    bool valid = false;

    // Whether a width of another element fits the class given, within the tolerance.
    bool Fits(double width, bool isWide, double tolerance = kClassTolerance) const {
        const double position = (width - narrow) / (wide - narrow);
        return std::fabs(position - (isWide ? 1.0 : 0.0)) <= tolerance;
    }
};

// Marks the wideCount widest of the widths as wide and checks the classes.
template <std::size_t N>
inline WidthClasses ClassifyWidths(const std::array<double, N>& widths, std::size_t wideCount) {
    WidthClasses classes;
    for (std::size_t k = 0; k < wideCount; ++k) {
        std::size_t widest = N;
        for (std::size_t j = 0; j < N; ++j) {
            if ((classes.wideMask >> j & 1u) == 0 && (widest == N || widths[j] > widths[widest])) {
                widest = j;
            }
        }
        classes.wideMask |= 1u << widest;
    }
    for (std::size_t j = 0; j < N; ++j) {
        ((classes.wideMask >> j & 1u) != 0 ? classes.wide : classes.narrow) += widths[j];
    }
    classes.wide /= static_cast<double>(wideCount);
    classes.narrow /= static_cast<double>(N - wideCount);
    if (!(classes.narrow > 0 && classes.wide > classes.narrow)) return classes;
    for (std::size_t j = 0; j < N; ++j) {
        if (!classes.Fits(widths[j], (classes.wideMask >> j & 1u) != 0)) return classes;
    }
    classes.valid = true;
    return classes;
}

// The median of a few values (the upper one of the two middle values), selected in a copy kept
// per thread.
template <typename Values>
inline double Median(const Values& values) {
    static thread_local std::vector<double> copy;
    copy.assign(values.begin(), values.end());
    const auto middle = copy.begin() + static_cast<std::ptrdiff_t>(copy.size() / 2);
    std::nth_element(copy.begin(), middle, copy.end());
    return *middle;
}

// How far a character's narrow width (Code 39) or a digit's of one kind (Interleaved 2 of 5)
// may lie from the symbol's median of them, as a share of it.
inline constexpr double kPitchDrift = 0.3;

// Whether every narrow width lies within kPitchDrift of their median: one module throughout.
template <typename Values>
inline bool SteadyPitch(const Values& narrows) {
    const double median = Median(narrows);
    for (const double n : narrows) {
        if (std::fabs(n / median - 1) > kPitchDrift) return false;
    }
    return true;
}

// Calls read(first) for every dark run `first` that opens `elements` runs with a light run
// on both sides of them, each light run at least twice the mean width of the runs between.
// (Every symbology's own quiet-zone check is stricter; this one only spares the readers the
// windows that cannot pass.)
template <typename Read>
inline void ForEachWindow(const ScanRuns& runs, std::size_t elements, Read read) {
    if (elements == 0 || runs.Size() < elements + 2) return;
    constexpr double kQuietToMean = 2.0;
    double inside = 0;  // the widths of runs first .. first + elements - 1
    for (std::size_t j = 1; j <= elements; ++j) inside += runs.widths[j];
    for (std::size_t first = 1; first + elements < runs.Size(); ++first) {
        if (first > 1) inside += runs.widths[first + elements - 1] - runs.widths[first - 1];
        const double quiet = kQuietToMean * inside / static_cast<double>(elements);
        if (runs.Dark(first) && runs.widths[first - 1] >= quiet &&
            runs.widths[first + elements] >= quiet) {
            read(first);
        }
    }
}

namespace code128 {

// The patterns by symbol value: 0 to 105, then Stop (106), which has a seventh element, the
// final bar.
constexpr std::array<std::string_view, kCode128Table.size()> kPatterns = [] {
    std::array<std::string_view, kCode128Table.size()> patterns{};
    for (std::size_t v = 0; v < patterns.size(); ++v) patterns[v] = kCode128Table[v].pattern;
    return patterns;
}();

constexpr int kCodeB = 100;
constexpr int kCodeA = 101;
constexpr int kFnc1 = 102;
constexpr int kStartC = 105;
constexpr int kStop = 106;
constexpr int kCheckModulus = 103;  // also the first value that is no data character
constexpr int kCharModules = 11;
constexpr int kStopModules = 13;
constexpr std::size_t kCharElements = 6;

constexpr int Width(std::string_view pattern, std::size_t j) { return pattern[j] - '0'; }

// The four edge-to-similar-edge distances (2 to 7 modules each) as one number.
constexpr int EdgeKey(const std::array<int, 4>& e) {
    return ((e[0] * 8 + e[1]) * 8 + e[2]) * 8 + e[3];
}
constexpr int kKeyCount = 8 * 8 * 8 * 8;

constexpr std::array<int, 4> EdgeDistances(std::string_view pattern) {
    std::array<int, 4> e{};
    for (std::size_t j = 0; j < e.size(); ++j) e[j] = Width(pattern, j) + Width(pattern, j + 1);
    return e;
}

// The symbol value of every edge key, -1 for the keys no character has.
constexpr std::array<int, kKeyCount> kValueOfKey = [] {
    std::array<int, kKeyCount> table{};
    for (int& value : table) value = -1;
    for (std::size_t v = 0; v < kPatterns.size(); ++v) {
        table[static_cast<std::size_t>(EdgeKey(EdgeDistances(kPatterns[v])))] = static_cast<int>(v);
    }
    return table;
}();

// The edge distances tell every character (the stop pattern by its first six elements) apart.
constexpr bool EdgeKeysUnique() {
    for (std::size_t v = 0; v < kPatterns.size(); ++v) {
        if (kValueOfKey[static_cast<std::size_t>(EdgeKey(EdgeDistances(kPatterns[v])))] !=
            static_cast<int>(v)) {
            return false;
        }
    }
    return true;
}
static_assert(EdgeKeysUnique());
static_assert(kPatterns[kStartC] == "211232" && kPatterns[kStop] == "2331112");

struct Character {
    int value = -1;
    double module = 0;  // in samples
};

// The character whose six elements start at run `first`, or value -1.
inline Character ReadCharacter(const ScanRuns& runs, std::size_t first,
                               const Code128Tolerances& t) {
    const double* w = &runs.widths[first];
    double total = 0;
    for (std::size_t j = 0; j < kCharElements; ++j) total += w[j];
    const double module = total / kCharModules;
    std::array<int, 4> e{};
    for (std::size_t j = 0; j < e.size(); ++j) {
        const double measured = (w[j] + w[j + 1]) / module;
        e[j] = static_cast<int>(std::lround(measured));
        if (e[j] < 2 || e[j] > 7 || std::fabs(measured - e[j]) > t.edge) return {};
    }
    const int value = kValueOfKey[static_cast<std::size_t>(EdgeKey(e))];
    if (value < 0) return {};
    // The widths' misfit to the pattern: bars all wider by the ink spread, spaces thinner.
    const std::string_view pattern = kPatterns[static_cast<std::size_t>(value)];
    double barExcess = 0;
    for (std::size_t j = 0; j < kCharElements; j += 2)
        barExcess += w[j] / module - Width(pattern, j);
    const double spread = barExcess / 3;
    if (std::fabs(spread) > t.inkSpread) return {};
    for (std::size_t j = 0; j < kCharElements; ++j) {
        const double expected = Width(pattern, j) + (j % 2 == 0 ? spread : -spread);
        if (std::fabs(w[j] / module - expected) > t.width) return {};
    }
    if (value == kStop) {
        const double finalBar = w[kCharElements] / module - Width(pattern, kCharElements);
        if (std::fabs(finalBar - spread) > t.width) return {};
    }
    return {value, module};
}

inline void AppendText(std::string& text, int value) {
    switch (value) {
        case kCodeB:
            text += "CODEB";
            break;
        case kCodeA:
            text += "CODEA";
            break;
        case kFnc1:
            text += "FNC1";
            break;
        default:
            text += static_cast<char>('0' + value / 10);
            text += static_cast<char>('0' + value % 10);
            break;
    }
}

// The symbol of `characters` characters (start and stop included) at run `first`.
inline std::optional<std::string> ReadSymbol(const ScanRuns& runs, std::size_t first,
                                             std::size_t characters, const Code128Tolerances& t) {
    const std::size_t elements = kCharElements * characters + 1;
    double total = 0;
    for (std::size_t j = 0; j < elements; ++j) total += runs.widths[first + j];
    const double module =
        total / static_cast<double>(kCharModules * (characters - 1) + kStopModules);
    const double quiet = kQuietZoneModules * module;
    if (runs.widths[first - 1] < quiet || runs.widths[first + elements] < quiet) return {};

    std::string text;
    long sum = kStartC;
    for (std::size_t c = 0; c < characters; ++c) {
        const Character character = ReadCharacter(runs, first + kCharElements * c, t);
        if (character.value < 0 || std::fabs(character.module / module - 1) > t.pitchDrift) {
            return {};
        }
        const bool isStart = c == 0;
        const bool isStop = c + 1 == characters;
        const bool isCheck = c + 2 == characters;
        if (isStart || isStop) {
            if (character.value != (isStart ? kStartC : kStop)) return {};
            continue;
        }
        if (character.value >= kCheckModulus) return {};
        if (isCheck && character.value != sum % kCheckModulus) return {};
        sum += static_cast<long>(c) * character.value;
        AppendText(text, character.value);
    }
    return text;
}

inline void ReadCode128Runs(const ScanRuns& runs, int pairCount, RunTexts& texts,
                            const Code128Tolerances& t) {
    if (pairCount < 0) return;
    // Start C, pairCount + 1 data characters, the check character, Stop.
    const std::size_t characters = static_cast<std::size_t>(pairCount) + 4;
    plain_symbols::ForEachWindow(runs, kCharElements * characters + 1, [&](std::size_t first) {
        if (auto text = ReadSymbol(runs, first, characters, t)) texts.push_back(std::move(*text));
    });
}

}  // namespace code128

namespace code39 {

constexpr std::size_t kElements = 9;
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

// The gap between characters, in narrow modules.
constexpr double kMinGap = 0.4;
constexpr double kMaxGap = 5.3;

using Widths = std::array<double, kElements>;

inline Widths CharacterWidths(const ScanRuns& runs, std::size_t first, double inkSpread) {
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

inline KindMeans MeasureKinds(const ScanRuns& runs, std::size_t first, std::size_t characters) {
    std::array<double, 4> sums{};  // narrow bars, narrow spaces, wide bars, wide spaces
    std::array<int, 4> counts{};
    for (std::size_t c = 0; c < characters; ++c) {
        const Widths widths = CharacterWidths(runs, first + kStride * c, 0);
        const WidthClasses classes = ClassifyWidths(widths, kWide);
        for (std::size_t j = 0; j < kElements; ++j) {
            const std::size_t k = j % 2 + ((classes.wideMask >> j & 1u) != 0 ? 2 : 0);
            sums[k] += widths[j];
            ++counts[k];
        }
    }
    KindMeans means;
    for (std::size_t k = 0; k < 4; ++k) {
        const double mean = counts[k] > 0 ? sums[k] / counts[k] : 0;
        (k < 2 ? means.narrow : means.wide)[k % 2] = mean;
    }
    return means;
}

inline std::optional<std::string> ReadSymbol(const ScanRuns& runs, std::size_t first,
                                             std::size_t characters) {
    const KindMeans kinds = MeasureKinds(runs, first, characters);
    const double inkSpread = kinds.InkSpread();
    std::string text;
    static thread_local std::vector<double> narrows;  // kept from window to window
    narrows.clear();
    for (std::size_t c = 0; c < characters; ++c) {
        const WidthClasses classes =
            ClassifyWidths(CharacterWidths(runs, first + kStride * c, inkSpread), kWide);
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
    if (!SteadyPitch(narrows)) return {};
    const double narrow = Median(narrows);
    for (std::size_t c = 0; c + 1 < characters; ++c) {
        const double gap = runs.widths[first + kStride * c + kElements] + inkSpread;
        if (gap < kMinGap * narrow || gap > kMaxGap * narrow) return {};
    }
    const double quiet = kQuietZoneModules * narrow;
    const std::size_t elements = kStride * characters - 1;
    if (runs.widths[first - 1] < quiet || runs.widths[first + elements] < quiet) return {};
    return text;
}

inline void ReadCode39Runs(const ScanRuns& runs, int count, RunTexts& texts) {
    if (count < 0) return;
    const std::size_t characters = static_cast<std::size_t>(count) + 2;
    plain_symbols::ForEachWindow(runs, kStride * characters - 1, [&](std::size_t first) {
        if (auto text = ReadSymbol(runs, first, characters)) texts.push_back(std::move(*text));
    });
}

}  // namespace code39

namespace i2of5 {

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
inline Digit DigitWidths(const ScanRuns& runs, std::size_t first, std::size_t offset) {
    Digit widths{};
    for (std::size_t k = 0; k < kDigitElements; ++k)
        widths[k] = runs.widths[first + 2 * k + offset];
    return widths;
}

// The ink spread adds to every bar what it takes from every space, so the pair's narrow and
// wide means over bars and spaces together are free of it.
inline bool PairWidthsAllowed(const WidthClasses& bars, const WidthClasses& spaces) {
    const double ratio = (bars.wide - bars.narrow) / (spaces.wide - spaces.narrow);
    return ratio <= kMaxDifferenceRatio && ratio >= 1 / kMaxDifferenceRatio &&
           RatioAllowed(bars.narrow + spaces.narrow, bars.wide + spaces.wide);
}

// The classes of widths with the wide ones given.
inline WidthClasses ClassesOfMask(const Digit& widths, unsigned wideMask) {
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
inline std::optional<unsigned> MaskFromSums(const ScanRuns& runs, std::size_t pair,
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
        const long count = std::lround(level);
        if (count < 0 || count > 2 || std::fabs(level - count) > kClassTolerance) return {};
        return static_cast<int>(count);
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
inline bool SumsAgree(const ScanRuns& runs, std::size_t pair, const WidthClasses& bars,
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
    for (std::size_t j = 0; j + 1 < kPairElements; ++j) {
        const double level = (w[j] + w[j + 1] - 2 * narrow) / difference;
        if (std::lround(level) != wide(j) + wide(j + 1)) return false;
    }
    return true;
}

inline std::optional<std::string> ReadSymbol(const ScanRuns& runs, std::size_t first,
                                             std::size_t pairs) {
    const double* w = &runs.widths[first];
    std::string text;
    // Kept from window to window.
    static thread_local std::vector<WidthClasses> bars, spaces;
    static thread_local std::vector<double> barNarrows, spaceNarrows;
    bars.clear();
    spaces.clear();
    for (std::size_t q = 0; q < pairs; ++q) {
        const std::size_t pair = first + kStartElements + kPairElements * q;
        const Digit barWidths = DigitWidths(runs, pair, 0);
        const Digit spaceWidths = DigitWidths(runs, pair, 1);
        bars.push_back(ClassifyWidths(barWidths, kWide));
        spaces.push_back(ClassifyWidths(spaceWidths, kWide));
        if (bars.back().valid != spaces.back().valid) {
            const bool barsKnown = bars.back().valid;
            const auto mask =
                MaskFromSums(runs, pair, barsKnown ? bars.back() : spaces.back(), barsKnown);
            if (!mask) return {};
            if (barsKnown) {
                spaces.back() = ClassesOfMask(spaceWidths, *mask);
            } else {
                bars.back() = ClassesOfMask(barWidths, *mask);
            }
        }
        if (!bars.back().valid || !spaces.back().valid) return {};
        if (!PairWidthsAllowed(bars.back(), spaces.back())) return {};
        if (!SumsAgree(runs, pair, bars.back(), spaces.back())) return {};
        text += kDigitOfMask[bars.back().wideMask];
        text += kDigitOfMask[spaces.back().wideMask];
    }
    if (text.find(kNone) != std::string::npos) return {};

    barNarrows.clear();
    spaceNarrows.clear();
    for (const auto& classes : bars) barNarrows.push_back(classes.narrow);
    for (const auto& classes : spaces) spaceNarrows.push_back(classes.narrow);
    if (!SteadyPitch(barNarrows) || !SteadyPitch(spaceNarrows)) return {};

    // Start: narrow bar, space, bar, space; stop: wide bar, narrow space, narrow bar. They
    // carry no digit, so they need only lie clearly nearer their class than the other.
    const auto fits = [](const WidthClasses& classes, double width, bool isWide) {
        return classes.Fits(width, isWide, kFrameTolerance);
    };
    if (!fits(bars.front(), w[0], false) || !fits(spaces.front(), w[1], false) ||
        !fits(bars.front(), w[2], false) || !fits(spaces.front(), w[3], false)) {
        return {};
    }
    const std::size_t stop = kStartElements + kPairElements * pairs;
    if (!fits(bars.back(), w[stop], true) || !fits(spaces.back(), w[stop + 1], false) ||
        !fits(bars.back(), w[stop + 2], false)) {
        return {};
    }

    const double quiet = kQuietZoneModules * (Median(barNarrows) + Median(spaceNarrows)) / 2;
    if (w[-1] < quiet || w[stop + kStopElements] < quiet) return {};
    return text;
}

inline void ReadI2of5Runs(const ScanRuns& runs, int count, RunTexts& texts) {
    if (count < 2 || count % 2 != 0) return;
    const std::size_t pairs = static_cast<std::size_t>(count) / 2;
    const std::size_t elements = kStartElements + kPairElements * pairs + kStopElements;
    plain_symbols::ForEachWindow(runs, elements, [&](std::size_t first) {
        if (auto text = ReadSymbol(runs, first, pairs)) texts.push_back(std::move(*text));
    });
}

}  // namespace i2of5

namespace damage {

// A run of equal samples is a sign when a scan of the paper's noise would show one as long with
// less than this chance; below this noise (levels) equal samples are the rule.
constexpr double kFlatRunChance = 0.01;
constexpr double kMinNoiseForRuns = 0.3;
// Samples of 8 bits saturate here, where equal samples tell nothing.
constexpr double kDarkest = 0;
constexpr double kLightest = 255;
// Beyond the levels by this many times the noise, and at least this share of the contrast.
constexpr double kBeyondNoise = 6.0;
constexpr double kBeyondContrast = 0.1;
// A step counts as too steep beyond this factor of the fifth steepest (a symbol has many edges as
// steep as its steepest, an overwritten stretch two), plus this many times the noise and levels.
constexpr std::size_t kSteepEdges = 5;
constexpr double kSteepFactor = 1.5;
constexpr double kSteepNoise = 5.0;
constexpr double kSteepLevels = 2.0;
// The swing, as a share of the contrast, from a dark run's lowest point to the light on both
// sides.
constexpr double kRunSwing = 0.12;

// Whether a run of equal samples as long as one of the scan's is improbable at its noise.
inline bool ImprobableFlatRun(const RawWave& raw, double noise) {
    if (!(noise >= kMinNoiseForRuns)) return false;
    // Two samples of the same level round alike with about this chance.
    const double same = std::min(1.0, 1 / (2 * std::sqrt(std::numbers::pi) * noise));
    if (same >= 1) return false;
    // The shortest improbable run: (run - 1) x log(same) below log(chance / samples).
    const double limit = std::log(kFlatRunChance / static_cast<double>(raw.size()));
    const double longest = limit / std::log(same);  // improbable beyond this many repeats
    std::size_t run = 1;
    for (std::size_t t = 1; t < raw.size(); ++t) {
        run = raw[t] == raw[t - 1] ? run + 1 : 1;
        if (run >= 3 && static_cast<double>(run - 1) > longest && raw[t] > kDarkest &&
            raw[t] < kLightest) {
            return true;
        }
    }
    return false;
}

inline bool BeyondLevels(const RawWave& raw, const ScanLevels& levels) {
    const double margin =
        std::max(kBeyondNoise * levels.noise, kBeyondContrast * levels.Contrast());
    return std::any_of(raw.begin(), raw.end(), [&](double v) {
        return v > levels.high + margin || v < levels.low - margin;
    });
}

inline bool TooSteepStep(const RawWave& raw, const ScanLevels& levels) {
    if (raw.size() <= 2 * kSteepEdges) return false;
    // The steepest steps, steepest first.
    std::array<double, kSteepEdges> steepest{};
    for (std::size_t t = 1; t < raw.size(); ++t) {
        const double step = std::fabs(raw[t] - raw[t - 1]);
        if (!(step > steepest.back())) continue;  // a step that is not a number never ranks
        auto at = std::upper_bound(steepest.begin(), steepest.end(), step, std::greater<double>());
        std::copy_backward(at, steepest.end() - 1, steepest.end());
        *at = step;
    }
    return steepest.front() >
           kSteepFactor * steepest.back() + kSteepNoise * levels.noise + kSteepLevels;
}

inline bool ShowsDamage(const RawWave& raw, const ScanLevels& levels) {
    return ImprobableFlatRun(raw, levels.noise) || BeyondLevels(raw, levels) ||
           TooSteepStep(raw, levels);
}

inline std::size_t CountDarkRuns(const RawWave& raw, const ScanLevels& levels) {
    const double swing = kRunSwing * levels.Contrast();
    std::size_t runs = 0;
    bool falling = false;
    double extreme = raw.empty() ? 0 : raw[0];
    for (std::size_t t = 0; t < raw.size(); ++t) {
        // The samples smoothed with the weights 1, 2, 1, the ends kept (as SmoothSamples).
        const double x =
            t == 0 || t + 1 == raw.size() ? raw[t] : (raw[t - 1] + 2 * raw[t] + raw[t + 1]) / 4;
        if (falling) {
            if (x < extreme) {
                extreme = x;
            } else if (x > extreme + swing) {
                ++runs;  // the lowest point of a dark run
                falling = false;
                extreme = x;
            }
        } else if (x > extreme) {
            extreme = x;
        } else if (x < extreme - swing) {
            falling = true;
            extreme = x;
        }
    }
    return runs;
}

}  // namespace damage

// The texts of one list of runs, as robust::ReadRuns gives them.
inline void ReadRuns(const ScanRuns& runs, int type, int length, RunTexts& texts,
                     const Code128Tolerances& tolerances) {
    switch (type) {
        case kCode128:
            code128::ReadCode128Runs(runs, length / 2, texts, tolerances);
            break;
        case kInterleaved2of5:
            i2of5::ReadI2of5Runs(runs, length, texts);
            break;
        case kCode39:
            code39::ReadCode39Runs(runs, length, texts);
            break;
        default:
            break;
    }
}

}  // namespace kesvar::reference::plain_symbols
