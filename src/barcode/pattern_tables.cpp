// Filling the symbol tables from the constant data of the three symbologies, and the two
// map operations on them.
#include "barcode/pattern_tables.h"

#include <utility>
#include <vector>

#include "barcode/symbol_tables.h"
#include "barcode/wave.h"

namespace kesvar {

namespace {

// Fills the emptied map with the table, in the nodes of its old entries while there are some
// (the map is rebuilt for every waveform; this spares an allocation and a release per entry).
// The tables list their symbols mostly in key order, so each entry is offered at the end first
// (a hint that does not fit costs only the usual search).
template <std::size_t N>
void Insert(SymbolTable& symbolPatterns, std::vector<SymbolTable::node_type>& spare,
            const std::array<SymbolPattern, N>& table) {
    for (const SymbolPattern& entry : table) {
        if (spare.empty()) {
            symbolPatterns.emplace_hint(symbolPatterns.end(), entry.symbol, entry.pattern);
            continue;
        }
        SymbolTable::node_type node = std::move(spare.back());
        spare.pop_back();
        node.key() = entry.symbol;
        node.mapped() = entry.pattern;
        symbolPatterns.insert(symbolPatterns.end(), std::move(node));
    }
}

}  // namespace

void BuildSymbolPatterns(SymbolTable& symbolPatterns, int type) {
    std::vector<SymbolTable::node_type> spare;
    spare.reserve(symbolPatterns.size());
    while (!symbolPatterns.empty()) spare.push_back(symbolPatterns.extract(symbolPatterns.begin()));
    switch (type) {
        case kCode128:
            Insert(symbolPatterns, spare, kCode128Table);
            break;
        case kInterleaved2of5:
            Insert(symbolPatterns, spare, kInterleaved2of5Table);
            break;
        case kCode39:
            Insert(symbolPatterns, spare, kCode39Table);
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
