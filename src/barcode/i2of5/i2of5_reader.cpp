#include "barcode/i2of5/i2of5_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "barcode/element_widths.h"
#include "barcode/turn_thinning.h"

namespace kesvar {

namespace {

// Start: four narrow elements. A digit pair: ten elements, the first digit in the five bars,
// the second in the five spaces between them, two of each five wide. Stop: wide bar, narrow
// space, narrow bar.
constexpr std::size_t kStartElements = 4;
constexpr std::size_t kPairElements = 10;
constexpr std::size_t kDigitElements = 5;
constexpr int kWideDigitElements = 2;
constexpr std::size_t kStopElements = 3;
constexpr std::string_view kStart = "0000";
constexpr std::string_view kStop = "100";

// Digits come in pairs: an odd count is read as the next even one.
std::int64_t EvenCount(int count) { return count % 2 == 0 ? count : std::int64_t{count} + 1; }

std::int64_t ElementCount(int count) { return 5 * EvenCount(count) + 7; }

// A start element is wide when it is off the four's mean width by more than half the mean.
std::string StartText(std::span<const int> widths) {
    const int mean = (widths[0] + widths[1] + widths[2] + widths[3]) / 4;
    std::string text(kStartElements, '0');
    for (std::size_t j = 0; j < kStartElements; ++j) {
        if (std::abs(widths[j] - mean) > 0.5 * mean) text[j] = '1';
    }
    return text;
}

// The digit of the five elements first, first + 2, ..., first + 8.
std::string DigitText(std::span<const int> widths, std::size_t first) {
    std::array<int, kDigitElements> digit{};
    for (std::size_t j = 0; j < kDigitElements; ++j) digit[j] = widths[first + 2 * j];
    return MarkWidest(digit, kWideDigitElements);
}

// The widest of the last three elements is the wide bar; the earlier of equal widths wins.
std::string StopText(std::span<const int> widths) {
    const std::span<const int> stop = widths.last(kStopElements);
    std::string text(kStopElements, '0');
    int best = 0;
    std::size_t widest = kStopElements;
    for (std::size_t j = 0; j < kStopElements; ++j) {
        if (stop[j] > best) {
            best = stop[j];
            widest = j;
        }
    }
    if (widest < kStopElements) text[widest] = '1';
    return text;
}

// The element positions of the turns, in a buffer kept per thread from one reading to the
// next.
std::span<const int> Positions(const TurnList& turns) {
    static thread_local std::vector<int> positions;
    positions.resize(turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) positions[i] = static_cast<int>(turns[i]);
    return positions;
}

// The widths, kept per thread from one reading to the next.
std::vector<int>& ThreadWidths() {
    static thread_local std::vector<int> widths;
    return widths;
}

// The start, digit and stop patterns of the widths of m >= 7 elements.
void AppendPatterns(std::span<const int> widths, PatternList& patterns) {
    const std::size_t m = widths.size();
    patterns.push_back(StartText(widths));
    // Pairs up to the stop; a pair that would run past the list's end is not read.
    for (std::size_t p = kStartElements; p < m - kStopElements && p + kPairElements <= m;
         p += kPairElements) {
        patterns.push_back(DigitText(widths, p));
        patterns.push_back(DigitText(widths, p + 1));
    }
    patterns.push_back(StopText(widths));
}

// The widths of m >= 7 elements when the start and the stop read "0000" and "100", measured
// in three parts. An element's width depends only on its position and its neighbours', so the
// first four widths are those of the first five positions measured alone (whose last width
// is not used), the last three those of the last four positions (whose first width is not
// used), and the others those of positions 3 to m - 3 (whose first and last are not used).
bool FramedWidths(const FineWave& wave, std::span<const int> positions, std::span<int> widths) {
    const std::size_t m = positions.size();
    std::array<int, kStartElements + 1> start{};
    MeasureElementWidths(wave, positions.first(start.size()), start);
    if (StartText(start) != kStart) return false;
    std::array<int, kStopElements + 1> stop{};
    MeasureElementWidths(wave, positions.last(stop.size()), stop);
    if (StopText(stop) != kStop) return false;
    const std::size_t inner = kStartElements - 1;
    MeasureElementWidths(wave, positions.subspan(inner, m - inner - (kStopElements - 1)),
                         widths.subspan(inner, m - inner - (kStopElements - 1)));
    std::copy(start.begin(), start.end() - 1, widths.begin());
    std::copy(stop.begin() + 1, stop.end(), widths.end() - kStopElements);
    return true;
}

}  // namespace

void ReduceTurnsI2of5(const FineWave& wave, TurnList& turns, int count) {
    // The elements and the list's two end entries.
    ThinTurns(wave, turns, ElementCount(count) + 2);
}

bool ReadI2of5(const FineWave& wave, const TurnList& turns, PatternList& patterns, int count) {
    if (static_cast<std::int64_t>(turns.size()) != ElementCount(count)) return false;
    MeasureI2of5(wave, turns, patterns);
    return patterns.front() == kStart && patterns.back() == kStop;
}

bool ReadFramedI2of5(const FineWave& wave, const TurnList& turns, PatternList& patterns,
                     int count) {
    if (static_cast<std::int64_t>(turns.size()) != ElementCount(count)) return false;
    std::vector<int>& widths = ThreadWidths();
    widths.resize(turns.size());
    if (!FramedWidths(wave, Positions(turns), widths)) return false;
    AppendPatterns(widths, patterns);
    return true;
}

int MeasureI2of5(const FineWave& wave, const TurnList& turns, PatternList& patterns) {
    const std::size_t m = turns.size();
    // Too short for a start and a stop: nothing to measure.
    if (m < kStartElements + kStopElements) return static_cast<int>(patterns.size());
    std::vector<int>& widths = ThreadWidths();
    widths.resize(m);
    MeasureElementWidths(wave, Positions(turns), widths);
    AppendPatterns(widths, patterns);
    return static_cast<int>(patterns.size());
}

}  // namespace kesvar
