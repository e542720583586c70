#include "barcode/code128/code128_symbol_search.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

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

// A character's six element widths as a pattern text.
using ElementText = std::array<char, kCharacterPairs>;

std::string_view TextOf(const ElementText& text) { return {text.data(), text.size()}; }

// The element widths that the candidate values give after an element of lastWidth modules,
// as a pattern text; false when a width leaves 1 to 4 or the widths do not add up to 11.
bool ElementPattern(const std::array<int, kCharacterPairs>& pairValues, int lastWidth,
                    ElementText& pattern) {
    int previous = lastWidth;
    int modules = 0;
    for (std::size_t i = 0; i < kCharacterPairs; ++i) {
        const int width = pairValues[i] - previous;
        if (width < 1 || width > 4) return false;
        pattern[i] = static_cast<char>('0' + width);
        modules += width;
        previous = width;
    }
    return modules == kCharacterModules;
}

// Tries the candidate combinations of the character at base in nested-loop order: the
// outermost loop over order[0], the innermost over order[5], each through the ranks 0, 1, 2.
// On true, pattern is the first pattern whose symbol (nullptr when the table has none) passes
// fits.
template <typename Fits>
bool SearchCharacter(const PairCandidates& candidates, std::size_t base, const SearchOrder& order,
                     int lastWidth, const PatternSymbols& patternSymbols, const Fits& fits,
                     ElementText& pattern) {
    // The ranks of the six loops, the last loop the fastest, counted up like the digits of a
    // number; pairValues follows them.
    std::array<int, kCharacterPairs> rank{};
    std::array<int, kCharacterPairs> pairValues{};
    for (std::size_t position = 0; position < kCharacterPairs; ++position) {
        pairValues[position] = candidates[base + position][0];
    }
    for (int combination = 0; combination < kCombinations; ++combination) {
        if (ElementPattern(pairValues, lastWidth, pattern) &&
            fits(LookupPattern(patternSymbols, TextOf(pattern)))) {
            return true;
        }
        for (int loop = kCharacterPairs - 1; loop >= 0; --loop) {
            const auto position = static_cast<std::size_t>(order[static_cast<std::size_t>(loop)]);
            int& digit = rank[static_cast<std::size_t>(loop)];
            digit = digit + 1 == kRanks ? 0 : digit + 1;
            pairValues[position] = candidates[base + position][static_cast<std::size_t>(digit)];
            if (digit != 0) break;
        }
    }
    return false;
}

// Whether the patterns are the library's own Code 128 table.
bool IsOwnTable(const PatternSymbols& patternSymbols) {
    const PatternSymbols own = PatternSymbolsOf(kCode128);
    return patternSymbols.byPattern.data() == own.byPattern.data() &&
           patternSymbols.byPattern.size() == own.byPattern.size() &&
           patternSymbols.index == own.index;
}

// A character pattern of the library's table and its element widths.
struct CharacterShape {
    std::string_view text;
    std::array<int, kCharacterPairs> widths{};
};

// The widths an element of a character may have.
constexpr int kWidestElement = 4;
bool ElementWidth(int width) { return width >= 1 && width <= kWidestElement; }

// The library's patterns that a search can spell (six widths of 1 to 4, 11 modules), grouped
// by their first two widths: group 4 x (first - 1) + (second - 1).
using CharacterShapes = std::array<std::vector<CharacterShape>, kWidestElement * kWidestElement>;

std::size_t GroupOf(int first, int second) {
    return static_cast<std::size_t>(kWidestElement * (first - 1) + (second - 1));
}

CharacterShapes MakeCharacterShapes(const PatternSymbols& table) {
    CharacterShapes shapes;
    for (const SymbolPattern& entry : table.byPattern) {
        const std::string_view text = entry.pattern;
        if (text.size() != kCharacterPairs) continue;
        CharacterShape shape{text, {}};
        int modules = 0;
        bool spelt = true;
        for (std::size_t i = 0; i < kCharacterPairs; ++i) {
            shape.widths[i] = text[i] - '0';
            spelt = spelt && ElementWidth(shape.widths[i]);
            modules += shape.widths[i];
        }
        if (spelt && modules == kCharacterModules) {
            shapes[GroupOf(shape.widths[0], shape.widths[1])].push_back(shape);
        }
    }
    return shapes;
}

