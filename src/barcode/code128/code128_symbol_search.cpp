#include "barcode/code128/code128_symbol_search.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>

#include "barcode/code128/code128_reader.h"

namespace kesvar {

namespace {

constexpr int kCharacterPairs = 6;     // pair widths per character, the straddling one first
constexpr int kCharacterModules = 11;  // modules of every character but the stop
constexpr int kRanks = 3;
constexpr int kCombinations = kRanks * kRanks * kRanks * kRanks * kRanks * kRanks;
static_assert(kCombinations == 729);

// The character's six positions, smallest rounding distance first, equal distances in
// position order.
using SearchOrder = std::array<int, kCharacterPairs>;

SearchOrder MakeSearchOrder(const RoundingDistances& distances, std::size_t base) {
    SearchOrder order{};
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return distances[base + static_cast<std::size_t>(a)] <
               distances[base + static_cast<std::size_t>(b)];
    });
    return order;
}

// The element widths that the candidate values give after an element of lastWidth modules,
// as a pattern text; empty when a width leaves 1 to 4 or the widths do not add up to 11.
std::string ElementPattern(const std::array<int, kCharacterPairs>& pairValues, int lastWidth) {
    std::string pattern;
    int previous = lastWidth;
    int modules = 0;
    for (const int value : pairValues) {
        const int width = value - previous;
        if (width < 1 || width > 4) return {};
        pattern.push_back(static_cast<char>('0' + width));
        modules += width;
        previous = width;
    }
    if (modules != kCharacterModules) return {};
    return pattern;
}

// Tries the candidate combinations of the character at base in nested-loop order: the
// outermost loop over order[0], the innermost over order[5], each through the ranks 0, 1, 2.
// Returns the first pattern that passes fits, or empty.
template <typename Fits>
std::string SearchCharacter(const PairCandidates& candidates, std::size_t base,
                            const SearchOrder& order, int lastWidth, const Fits& fits) {
    for (int combination = 0; combination < kCombinations; ++combination) {
        std::array<int, kCharacterPairs> pairValues{};
        int digits = combination;
        // The last loop of the order is the fastest digit of the counter.
        for (int loop = kCharacterPairs - 1; loop >= 0; --loop) {
            const auto position = static_cast<std::size_t>(order[static_cast<std::size_t>(loop)]);
            pairValues[position] =
                candidates[base + position][static_cast<std::size_t>(digits % kRanks)];
            digits /= kRanks;
        }
        std::string pattern = ElementPattern(pairValues, lastWidth);
        if (!pattern.empty() && fits(pattern)) return pattern;
    }
    return {};
}

bool CharacterInRange(const PairCandidates& candidates, const RoundingDistances& distances,
                      std::int64_t base) {
    const auto end = base + kCharacterPairs;
    return base >= 0 && end <= static_cast<std::int64_t>(candidates.size()) &&
           end <= static_cast<std::int64_t>(distances.size());
}

}  // namespace

bool MatchDataSymbols(const PairCandidates& candidates, const RoundingDistances& distances,
                      int dataCount, PatternList& patterns, int& lastWidth,
                      const PatternSymbols& patternSymbols) {
    // Pair width 5 straddles Start C's last bar (two modules) and the first data character.
    std::int64_t base = 5;
    int previous = 2;
    if (dataCount <= 0) {
        lastWidth = previous;
        return true;
    }
    if (!CharacterInRange(candidates, distances, base)) return false;
    // Every data character is searched in the order of the first one.
    const SearchOrder order = MakeSearchOrder(distances, static_cast<std::size_t>(base));
    const auto known = [&](const std::string& pattern) {
        return LookupPattern(patternSymbols, pattern) != nullptr;
    };
    for (int character = 0; character < dataCount; ++character) {
        if (!CharacterInRange(candidates, distances, base)) return false;
        std::string pattern =
            SearchCharacter(candidates, static_cast<std::size_t>(base), order, previous, known);
        if (pattern.empty()) return false;
        previous = pattern.back() - '0';
        patterns.push_back(std::move(pattern));
        base += kCharacterPairs;
    }
    lastWidth = previous;
    return true;
}

bool MatchCheckSymbol(const PairCandidates& candidates, const RoundingDistances& distances,
                      int lastWidth, PatternList& patterns, const PatternSymbols& patternSymbols) {
    // The check character ends 7 pair widths before the end: the straddling one and the six
    // of the stop character follow it.
    const std::int64_t base = static_cast<std::int64_t>(candidates.size()) - 13;
    if (!CharacterInRange(candidates, distances, base)) return false;
    const auto start = static_cast<std::size_t>(base);
    const auto checks = [&](const std::string& pattern) {
        return VerifyCode128Check(patterns, pattern, patternSymbols);
    };
    std::string pattern =
        SearchCharacter(candidates, start, MakeSearchOrder(distances, start), lastWidth, checks);
    if (pattern.empty()) return false;
    patterns.push_back(std::move(pattern));
    return true;
}

bool VerifyCode128Check(const PatternList& dataPatterns, std::string_view checkPattern,
                        const PatternSymbols& patternSymbols) {
    constexpr std::int64_t kStartCValue = 105;
    constexpr std::int64_t kModulus = 103;
    std::int64_t sum = 0;
    std::int64_t weight = 1;
    for (const std::string& pattern : dataPatterns) {
        const int value = Code128SymbolValue(LookupPattern(patternSymbols, pattern));
        if (value < 0) return false;
        sum = (sum + weight * value) % kModulus;
        ++weight;
    }
    const int checkValue = Code128SymbolValue(LookupPattern(patternSymbols, checkPattern));
    if (checkValue < 0) return false;
    return (sum + kStartCValue) % kModulus == checkValue;
}

}  // namespace kesvar
