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
    // Each entry's index is found once and serves both pairs that the entry is part of. An entry
    // that is no index of the waveform has no value to compare.
    const double size = static_cast<double>(wave.size());
    bool fromInside = false;
    double fromValue = 0.0;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const double to = std::trunc(turns[i]);
        const bool toInside = to >= 0.0 && to < size;
        const double toValue = toInside ? wave[static_cast<std::size_t>(to)] : 0.0;
        if (i > 0 && fromInside && toInside) {
            const double swing = std::fabs(toValue - fromValue);
            if (smallest >= swing) smallest = swing;
        }
        fromInside = toInside;
        fromValue = toValue;
    }
    return floor > smallest ? floor : smallest;
}

}  // namespace kesvar