// The rank of value among a pair width's candidates, -1 when it is none of them.
int RankOf(const std::array<int, kRanks>& ranked, int value) {
    if (ranked[0] == value) return 0;
    if (ranked[1] == value) return 1;
    return ranked[2] == value ? 2 : -1;
}

// A data character of the library's table, found without the combination search: the search
// meets each pattern at the combinations of candidates that spell it (its pair widths fix
// their ranks) and returns the first one it meets. So the result is the spelt pattern of the
// smallest combination number, the rank of order[0] its most significant digit in base 3.
// The first combination, which the search tries first, is tried first here; then the
// candidates of the first two pair widths pick the groups of patterns whose first two widths
// they spell, and only those are matched further.
bool DataFromOwnTable(const PairCandidates& candidates, std::size_t base, const SearchOrder& order,
                      int lastWidth, const PatternSymbols& patternSymbols, ElementText& pattern) {
    std::array<int, kCharacterPairs> nearest{};
    for (std::size_t i = 0; i < kCharacterPairs; ++i) nearest[i] = candidates[base + i][0];
    if (ElementPattern(nearest, lastWidth, pattern) &&
        LookupPattern(patternSymbols, TextOf(pattern)) != nullptr) {
        return true;
    }
    static const CharacterShapes shapes = MakeCharacterShapes(PatternSymbolsOf(kCode128));
    std::array<int, kCharacterPairs> weight{};  // of each position's rank
    int digit = 1;
    for (std::size_t loop = kCharacterPairs; loop-- > 0;) {
        weight[static_cast<std::size_t>(order[loop])] = digit;
        digit *= kRanks;
    }
    const CharacterShape* first = nullptr;
    int firstNumber = kCombinations;
    for (std::size_t rank0 = 0; rank0 < kRanks; ++rank0) {
        const int width0 = candidates[base][rank0] - lastWidth;
        if (!ElementWidth(width0)) continue;
        for (std::size_t rank1 = 0; rank1 < kRanks; ++rank1) {
            const int width1 = candidates[base + 1][rank1] - width0;
            if (!ElementWidth(width1)) continue;
            const int lead =
                static_cast<int>(rank0) * weight[0] + static_cast<int>(rank1) * weight[1];
            for (const CharacterShape& shape : shapes[GroupOf(width0, width1)]) {
                int previous = width1;
                int number = lead;
                std::size_t i = 2;
                for (; i < kCharacterPairs; ++i) {
                    const int rank = RankOf(candidates[base + i], previous + shape.widths[i]);
                    if (rank < 0) break;
                    number += rank * weight[i];
                    previous = shape.widths[i];
                }
                if (i == kCharacterPairs && number < firstNumber) {
                    first = &shape;
                    firstNumber = number;
                }
            }
        }
    }
    if (first == nullptr) return false;
    std::copy(first->text.begin(), first->text.end(), pattern.begin());
    return true;
}

// The check character's value for data patterns (the check rule with the Start C value), or
// -1 when a data pattern has no value.
int CheckValueOf(const PatternList& dataPatterns, const PatternSymbols& patternSymbols) {
    constexpr std::int64_t kStartCValue = 105;
    constexpr std::int64_t kModulus = 103;
    std::int64_t sum = 0;
    std::int64_t weight = 1;
    for (const std::string& pattern : dataPatterns) {
        const int value = Code128SymbolValue(LookupPattern(patternSymbols, pattern));
        if (value < 0) return -1;
        sum = (sum + weight * value) % kModulus;
        ++weight;
    }
    return static_cast<int>((sum + kStartCValue) % kModulus);
}

// The library's own Code 128 table has one pattern for each check value 0 to 102 (the
// values up to 105 are held): the position of its entry by value, -1 where none has it.
constexpr int kHeldValues = 106;
using EntriesByValue = std::array<std::int16_t, kHeldValues>;

