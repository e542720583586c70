// The layouts in modules that the type and length fix.
#include "barcode/robust/model/symbol_layout.h"

#include <gtest/gtest.h>

namespace kesvar::robust::model {
namespace {

TEST(SymbolLayout, SlotsAndWidthsFollowTypeAndLength) {
    struct Case {
        int type;
        int length;
        std::size_t slots;
        double modules;  // at a wide-to-narrow ratio of 2.5 and a gap of 1
        std::size_t candidatesInside;
    };
    constexpr Case kCases[] = {
        // Start C, FNC1 and four pairs, check, Stop (13 modules with its final bar).
        {1, 8, 8, 11 * 7 + 13, 103},
        {1, 0, 4, 11 * 3 + 13, 103},
        // Start (4), four pairs of 6 + 4 x 2.5, stop (2 + 2.5).
        {2, 8, 6, 4 + 4 * 16 + 4.5, 100},
        // "*", four characters of 6 + 3 x 2.5 and the gap after each, "*".
        {3, 4, 6, 6 * 13.5 + 5, 43},
    };
    for (const Case& c : kCases) {
        const SymbolLayout layout = LayoutFor(c.type, c.length);
        ASSERT_EQ(layout.slots.size(), c.slots) << c.type << " " << c.length;
        EXPECT_DOUBLE_EQ(layout.Width().Modules(2.5, 1), c.modules) << c.type;
        EXPECT_EQ(layout.slots[1].candidates.size(), c.candidatesInside) << c.type;
        EXPECT_EQ(layout.slots.front().candidates.size(), 1u) << c.type;
        EXPECT_EQ(layout.slots.back().candidates.size(), 1u) << c.type;
        // Every character's bars end inside its slot, leading and trailing edges in turn.
        for (const Slot& slot : layout.slots) {
            for (const SlotCandidate& candidate : slot.candidates) {
                ASSERT_EQ(candidate.edges.size() % 2, 0u);
                for (std::size_t k = 0; k < candidate.edges.size(); ++k) {
                    const SlotEdge& edge = slot.edges[candidate.edges[k]];
                    EXPECT_EQ(edge.leading, k % 2 == 0);
                    EXPECT_LE(edge.at.Modules(2.5, 1), slot.width.Modules(2.5, 1));
                }
            }
        }
    }
    // Code 128's check slot: the check sum's weights 1 (Start C), 1, 2, ... for the data.
    const SymbolLayout code128 = LayoutFor(1, 4);
    EXPECT_EQ(code128.checkModulus, 103);
    EXPECT_EQ(code128.slots[0].checkWeight, 1);
    EXPECT_EQ(code128.slots[3].checkWeight, 3);
    EXPECT_TRUE(code128.slots[4].checkSlot);
}

TEST(SymbolLayout, NothingForWhatCannotBePrinted) {
    EXPECT_TRUE(LayoutFor(0, 8).Empty());
    EXPECT_TRUE(LayoutFor(4, 8).Empty());
    EXPECT_TRUE(LayoutFor(1, -2).Empty());
    EXPECT_TRUE(LayoutFor(2, 7).Empty());  // odd
    EXPECT_TRUE(LayoutFor(2, 0).Empty());
    EXPECT_TRUE(LayoutFor(3, -1).Empty());
    EXPECT_TRUE(LayoutFor(3, 127).Empty());  // longer than the stage searches
}

}  // namespace
}  // namespace kesvar::robust::model
