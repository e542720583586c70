#include "barcode/turn_thinning.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "barcode/thinning_kernels.h"
#include "barcode/turning_points.h"
#include "barcode/vector_path.h"

namespace kesvar {

namespace {

constexpr double kFirstFloor = 3.0;
constexpr double kMostSwing = 255.0;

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
// The kept entries are packed towards the front as the pass goes, in one sweep of the list;
// swingOf(a, b) is the swing between the entries at a and b, move(from, to) packs one entry.
template <typename SwingOf, typename Move>
std::size_t ThinningPass(std::size_t n, double threshold, const SwingOf& swingOf,
                         const Move& move) {
    std::size_t anchor = 0;  // the last kept entry
    std::size_t next = 1;    // the entry compared with it
    std::size_t removed = 0;
    for (std::ptrdiff_t step = 0; step <= static_cast<std::ptrdiff_t>(n - removed) - 2; ++step) {
        if (swingOf(anchor, next) <= threshold) {
            ++removed;
        } else {
            move(next, ++anchor);
        }
        ++next;
    }
    if (removed == 0) return n;
    for (; next < n; ++next) move(next, ++anchor);
    return n - removed;
}

std::size_t UnsignedLimit(std::int64_t limit) {
    return limit < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit);
}

// The passes on the list as it is given, its entries read through the wave at every swing.
void ThinEntries(const FineWave& wave, TurnList& turns, std::size_t most) {
    double floor = kFirstFloor;
    double threshold = MinSwing(wave, turns, floor);
    while (turns.size() > most) {
        const std::size_t left = ThinningPass(
            turns.size(), threshold,
            [&](std::size_t a, std::size_t b) { return Swing(wave, turns[a], turns[b]); },
            [&](std::size_t from, std::size_t to) { turns[to] = turns[from]; });
        turns.resize(left);
        if (turns.size() <= most) break;
        floor += 1.0;
        threshold = MinSwing(wave, turns, floor);
    }
}

// The value of every entry that indexes the waveform, NaN for the others: such an entry is
// skipped by MinSwing as a NaN value is, and its swing (infinite) removes no neighbour, as a
// NaN swing removes none (no threshold is infinite). False when an entry lies in (-1, 0),
// which MinSwing reads as index 0 while the swing takes it for none: those lists keep the
// entry-wise passes. The values lie in an array of their own, the entries stay in the list:
// a pass packs both alike.
bool LookUpValues(const FineWave& wave, const TurnList& turns, std::vector<double>& values) {
    values.resize(turns.size());
    return EntryValues(ActiveVectorPath(), wave.data(), wave.size(), turns.data(), turns.size(),
                       values.data());
}

// MinSwing over the values from first on, starting from smallest: a run that no swing ends
// (none is at most -infinity; |a - b| is |b - a|).
double ValueMinSwing(VectorPath path, const std::vector<double>& values, std::size_t first,
                     std::size_t n, double smallest) {
    if (first + 1 < n) {
        SwingRunEnd(path, values.data(), first + 1, n, -std::numeric_limits<double>::infinity(),
                    smallest);
    }
    return smallest;
}

// The passes on the entries' values, looked up once: the same swings, thresholds and removals
// (each pass packs its runs of kept entries as it scans them). A pass also finds the next
// pass's smallest swing: every pair of neighbours it leaves is a pair it compared (an entry
// kept and the one kept before it), or lies in the stretch it did not reach.
void ThinValues(TurnList& turns, std::vector<double>& values, std::size_t most) {
    const VectorPath path = ActiveVectorPath();
    std::size_t n = turns.size();
    double floor = kFirstFloor;
    double smallest = ValueMinSwing(path, values, 0, n, kMostSwing);
    while (n > most) {
        const double threshold = floor > smallest ? floor : smallest;
        smallest = kMostSwing;
        std::size_t reached = 0;
        n = ThinningPassOnValues(path, values.data(), turns.data(), n, threshold, smallest,
                                 reached);
        // The stretch the pass did not reach: its pairs, and the pair it ends on.
        if (n > most) smallest = ValueMinSwing(path, values, reached, n, smallest);
        floor += 1.0;
    }
    turns.resize(n);
}

// The waveform's first and last index are no elements.
void DropEnds(TurnList& turns) {
    if (!turns.empty()) turns.erase(turns.begin());
    if (!turns.empty()) turns.pop_back();
}

}  // namespace

void ThinTurns(const FineWave& wave, TurnList& turns, std::int64_t limit) {
    const std::size_t most = UnsignedLimit(limit);
    static thread_local std::vector<double> values;
    // A list within the limit has no pass to make.
    if (turns.size() > most) {
        if (LookUpValues(wave, turns, values)) {
            ThinValues(turns, values, most);
        } else {
            ThinEntries(wave, turns, most);
        }
    }
    DropEnds(turns);
}

}  // namespace kesvar