EntriesByValue MakeEntriesByValue(const PatternSymbols& table) {
    EntriesByValue entryOf{};
    entryOf.fill(-1);
    for (std::size_t i = 0; i < table.byPattern.size(); ++i) {
        const int value = Code128SymbolValue(table.byPattern[i].symbol.data());
        if (value >= 0 && value < kHeldValues) entryOf[static_cast<std::size_t>(value)] =
            static_cast<std::int16_t>(i);
    }
    return entryOf;
}

// Whether the combination search would find the pattern text of the character at base: its
// pair widths (each element with the one before, the first with an element of lastWidth
// modules) among their candidates and its widths a character's. The search visits every
// combination, and only this one spells the pattern, so it finds it whenever it is there.
bool Reachable(const PairCandidates& candidates, std::size_t base, int lastWidth,
               std::string_view pattern) {
    if (pattern.size() != kCharacterPairs) return false;
    int previous = lastWidth;
    int modules = 0;
    for (std::size_t i = 0; i < kCharacterPairs; ++i) {
        const int width = pattern[i] - '0';
        if (width < 1 || width > 4) return false;
        const int pair = previous + width;
        const auto& ranked = candidates[base + i];
        if (ranked[0] != pair && ranked[1] != pair && ranked[2] != pair) return false;
        modules += width;
        previous = width;
    }
    return modules == kCharacterModules;
}

// The check character of the library's table, whose only pattern with the wanted value is
// looked for directly; false when it is not the library's table (it is then searched).
bool CheckFromOwnTable(const PairCandidates& candidates, std::size_t base, int lastWidth,
                       int wanted, const PatternSymbols& patternSymbols, bool& found,
                       ElementText& pattern) {
    if (!IsOwnTable(patternSymbols)) return false;
    const PatternSymbols own = PatternSymbolsOf(kCode128);
    static const EntriesByValue entryOf = MakeEntriesByValue(own);
    found = false;
    if (wanted >= kHeldValues) return true;
    const std::int16_t entry = entryOf[static_cast<std::size_t>(wanted)];
    if (entry < 0) return true;
    const std::string_view text = own.byPattern[static_cast<std::size_t>(entry)].pattern;
    if (!Reachable(candidates, base, lastWidth, text)) return true;
    std::copy(text.begin(), text.end(), pattern.begin());
    found = true;
    return true;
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
    const auto known = [](const char* symbol) { return symbol != nullptr; };
    const bool ownTable = IsOwnTable(patternSymbols);
    for (int character = 0; character < dataCount; ++character) {
        if (!CharacterInRange(candidates, distances, base)) return false;
        ElementText pattern;
        const auto at = static_cast<std::size_t>(base);
        if (!(ownTable ? DataFromOwnTable(candidates, at, order, previous, patternSymbols, pattern)
                       : SearchCharacter(candidates, at, order, previous, patternSymbols, known,
                                         pattern))) {
            return false;
        }
        previous = pattern.back() - '0';
        patterns.emplace_back(TextOf(pattern));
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
    // The data patterns give the one value the check character may have (none passes when a
    // data pattern has no value).
    const int wanted = CheckValueOf(patterns, patternSymbols);
    if (wanted < 0) return false;
    const auto checks = [wanted](const char* symbol) {
        return Code128SymbolValue(symbol) == wanted;
    };
    ElementText pattern;
    bool found = false;
    if (!CheckFromOwnTable(candidates, start, lastWidth, wanted, patternSymbols, found,
                           pattern)) {
        found = SearchCharacter(candidates, start, MakeSearchOrder(distances, start), lastWidth,
                                patternSymbols, checks, pattern);
    }
    if (!found) return false;
    patterns.emplace_back(TextOf(pattern));
    return true;
}

bool VerifyCode128Check(const PatternList& dataPatterns, std::string_view checkPattern,
                        const PatternSymbols& patternSymbols) {
    const int wanted = CheckValueOf(dataPatterns, patternSymbols);
    return wanted >= 0 && Code128SymbolValue(LookupPattern(patternSymbols, checkPattern)) == wanted;
}

}  // namespace kesvar
