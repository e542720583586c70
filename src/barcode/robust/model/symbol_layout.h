// The layout of a barcode symbol in modules, as its type and length fix it: a row of character
// slots, each of a width that does not depend on the character it holds (Code 128: 11 modules;
// an Interleaved 2 of 5 digit pair: 6 narrow and 4 wide elements; a Code 39 character: 6 narrow
// and 3 wide elements and the gap after it). Each slot lists the characters it may hold as the
// edges of their bars, so that a text is one choice of character per slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesvar::robust::model {

// A distance along the symbol in modules: narrow + wide x the wide-to-narrow ratio + gap x the
// Code 39 gap.
struct ModuleSpan {
    double narrow = 0;
    double wide = 0;
    double gap = 0;

    double Modules(double wideRatio, double gapModules) const {
        return narrow + wide * wideRatio + gap * gapModules;
    }
    bool operator==(const ModuleSpan&) const = default;
};

// An edge of a bar inside its slot: where it lies from the slot's start, and whether the bar
// begins there (paper to ink) or ends.
struct SlotEdge {
    ModuleSpan at;
    bool leading = true;
    bool operator==(const SlotEdge&) const = default;
};

struct SlotCandidate {
    std::string text;                 // what the character adds to the reading
    int value = 0;                    // its value for the check character
    std::vector<std::uint8_t> edges;  // indices into Slot::edges, leading and trailing in turn
};

struct Slot {
    ModuleSpan width;
    std::vector<SlotEdge> edges;  // every distinct edge of the candidates
    std::vector<SlotCandidate> candidates;
    int checkWeight = 0;     // the character's weight in the check sum
    bool checkSlot = false;  // the character must equal the check sum
};

struct SymbolLayout {
    std::vector<Slot> slots;
    int checkModulus = 1;  // 103 for Code 128; 1 where no check character exists
    bool hasWideRatio = false;
    bool hasGap = false;

    bool Empty() const { return slots.empty(); }
    ModuleSpan Width() const;
};

// The layout of type 1 (Code 128, Start C, length / 2 + 1 data characters, the check character,
// Stop), 2 (Interleaved 2 of 5 of length digits) or 3 (Code 39 of length characters between the
// two "*"); empty for any other type or a length that cannot be printed.
SymbolLayout LayoutFor(int type, int length);

}  // namespace kesvar::robust::model
