#include "barcode/code39/code39_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "barcode/element_widths.h"
#include "barcode/turn_thinning.h"

namespace kesvar {

namespace {

// Every character has nine elements, three of them wide, and one inter-character space after
// it; the start and stop character is "*".
constexpr std::size_t kCharElements = 9;
constexpr std::size_t kCharStride = 10;
constexpr int kWideElements = 3;
constexpr std::string_view kStartStop = "010010100";

// Elements of count characters and the start and stop characters.
std::int64_t ElementCount(int count) { return 10 * std::int64_t{count} + 19; }

}  // namespace

void ReduceTurnsCode39(const FineWave& wave, TurnList& turns, int count) {
    // The elements and the list's two end entries.
    ThinTurns(wave, turns, ElementCount(count) + 2);
}

bool ReadCode39(const FineWave& wave, const TurnList& turns, PatternList& patterns, int count,
                bool forward) {
    if (static_cast<std::int64_t>(turns.size()) != ElementCount(count)) return false;
    patterns.clear();
    for (std::size_t g = 0; g + 1 < turns.size(); g += kCharStride) {
        std::array<int, kCharElements> positions{};
        for (std::size_t j = 0; j < kCharElements; ++j) {
            positions[j] = static_cast<int>(turns[g + j]);
        }
        MeasureCode39Char(wave, positions, patterns, forward);
    }
    // Read backwards, the stop character came first.
    if (!forward) std::reverse(patterns.begin(), patterns.end());
    return patterns.front() == kStartStop && patterns.back() == kStartStop;
}

void MeasureCode39Char(const FineWave& wave, const std::array<int, 9>& positions,
                       PatternList& patterns, bool forward) {
    std::array<int, kCharElements> widths{};
    MeasureElementWidths(wave, positions, widths);
    std::string text = MarkWidest(widths, kWideElements);
    // Read backwards, the elements came last to first.
    if (!forward) std::reverse(text.begin(), text.end());
    patterns.push_back(std::move(text));
}

}  // namespace kesvar
