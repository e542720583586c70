// ReduceTurnsCode128: one entry per bar and space, at the middle of its flat top or bottom,
// and no more entries than the symbol of the expected length has elements.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "barcode/reach_kernels.h"
#include "barcode/vector_path.h"

#include "barcode/code128/code128_reader.h"

namespace kesvar {

namespace {

// The sample an entry indexes. Entries are whole or half indices of the waveform, far below
// 2^63, where the signed conversion truncates as the unsigned one does, in one instruction.
std::size_t IndexOf(double entry) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(entry));
}

double At(const FineWave& wave, double entry) { return wave[IndexOf(entry)]; }

// The smallest swing above 3.0 between neighbouring entries, less half a level; never below
// 3.0. Small swings are noise on a flat stretch and do not count.
double PlateauTolerance(const FineWave& wave, const TurnList& turns) {
    constexpr double kNoiseSwing = 3.0;
    double smallest = 1e10;
    for (std::size_t i = 1; i < turns.size(); ++i) {
        const double swing = std::fabs(At(wave, turns[i]) - At(wave, turns[i - 1]));
        if (swing > kNoiseSwing && swing < smallest) smallest = swing;
    }
    const double tolerance = smallest - 0.5;
    return tolerance < kNoiseSwing ? kNoiseSwing : tolerance;
}

// Moves every entry to the middle of the stretch around it that stays within tolerance of
// its value, and drops the later entries that fall inside that stretch.
void MergePlateaus(const FineWave& wave, TurnList& turns, double tolerance) {
    // One pass: entry `read` is moved to `kept`, and the entries that its stretch swallows are
    // passed over (they are read unchanged, as none before them moved them).
    std::size_t kept = 0;
    std::size_t read = 0;
    const VectorPath path = ActiveVectorPath();
    while (read < turns.size()) {
        const std::size_t idx = IndexOf(turns[read]);
        const double level = wave[idx];
        // The stretch: the samples on either side within tolerance of the level (a NaN ends
        // it). Sample 0 is never part of a stretch that starts to the left of the entry (an
        // entry at 0 or 1 has no samples to walk to the left).
        const auto [below, above] =
            WalkBothWays(path, WalkEnd::NotWithin, wave.data(), std::min<std::size_t>(idx, 1),
                         idx, wave.size(), level, tolerance);
        const std::size_t left = below == idx ? std::min<std::size_t>(idx, 1) : below + 1;
        const std::size_t right = above - 1;
        turns[kept] = right == left ? turns[read] : static_cast<double>(left + right) * 0.5;
        ++read;
        if (right != left) {
            while (read < turns.size() && turns[read] <= static_cast<double>(right)) ++read;
        }
        ++kept;
    }
    turns.resize(kept);
}

// Drops entries at the end whose step into the symbol is the smaller (signed), the first end
// on a tie, until the list has the target length. Two entries are the least it can compare.
void TrimToLength(const FineWave& wave, TurnList& turns, std::int64_t target) {
    // The entries kept lie from `first` to `last`; the others are removed once at the end.
    std::size_t first = 0;
    std::size_t last = turns.size();
    while (static_cast<std::int64_t>(last - first) > target && last - first >= 2) {
        const double firstStep = At(wave, turns[first + 1]) - At(wave, turns[first]);
        const double lastStep = At(wave, turns[last - 2]) - At(wave, turns[last - 1]);
        if (lastStep < firstStep) {
            --last;
        } else {
            ++first;
        }
    }
    turns.erase(turns.begin() + static_cast<std::ptrdiff_t>(last), turns.end());
    turns.erase(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(first));
}

}  // namespace

void ReduceTurnsCode128(const FineWave& wave, TurnList& turns, int pairCount) {
    const double tolerance = PlateauTolerance(wave, turns);
    MergePlateaus(wave, turns, tolerance);
    TrimToLength(wave, turns, Code128ElementCount(pairCount));
}

}  // namespace kesvar
