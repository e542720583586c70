// The two map operations on the symbol tables; the tables themselves are constant data.
#include "barcode/pattern_tables.h"

namespace kesvar {

void InvertPatterns(SymbolTable& patternSymbols, const SymbolTable& symbolPatterns) {
    for (const auto& [symbol, pattern] : symbolPatterns) patternSymbols[pattern] = symbol;
}

const char* LookupPattern(const SymbolTable& patternSymbols, std::string_view pattern) {
    const auto found = patternSymbols.find(pattern);
    // Every text of the tables is a string literal, so its data is zero-terminated.
    return found == patternSymbols.end() ? nullptr : found->second.data();
}

}  // namespace kesvar
