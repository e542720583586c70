// The symbol tables of the three symbologies, and the two library-wide maps between symbol
// texts and pattern texts that the readers and the text assembly look patterns up in.
#pragma once

#include <map>
#include <string_view>

namespace kesvar {

// Byte-wise order of texts as unsigned bytes, a shorter text before every longer one that it
// starts: the order of std::less<std::string_view>, compared in place, without a call of
// memcmp for texts of a few characters.
struct TextOrder {
    bool operator()(std::string_view a, std::string_view b) const {
        const std::size_t common = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < common; ++i) {
            const auto x = static_cast<unsigned char>(a[i]);
            const auto y = static_cast<unsigned char>(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

// A sorted map between constant texts, ordered byte-wise as unsigned bytes (the order of
// std::char_traits<char>::compare). It refers to texts that live as long as the program and
// owns none of them.
using SymbolTable = std::map<std::string_view, std::string_view, TextOrder>;

// Empties symbolPatterns (symbol text -> pattern text), then fills it with the table of the
// barcode type: 1 Code 128, 2 Interleaved 2 of 5, 3 Code 39; any other type leaves it empty.
void BuildSymbolPatterns(SymbolTable& symbolPatterns, int type);

// For every (symbol, pattern) of symbolPatterns, in key order: patternSymbols[pattern] =
// symbol, adding the key or replacing its value.
void InvertPatterns(SymbolTable& patternSymbols, const SymbolTable& symbolPatterns);

// The symbol text stored for a pattern, or nullptr when the pattern is not a key.
const char* LookupPattern(const SymbolTable& patternSymbols, std::string_view pattern);

// The two tables of the library. symbolPatterns is rebuilt for every recognition;
// patternSymbols only grows while the library is loaded. Reset is for tests.
struct PatternTables {
    SymbolTable symbolPatterns;
    SymbolTable patternSymbols;

    void Reset() {
        symbolPatterns.clear();
        patternSymbols.clear();
    }
};

// Whether the tables already are what BuildSymbolPatterns for the type and InvertPatterns
// then make of them: symbolPatterns holds exactly the type's entries, and patternSymbols holds
// each of its patterns with its symbol (entries that refer to the table's own texts).
bool TablesHold(const PatternTables& tables, int type);

}  // namespace kesvar
