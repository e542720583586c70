// The three symbologies' tables sorted by pattern at compile time, and the lookup in them.
#include "barcode/pattern_tables.h"

#include <algorithm>
#include <array>

#include "barcode/wave.h"

namespace kesvar {

namespace {

template <std::size_t N>
constexpr std::array<SymbolPattern, N> SortedByPattern(std::array<SymbolPattern, N> table) {
    std::sort(table.begin(), table.end(), [](const SymbolPattern& a, const SymbolPattern& b) {
        return TextOrder{}(a.pattern, b.pattern);
    });
    return table;
}

constexpr auto kCode128ByPattern = SortedByPattern(kCode128Table);
constexpr auto kInterleaved2of5ByPattern = SortedByPattern(kInterleaved2of5Table);
constexpr auto kCode39ByPattern = SortedByPattern(kCode39Table);

constexpr std::size_t Power(std::size_t radix, std::size_t exponent) {
    std::size_t power = 1;
    for (std::size_t i = 0; i < exponent; ++i) power *= radix;
    return power;
}

// The positions of the sorted table's patterns of one shape by their number.
template <std::size_t Numbers, std::size_t N>
constexpr std::array<std::int16_t, Numbers> EntriesByNumber(
    const std::array<SymbolPattern, N>& sorted, PatternIndex shape) {
    std::array<std::int16_t, Numbers> entryOf{};
    entryOf.fill(-1);
    for (std::size_t i = 0; i < N; ++i) {
        const std::int32_t number = PatternNumber(shape, sorted[i].pattern);
        if (number >= 0) entryOf[static_cast<std::size_t>(number)] = static_cast<std::int16_t>(i);
    }
    return entryOf;
}

// Code 128's characters: six widths of 1 to 4 modules (the stop's seven are searched).
constexpr PatternIndex kCode128Shape{6, '1', 4, {}};
constexpr auto kCode128Entries =
    EntriesByNumber<Power(4, 6)>(kCode128ByPattern, kCode128Shape);
constexpr PatternIndex kCode128Index{6, '1', 4, kCode128Entries};

// Interleaved 2 of 5's digits (five elements) and Code 39's characters (nine), wide or narrow.
constexpr auto kInterleaved2of5Entries =
    EntriesByNumber<Power(2, 5)>(kInterleaved2of5ByPattern, PatternIndex{5, '0', 2, {}});
constexpr PatternIndex kInterleaved2of5Index{5, '0', 2, kInterleaved2of5Entries};
constexpr auto kCode39Entries =
    EntriesByNumber<Power(2, 9)>(kCode39ByPattern, PatternIndex{9, '0', 2, {}});
constexpr PatternIndex kCode39Index{9, '0', 2, kCode39Entries};

}  // namespace

PatternSymbols PatternSymbolsOf(int type) {
    switch (type) {
        case kCode128:
            return {kCode128ByPattern, &kCode128Index};
        case kInterleaved2of5:
            return {kInterleaved2of5ByPattern, &kInterleaved2of5Index};
        case kCode39:
            return {kCode39ByPattern, &kCode39Index};
        default:
            return {};
    }
}

const char* LookupPattern(const PatternSymbols& patternSymbols, std::string_view pattern) {
    const auto entries = patternSymbols.byPattern;
    if (const PatternIndex* index = patternSymbols.index) {
        // A pattern of the index's shape is in the table exactly where the index holds it.
        const std::int32_t number = PatternNumber(*index, pattern);
        if (number >= 0) {
            const std::int16_t entry = index->entryOf[static_cast<std::size_t>(number)];
            return entry < 0 ? nullptr : entries[static_cast<std::size_t>(entry)].symbol.data();
        }
    }
    const auto found = std::lower_bound(entries.begin(), entries.end(), pattern,
                                        [](const SymbolPattern& entry, std::string_view p) {
                                            return TextOrder{}(entry.pattern, p);
                                        });
    if (found == entries.end() || found->pattern != pattern) return nullptr;
    return found->symbol.data();
}

}  // namespace kesvar
