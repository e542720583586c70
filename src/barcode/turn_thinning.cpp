#include "barcode/turn_thinning.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "barcode/turning_points.h"

namespace kesvar {

namespace {

constexpr double kFirstFloor = 3.0;

// The swing between two entries; an entry that is no index of the waveform has no value, and
// its neighbour is never removed for it.
double Swing(const FineWave& wave, double from, double to) {
    const auto inside = [&wave](double entry) {
        return entry >= 0.0 && std::trunc(entry) < static_cast<double>(wave.size());
    };
    if (!inside(from) || !inside(to)) return std::numeric_limits<double>::infinity();
    return std::fabs(wave[static_cast<std::size_t>(from)] - wave[static_cast<std::size_t>(to)]);
}

// Compares each anchor with its right neighbour and removes the neighbour when their swing is
// at most threshold; the anchor moves on only past a neighbour that stays. The step counter
// advances on every comparison and runs up to the current length less 2, so a pass that
// removes entries stops short of the list's end and leaves the rest to the next pass.
// The kept entries are packed towards the front as the pass goes, in one sweep of the list.
void ThinningPass(const FineWave& wave, TurnList& turns, double threshold) {
    const std::size_t n = turns.size();
    std::size_t anchor = 0;  // the last kept entry
    std::size_t next = 1;    // the entry compared with it
    std::size_t removed = 0;
    for (std::ptrdiff_t step = 0; step <= static_cast<std::ptrdiff_t>(n - removed) - 2; ++step) {
        if (Swing(wave, turns[anchor], turns[next]) <= threshold) {
            ++removed;
        } else {
            turns[++anchor] = turns[next];
        }
        ++next;
    }
    if (removed == 0) return;
    std::copy(turns.begin() + static_cast<std::ptrdiff_t>(next), turns.end(),
              turns.begin() + static_cast<std::ptrdiff_t>(anchor) + 1);
    turns.resize(n - removed);
}

std::size_t UnsignedLimit(std::int64_t limit) {
    return limit < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit);
}

}  // namespace

void ThinTurns(const FineWave& wave, TurnList& turns, std::int64_t limit) {
    const std::size_t most = UnsignedLimit(limit);
    double floor = kFirstFloor;
    double threshold = MinSwing(wave, turns, floor);
    while (turns.size() > most) {
        ThinningPass(wave, turns, threshold);
        if (turns.size() <= most) break;
        floor += 1.0;
        threshold = MinSwing(wave, turns, floor);
    }
    // The waveform's first and last index are no elements.
    if (!turns.empty()) turns.erase(turns.begin());
    if (!turns.empty()) turns.pop_back();
}

}  // namespace kesvar
