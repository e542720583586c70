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

// The positions of the nine elements of the character whose first element is entry first.
std::array<int, kCharElements> CharacterPositions(const TurnList& turns, std::size_t first) {
    std::array<int, kCharElements> positions{};
    for (std::size_t j = 0; j < kCharElements; ++j) {
        positions[j] = static_cast<int>(turns[first + j]);
    }
    return positions;
}

// The pattern text of the character whose first element is entry first, as read forward.
std::string ForwardText(const FineWave& wave, const TurnList& turns, std::size_t first) {
    std::array<int, kCharElements> widths{};
    MeasureElementWidths(wave, CharacterPositions(turns, first), widths);
    return MarkWidest(widths, kWideElements);
}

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
        MeasureCode39Char(wave, CharacterPositions(turns, g), patterns, forward);
    }
    // Read backwards, the stop character came first.
    if (!forward) std::reverse(patterns.begin(), patterns.end());
    return patterns.front() == kStartStop && patterns.back() == kStartStop;
}

bool ReadCode39EitherWay(const FineWave& wave, const TurnList& turns, PatternList& patterns,
                         int count) {
    if (static_cast<std::int64_t>(turns.size()) != ElementCount(count)) return false;
    // Both readings measure every character from the same positions to the same widths; the
    // backward one reverses each text and the list. The forward reading holds when both end
    // characters read "*", the backward one when both read "*" reversed, and the characters
    // between them decide neither.
    const std::size_t last = turns.size() - kCharElements;
    const std::string first = ForwardText(wave, turns, 0);
    const std::string closing = ForwardText(wave, turns, last);
    const std::string backwardStar(kStartStop.rbegin(), kStartStop.rend());
    const bool forward = first == kStartStop && closing == kStartStop;
    if (!forward && !(first == backwardStar && closing == backwardStar)) return false;
    // Read either way, the list opens and closes with "*".
    patterns.clear();
    patterns.emplace_back(kStartStop);
    for (std::size_t g = kCharStride; g < last; g += kCharStride) {
        MeasureCode39Char(wave, CharacterPositions(turns, g), patterns, forward);
    }
    if (!forward) std::reverse(patterns.begin() + 1, patterns.end());
    patterns.emplace_back(kStartStop);
    return true;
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
