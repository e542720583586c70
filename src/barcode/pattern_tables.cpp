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

}  // namespace

PatternSymbols PatternSymbolsOf(int type) {
    switch (type) {
        case kCode128:
            return {kCode128ByPattern};
        case kInterleaved2of5:
            return {kInterleaved2of5ByPattern};
        case kCode39:
            return {kCode39ByPattern};
        default:
            return {};
    }
}

const char* LookupPattern(const PatternSymbols& patternSymbols, std::string_view pattern) {
    const auto entries = patternSymbols.byPattern;
    const auto found = std::lower_bound(entries.begin(), entries.end(), pattern,
                                        [](const SymbolPattern& entry, std::string_view p) {
                                            return TextOrder{}(entry.pattern, p);
                                        });
    if (found == entries.end() || found->pattern != pattern) return nullptr;
    return found->symbol.data();
}

}  // namespace kesvar
