// Filling the symbol tables from the constant data of the three symbologies, and the two
// map operations on them.
#include "barcode/pattern_tables.h"

#include <algorithm>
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

// The same text: the same characters at the same place (the tables' texts are literals).
bool SameText(std::string_view a, std::string_view b) {
    return a.data() == b.data() && a.size() == b.size();
}

// A table's entries in the order of each of the two maps.
struct SortedTable {
    std::vector<SymbolPattern> bySymbol;
    std::vector<SymbolPattern> byPattern;
};

template <std::size_t N>
SortedTable Sorted(const std::array<SymbolPattern, N>& table) {
    SortedTable sorted{{table.begin(), table.end()}, {table.begin(), table.end()}};
    const TextOrder order;
    std::sort(
        sorted.bySymbol.begin(), sorted.bySymbol.end(),
        [&](const SymbolPattern& a, const SymbolPattern& b) { return order(a.symbol, b.symbol); });
    std::sort(sorted.byPattern.begin(), sorted.byPattern.end(),
              [&](const SymbolPattern& a, const SymbolPattern& b) {
                  return order(a.pattern, b.pattern);
              });
    return sorted;
}

// The table of the type in both orders; nullptr for a type without a table.
const SortedTable* SortedTableOf(int type) {
    static const SortedTable code128 = Sorted(kCode128Table);
    static const SortedTable i2of5 = Sorted(kInterleaved2of5Table);
    static const SortedTable code39 = Sorted(kCode39Table);
    switch (type) {
        case kCode128:
            return &code128;
        case kInterleaved2of5:
            return &i2of5;
        case kCode39:
            return &code39;
        default:
            return nullptr;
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

bool TablesHold(const PatternTables& tables, int type) {
    const SortedTable* table = SortedTableOf(type);
    if (table == nullptr) return tables.symbolPatterns.empty();
    // symbolPatterns: the entries and nothing else, in key order.
    if (tables.symbolPatterns.size() != table->bySymbol.size()) return false;
    auto entry = tables.symbolPatterns.begin();
    for (const SymbolPattern& wanted : table->bySymbol) {
        if (!SameText(entry->first, wanted.symbol) || !SameText(entry->second, wanted.pattern)) {
            return false;
        }
        ++entry;
    }
    // patternSymbols: every pattern with its symbol, found walking both in key order.
    const TextOrder order;
    auto inverted = tables.patternSymbols.begin();
    const auto end = tables.patternSymbols.end();
    for (const SymbolPattern& wanted : table->byPattern) {
        while (inverted != end && order(inverted->first, wanted.pattern)) ++inverted;
        if (inverted == end || !SameText(inverted->first, wanted.pattern) ||
            !SameText(inverted->second, wanted.symbol)) {
            return false;
        }
        ++inverted;
    }
    return true;
}

}  // namespace kesvar
