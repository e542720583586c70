// The constant lookup from the pattern texts that the readers make to the symbol texts they
// stand for, built at compile time from the three symbologies' tables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "barcode/symbol_tables.h"

namespace kesvar {

// Byte-wise order of texts as unsigned bytes, a shorter text before every longer one that it
// starts: the order of std::less<std::string_view>, compared in place, without a call of
// memcmp for texts of a few characters.
struct TextOrder {
    constexpr bool operator()(std::string_view a, std::string_view b) const {
        const std::size_t common = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < common; ++i) {
            const auto x = static_cast<unsigned char>(a[i]);
            const auto y = static_cast<unsigned char>(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

// A flat index of the patterns of one shape: `length` characters, each one of the `radix`
// characters from `low` on. A pattern of that shape is the number of its characters read as
// digits, the first the lowest; entryOf holds, for every number, the position of its entry in
// the table, or -1 where the table has no such pattern.
struct PatternIndex {
    std::size_t length = 0;
    char low = '0';
    int radix = 2;
    std::span<const std::int16_t> entryOf;
};

// The number of a pattern of the index's shape; -1 for a text of any other shape.
constexpr std::int32_t PatternNumber(const PatternIndex& index, std::string_view pattern) {
    if (pattern.size() != index.length) return -1;
    std::int32_t number = 0;
    for (std::size_t i = pattern.size(); i-- > 0;) {
        const int digit = pattern[i] - index.low;
        if (digit < 0 || digit >= index.radix) return -1;
        number = number * index.radix + digit;
    }
    return number;
}

// A table's entries sorted by pattern text (in TextOrder, no pattern twice): what the readers
// and the text assemblies look patterns up in. It refers to texts that live as long as the
// program (string literals, so every symbol text is zero-terminated) and owns none of them.
// The symbologies' own tables come with a flat index of their patterns of the readers' shape
// (a table of a test's own may have none: it is then searched).
struct PatternSymbols {
    std::span<const SymbolPattern> byPattern;
    const PatternIndex* index = nullptr;
};

// The patterns of the barcode type: 1 Code 128, 2 Interleaved 2 of 5, 3 Code 39; none for any
// other type. The three tables' patterns differ in length or alphabet, so a reader of one
// type never makes a pattern of another.
PatternSymbols PatternSymbolsOf(int type);

// The symbol text stored for a pattern, or nullptr when the pattern is not in the table.
const char* LookupPattern(const PatternSymbols& patternSymbols, std::string_view pattern);

}  // namespace kesvar
