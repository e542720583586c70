// Turning points of the conditioned waveform, and the smallest swing between them.
#include "barcode/turning_points.h"

#include <cmath>

#include "barcode/turn_kernels.h"
#include "barcode/vector_path.h"

namespace kesvar {

void FindTurnPoints(const FineWave& source, TurnList& destination) {
    destination.clear();
    const std::size_t n = source.size();
    if (n == 0) return;
    // The first change between neighbours sets the direction; a waveform without one has no
    // turning points and lists only its two ends.
    std::size_t i = 1;
    while (i < n && source[i - 1] == source[i]) ++i;
    bool rising = i < n && source[i - 1] < source[i];

    destination.push_back(0.0);
    if (i + 1 < n) {
        AppendDirectionChanges(ActiveVectorPath(), source.data(), i + 1, n, rising, destination);
    }
    if (n > 1) destination.push_back(static_cast<double>(n - 1));
}

double MinSwing(const FineWave& wave, const TurnList& turns, double floor) {
    double smallest = 255.0;
    for (std::size_t i = 0; i + 1 < turns.size(); ++i) {
        const double from = std::trunc(turns[i]);
        const double to = std::trunc(turns[i + 1]);
        // An entry that is no index of the waveform has no value to compare.
        if (!(from >= 0.0 && from < static_cast<double>(wave.size()) && to >= 0.0 &&
              to < static_cast<double>(wave.size()))) {
            continue;
        }
        const double swing =
            std::fabs(wave[static_cast<std::size_t>(to)] - wave[static_cast<std::size_t>(from)]);
        if (smallest >= swing) smallest = swing;
    }
    return floor > smallest ? floor : smallest;
}

}  // namespace kesvar
