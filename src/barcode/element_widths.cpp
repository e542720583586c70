#include "barcode/element_widths.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "barcode/reach_kernels.h"
#include "barcode/vector_path.h"

namespace kesvar {

namespace {

// An element ends where the waveform has moved this fraction of the way towards its
// neighbour's value.
constexpr double kEdgeFraction = 0.3;

}  // namespace

int ElementReach(const FineWave& wave, int position, int neighbour, int step) {
    const auto inside = [&wave](std::int64_t x) {
        return x >= 0 && x < static_cast<std::int64_t>(wave.size());
    };
    if (!inside(position) || !inside(neighbour)) return 0;
    const double start = wave[static_cast<std::size_t>(position)];
    const double threshold =
        kEdgeFraction * std::fabs(start - wave[static_cast<std::size_t>(neighbour)]);
    // One step at a time either way: the first sample beyond the threshold, several compared at
    // once.
    const auto from = static_cast<std::size_t>(position);
    if (step == 1) {
        const std::size_t x = WalkForward(ActiveVectorPath(), WalkEnd::Beyond, wave.data(),
                                          from + 1, wave.size(), start, threshold);
        return static_cast<int>((x < wave.size() ? x : wave.size() - 1) - from);
    }
    if (step == -1) {
        const std::size_t x = WalkBackward(ActiveVectorPath(), WalkEnd::Beyond, wave.data(), 0,
                                           from, start, threshold);
        return static_cast<int>(x < from ? from - x : from);
    }
    int steps = 0;
    for (std::int64_t x = std::int64_t{position} + step; inside(x); x += step) {
        ++steps;
        if (std::fabs(wave[static_cast<std::size_t>(x)] - start) > threshold) break;
    }
    return steps;
}

void MeasureElementWidths(const FineWave& wave, std::span<const int> positions,
                          std::span<int> widths) {
    const std::size_t m = positions.size();
    for (int& width : widths) width = 0;
    if (m < 2) return;
    widths[0] = 2 * ElementReach(wave, positions[0], positions[1], +1);
    for (std::size_t i = 1; i + 1 < m; ++i) {
        widths[i] = ElementReach(wave, positions[i], positions[i - 1], -1) +
                    ElementReach(wave, positions[i], positions[i + 1], +1);
    }
    widths[m - 1] = 2 * ElementReach(wave, positions[m - 1], positions[m - 2], -1) + 2;
}

std::string MarkWidest(std::span<const int> widths, int count) {
    std::string text(widths.size(), '0');
    for (int round = 0; round < count; ++round) {
        int best = 0;
        std::size_t widest = widths.size();
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (text[i] == '0' && widths[i] >= best) {
                best = widths[i];
                widest = i;
            }
        }
        if (widest == widths.size()) break;
        text[widest] = '1';
    }
    return text;
}

}  // namespace kesvar
