/*
 * Builds the layout of a symbol from its type and length: a row of slots, each with a width and
 * the characters that may stand there. LayoutFor checks the request and picks a builder, which
 * turns pattern strings into element widths and passes them to AddCandidate to become bar edges.
 * Widths stay split into narrow, wide and gap counts, because the wide ratio and the gap are known
 * only once a geometry is given. An unsupported request yields a layout without slots.
 */
#include "barcode/robust/model/symbol_layout.h"

#include <algorithm>
#include <string_view>

#include "barcode/symbol_tables.h"
#include "barcode/wave.h"

namespace kesvar::robust::model {

namespace {

constexpr int kCode128StartC = 105;
constexpr int kCode128Stop = 106;
// Data and check characters take values 0 to 102; the start and stop patterns lie above, so a data
// slot cannot offer them.
constexpr int kCode128DataValues = 103;
constexpr int kCode128Modulus = 103;
constexpr int kMaxCode128Length = 123;
constexpr int kMaxLength = 127;
// Longer symbols are left to the edge-based readings: the likelihood search grows with them.
constexpr int kMaxModelSlots = 40;

ModuleSpan Plus(ModuleSpan a, ModuleSpan b) {
    return {a.narrow + b.narrow, a.wide + b.wide, a.gap + b.gap};
}

// Adds a character of the given element widths (bar first) to the slot.
void AddCandidate(Slot& slot, std::string text, int value,
                  const std::vector<ModuleSpan>& elements) {
    SlotCandidate candidate{std::move(text), value, {}};
    ModuleSpan at;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const ModuleSpan end = Plus(at, elements[k]);
        // Even elements are bars and give two edges; odd ones are spaces and only move the
        // position on. Widths 2, 1, 2, 2, 2, 2 give bars at 0 to 2, 3 to 5 and 7 to 9.
        if (k % 2 == 0) {
            for (const SlotEdge edge : {SlotEdge{at, true}, SlotEdge{end, false}}) {
                // Candidates share an edge of equal position and direction. Exact comparison works
                // because the widths are small whole numbers, which add without rounding.
                auto found = std::find(slot.edges.begin(), slot.edges.end(), edge);
                if (found == slot.edges.end()) found = slot.edges.insert(slot.edges.end(), edge);
                // The index is kept in one byte, so a slot can hold at most 256 distinct edges.
                candidate.edges.push_back(static_cast<std::uint8_t>(found - slot.edges.begin()));
            }
        }
        at = end;
    }
    slot.candidates.push_back(std::move(candidate));
}

std::vector<ModuleSpan> Code128Elements(std::string_view pattern) {
    std::vector<ModuleSpan> elements;
    for (const char c : pattern) elements.push_back({static_cast<double>(c - '0'), 0, 0});
    return elements;
}

std::vector<ModuleSpan> WideNarrowElements(std::string_view pattern) {
    std::vector<ModuleSpan> elements;
    for (const char c : pattern)
        elements.push_back(c == '1' ? ModuleSpan{0, 1, 0} : ModuleSpan{1, 0, 0});
    return elements;
}

Slot FixedSlot(ModuleSpan width, const std::vector<ModuleSpan>& elements) {
    Slot slot;
    slot.width = width;
    AddCandidate(slot, "", 0, elements);
    return slot;
}

SymbolLayout Code128Layout(int length) {
    SymbolLayout layout;
    layout.checkModulus = kCode128Modulus;
    // Length 10 gives 6 data slots, and 9 slots in all with start, check and stop.
    const int dataCount = length / 2 + 1;
    Slot start = FixedSlot({11, 0, 0}, Code128Elements(kCode128Table[kCode128StartC].pattern));
    // FixedSlot leaves the value at 0, but Code 128 counts the start in its check sum: data values
    // 10 and 20 give 105 + 1 x 10 + 2 x 20 = 155, and 155 mod 103 = 52.
    start.candidates[0].value = kCode128StartC;
    start.checkWeight = 1;
    layout.slots.push_back(start);
    Slot data;
    data.width = {11, 0, 0};
    for (int value = 0; value < kCode128DataValues; ++value) {
        const SymbolPattern& entry = kCode128Table[static_cast<std::size_t>(value)];
        AddCandidate(data, std::string(entry.symbol), value, Code128Elements(entry.pattern));
    }
    for (int k = 1; k <= dataCount; ++k) {
        data.checkWeight = k;
        layout.slots.push_back(data);
    }
    // Changed after the data slots were copied in, so the check flag and zero weight reach this
    // last copy alone.
    data.checkWeight = 0;
    data.checkSlot = true;
    layout.slots.push_back(data);
    layout.slots.push_back(
        FixedSlot({13, 0, 0}, Code128Elements(kCode128Table[kCode128Stop].pattern)));
    return layout;
}

SymbolLayout I2of5Layout(int length) {
    SymbolLayout layout;
    layout.hasWideRatio = true;
    layout.slots.push_back(FixedSlot({4, 0, 0}, WideNarrowElements("0000")));
    Slot pair;
    // Two digits of five elements, two of them wide, make 6 narrow and 4 wide whichever digits
    // they are, so the slot's width is fixed.
    pair.width = {6, 4, 0};
    for (int first = 0; first < 10; ++first) {
        for (int second = 0; second < 10; ++second) {
            const std::string_view bars =
                kInterleaved2of5Table[static_cast<std::size_t>(first)].pattern;
            const std::string_view spaces =
                kInterleaved2of5Table[static_cast<std::size_t>(second)].pattern;
            // The first digit sets the bars and the second the spaces: 10001 and 01001 become
            // 1001000011. Both patterns must be equally long.
            std::string interleaved;
            for (std::size_t k = 0; k < bars.size(); ++k) {
                interleaved += bars[k];
                interleaved += spaces[k];
            }
            AddCandidate(
                pair,
                std::string(kInterleaved2of5Table[static_cast<std::size_t>(first)].symbol) +
                    std::string(kInterleaved2of5Table[static_cast<std::size_t>(second)].symbol),
                first * 10 + second, WideNarrowElements(interleaved));
        }
    }
    for (int k = 0; k < length / 2; ++k) layout.slots.push_back(pair);
    layout.slots.push_back(FixedSlot({2, 1, 0}, WideNarrowElements("100")));
    return layout;
}

SymbolLayout Code39Layout(int length) {
    SymbolLayout layout;
    layout.hasWideRatio = true;
    layout.hasGap = true;
    std::string_view star;
    for (const SymbolPattern& entry : kCode39Table) {
        if (entry.symbol == "*") star = entry.pattern;
    }
    std::vector<ModuleSpan> starElements = WideNarrowElements(star);
    // Copied before the gap is added, since the closing star has no character after it.
    const std::vector<ModuleSpan> starAlone = starElements;
    starElements.push_back({0, 0, 1});  // the gap to the next character
    layout.slots.push_back(FixedSlot({6, 3, 1}, starElements));
    Slot character;
    character.width = {6, 3, 1};
    for (const SymbolPattern& entry : kCode39Table) {
        if (entry.symbol == "*") continue;
        std::vector<ModuleSpan> elements = WideNarrowElements(entry.pattern);
        // The gap is the tenth element and so a space: it adds no edge, and its width is counted
        // in the slot's.
        elements.push_back({0, 0, 1});
        AddCandidate(character, std::string(entry.symbol), 0, elements);
    }
    for (int k = 0; k < length; ++k) layout.slots.push_back(character);
    layout.slots.push_back(FixedSlot({6, 3, 0}, starAlone));
    return layout;
}

}  // namespace

// Kept in the three units: a Code 128 layout for length 10 is 8 x 11 + 13 = 101 narrow modules.
ModuleSpan SymbolLayout::Width() const {
    ModuleSpan total;
    for (const Slot& slot : slots) total = Plus(total, slot.width);
    return total;
}

SymbolLayout LayoutFor(int type, int length) {
    SymbolLayout layout;
    switch (type) {
        case kCode128:
            if (length >= 0 && length <= kMaxCode128Length) layout = Code128Layout(length);
            break;
        case kInterleaved2of5:
            if (length >= 2 && length <= kMaxLength && length % 2 == 0)
                layout = I2of5Layout(length);
            break;
        case kCode39:
            if (length >= 0 && length <= kMaxLength) layout = Code39Layout(length);
            break;
        default:
            break;
    }
    // Exactly 40 slots still pass, so the longest lengths are 73 for Code 128, 76 for Interleaved
    // 2 of 5 and 38 for Code 39.
    if (layout.slots.size() > kMaxModelSlots) return {};
    return layout;
}

}  // namespace kesvar::robust::model
