// Filling the symbol tables from the constant data of the three symbologies, and the two
// map operations on them.
#include "barcode/pattern_tables.h"

#include "barcode/symbol_tables.h"
#include "barcode/wave.h"

namespace kesvar {

namespace {

// The tables list their symbols mostly in key order, so each entry is offered at the end first
// (a hint that does not fit costs only the usual search).
template <std::size_t N>
void Insert(SymbolTable& symbolPatterns, const std::array<SymbolPattern, N>& table) {
    for (const SymbolPattern& entry : table) {
        symbolPatterns.emplace_hint(symbolPatterns.end(), entry.symbol, entry.pattern);
    }
}

}  // namespace

void BuildSymbolPatterns(SymbolTable& symbolPatterns, int type) {
    symbolPatterns.clear();
    switch (type) {
        case kCode128:
            Insert(symbolPatterns, kCode128Table);
            break;
        case kInterleaved2of5:
            Insert(symbolPatterns, kInterleaved2of5Table);
            break;
        case kCode39:
            Insert(symbolPatterns, kCode39Table);
            break;
        default:
            break;
    }
}

void InvertPatterns(SymbolTable& patternSymbols, const SymbolTable& symbolPatterns) {
    for (const auto& [symbol, pattern] : symbolPatterns) patternSymbols[pattern] = symbol;
}

const char* LookupPattern(const SymbolTable& patternSymbols, std::string_view pattern) {
    const auto found = patternSymbols.find(pattern);
    // Every text of the tables is a string literal, so its data is zero-terminated.
    return found == patternSymbols.end() ? nullptr : found->second.data();
}

}  // namespace kesvar
