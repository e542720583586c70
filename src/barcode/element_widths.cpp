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

// The two reaches across the swing between neighbouring positions: the left one's to the
// right and the right one's to the left, with the swing's threshold found once; both 0 when
// either position lies outside the waveform.
struct SwingReaches {
    int right = 0;  // of the left position
    int left = 0;   // of the right position
};

SwingReaches ReachesAcross(VectorPath path, const FineWave& wave, int position, int next) {
    if (!Inside(wave, position) || !Inside(wave, next)) return {};
    const auto from = static_cast<std::size_t>(position);
    const auto to = static_cast<std::size_t>(next);
    const double threshold = EdgeThreshold(wave, from, to);
    return {ReachRight(path, wave, from, threshold), ReachLeft(path, wave, to, threshold)};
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
    for (int& width : widths) width = 0;
    if (m < 2) return;
    const VectorPath path = ActiveVectorPath();
    int leftReach = 0;  // of the element at positions[i], towards the one before
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const SwingReaches across = ReachesAcross(path, wave, positions[i], positions[i + 1]);
        widths[i] = i == 0 ? 2 * across.right : leftReach + across.right;
        leftReach = across.left;
    }
    widths[m - 1] = 2 * leftReach + 2;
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
