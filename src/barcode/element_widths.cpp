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

bool Inside(const FineWave& wave, std::int64_t x) {
    return x >= 0 && x < static_cast<std::int64_t>(wave.size());
}

// The threshold of the swing between two samples of the waveform: the same from either end
// (|a - b| is |b - a|).
double EdgeThreshold(const FineWave& wave, std::size_t position, std::size_t neighbour) {
    return kEdgeFraction * std::fabs(wave[position] - wave[neighbour]);
}

// The reach from position to the right and to the left with the threshold given, several
// samples compared at once.
int ReachRight(VectorPath path, const FineWave& wave, std::size_t from, double threshold) {
    const std::size_t x = WalkForward(path, WalkEnd::Beyond, wave.data(), from + 1, wave.size(),
                                      wave[from], threshold);
    return static_cast<int>((x < wave.size() ? x : wave.size() - 1) - from);
}

int ReachLeft(VectorPath path, const FineWave& wave, std::size_t from, double threshold) {
    const std::size_t x =
        WalkBackward(path, WalkEnd::Beyond, wave.data(), 0, from, wave[from], threshold);
    return static_cast<int>(x < from ? from - x : from);
}

}  // namespace

int ElementReach(const FineWave& wave, int position, int neighbour, int step) {
    if (!Inside(wave, position) || !Inside(wave, neighbour)) return 0;
    const auto from = static_cast<std::size_t>(position);
    const double threshold = EdgeThreshold(wave, from, static_cast<std::size_t>(neighbour));
    if (step == 1) return ReachRight(ActiveVectorPath(), wave, from, threshold);
    if (step == -1) return ReachLeft(ActiveVectorPath(), wave, from, threshold);
    const double start = wave[from];
    int steps = 0;
    for (std::int64_t x = std::int64_t{position} + step; Inside(wave, x); x += step) {
        ++steps;
        if (std::fabs(wave[static_cast<std::size_t>(x)] - start) > threshold) break;
    }
    return steps;
}

// Each swing between neighbouring positions gives the reach of both its elements towards it.
void MeasureElementWidths(const FineWave& wave, std::span<const int> positions,
                          std::span<int> widths) {
    const std::size_t m = positions.size();
    for (std::size_t i = m < 2 ? 0 : m; i < widths.size(); ++i) widths[i] = 0;
    if (m < 2) return;
    SwingWidths(ActiveVectorPath(), wave.data(), wave.size(), positions.data(), m,
                kEdgeFraction, widths.data());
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
