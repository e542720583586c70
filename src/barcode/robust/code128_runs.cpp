// Code 128 from the runs: every character is read from its four edge-to-similar-edge
// distances (a bar's leading edge to the next bar's, a space's to the next space's), which
// ink spread and blur move alike at both ends, each measured against the character's own
// 11 modules. The element widths must then fit the pattern found, and the check character
// must be the one the data characters give.
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "barcode/robust/symbol_readers.h"
#include "barcode/symbol_tables.h"

namespace kesvar::robust {

namespace {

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
Character ReadCharacter(const ScanRuns& runs, std::size_t first, const Code128Tolerances& t) {
    const double* w = &runs.widths[first];
    double total = 0;
    for (std::size_t j = 0; j < kCharElements; ++j) total += w[j];
    const double module = total / kCharModules;
    std::array<int, 4> e{};
    for (std::size_t j = 0; j < e.size(); ++j) {
        const double measured = (w[j] + w[j + 1]) / module;
        e[j] = RoundedWithin(measured, 2, 7);
        if (e[j] < 2 || std::fabs(measured - e[j]) > t.edge) return {};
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

void AppendText(std::string& text, int value) {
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

// The symbol of `characters` characters (start and stop included) at run `first`; inOrder,
// where given, is the sum of its widths added in order from the first.
std::optional<std::string> ReadSymbol(const ScanRuns& runs, std::size_t first,
                                      std::size_t characters, const Code128Tolerances& t,
                                      std::optional<double> inOrder) {
    // The start character reads from its own widths: a window that does not open with Start C
    // (one read against the symbol's direction, about half of them) is turned away before the
    // symbol's module. (Read before the quiet zones, as the other readers check their starts,
    // it took longer than the sum it spares: it is read for every dark run, many of which the
    // quiet zones turn away first.)
    const Character start = ReadCharacter(runs, first, t);
    if (start.value != kStartC) return {};
    const std::size_t elements = kCharElements * characters + 1;
    double total = 0;
    if (inOrder) {
        total = *inOrder;
    } else {
        for (std::size_t j = 0; j < elements; ++j) total += runs.widths[first + j];
    }
    const double module =
        total / static_cast<double>(kCharModules * (characters - 1) + kStopModules);
    const double quiet = kQuietZoneModules * module;
    if (runs.widths[first - 1] < quiet || runs.widths[first + elements] < quiet) return {};

    std::string text;
    long sum = kStartC;
    for (std::size_t c = 0; c < characters; ++c) {
        const Character character =
            c == 0 ? start : ReadCharacter(runs, first + kCharElements * c, t);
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

}  // namespace

void ReadCode128Runs(const ScanRuns& runs, int pairCount, RunTexts& texts,
                     const Code128Tolerances& t) {
    if (pairCount < 0) return;
    // Start C, pairCount + 1 data characters, the check character, Stop.
    const std::size_t characters = static_cast<std::size_t>(pairCount) + 4;
    // The first window's sum of widths is the one ReadSymbol takes for the symbol's module.
    ForEachWindow(runs, kCharElements * characters + 1, [&](std::size_t first, double inside) {
        const std::optional<double> inOrder =
            first == 1 ? std::optional<double>(inside) : std::nullopt;
        if (auto text = ReadSymbol(runs, first, characters, t, inOrder)) {
            texts.push_back(std::move(*text));
        }
    });
}

}  // namespace kesvar::robust
