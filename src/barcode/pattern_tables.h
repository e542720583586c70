// The symbol tables of the three symbologies, and the two library-wide maps between symbol
// texts and pattern texts that the readers and the text assembly look patterns up in.
#pragma once

#include <map>
#include <string_view>

namespace kesvar {

// A sorted map between constant texts, ordered byte-wise as unsigned bytes (the order of
// std::char_traits<char>::compare). It refers to texts that live as long as the program and
// owns none of them.
using SymbolTable = std::map<std::string_view, std::string_view>;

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

}  // namespace kesvar
