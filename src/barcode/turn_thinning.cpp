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

// The entries and their values in the waveform, in pairs: entry i at levels[2 i], its value at
// levels[2 i + 1] (the layout SwingRunEnd reads).

// The value of every entry that indexes the waveform, NaN for the others: such an entry is
// skipped by MinSwing as a NaN value is, and its swing (infinite) removes no neighbour, as a
// NaN swing removes none (no threshold is infinite). False when an entry lies in (-1, 0),
// which MinSwing reads as index 0 while the swing takes it for none: those lists keep the
// entry-wise passes.
bool EntryLevels(const FineWave& wave, const TurnList& turns, std::vector<double>& levels) {
    const auto size = static_cast<double>(wave.size());
    levels.resize(2 * turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const double entry = turns[i];
        if (entry > -1.0 && entry < 0.0) return false;
        // Inside the waveform, the signed conversion truncates as the unsigned one does, in
        // one instruction.
        levels[2 * i] = entry;
        levels[2 * i + 1] = entry >= 0.0 && entry < size
                                ? wave[static_cast<std::size_t>(static_cast<std::int64_t>(entry))]
                                : std::numeric_limits<double>::quiet_NaN();
    }
    return true;
}

// The smaller of a swing and the smallest so far, a NaN swing left out: MinSwing's step.
double Smaller(double swing, double smallest) { return swing < smallest ? swing : smallest; }

// MinSwing over the levels from first on, starting from smallest: a run that no swing ends
// (none is at most -infinity; |a - b| is |b - a|).
double LevelMinSwing(VectorPath path, const std::vector<double>& levels, std::size_t first,
                     std::size_t n, double smallest) {
    if (first + 1 < n) {
        SwingRunEnd(path, levels.data(), first + 1, n, -std::numeric_limits<double>::infinity(),
                    smallest);
    }
    return smallest;
}

// Entries from .. from + count - 1 packed to to .., with their values.
void PackLevels(double* levels, std::size_t from, std::size_t count, std::size_t to) {
    std::copy(levels + 2 * from, levels + 2 * (from + count), levels + 2 * to);
}

// One pass on the levels with the threshold: ThinningPass, taken a stretch at a time. While
// the comparisons keep their entries, the anchor is always the entry just before the one
// compared, so a stretch of kept entries is a run of neighbours whose swings are above the
// threshold: it is scanned on the levels as they lie (SwingRunEnd) and then packed as a
// block. A removal holds the anchor, which is compared with the entries after it until one
// stays. Every comparison counts a step as in ThinningPass. smallest takes the smallest swing
// of the pairs kept; reached is the entry that the pass's last comparison leaves as the
// anchor. The number of entries left.
std::size_t LevelPass(VectorPath path, double* levels, std::size_t n, double threshold,
                      double& smallest, std::size_t& reached) {
    std::size_t kept = 1;  // entries [0, kept) are the entries kept; the anchor is the last
    std::size_t next = 1;  // the entry compared next; every entry before it is kept or removed
    std::size_t removed = 0;
    const auto stepsLeft = [&] { return next + removed < n; };
    while (stepsLeft()) {
        // A run of kept neighbours: the anchor is entry next - 1.
        const std::size_t run = next;
        next = SwingRunEnd(path, levels, next, n - removed, threshold, smallest);
        if (kept != run) PackLevels(levels, run, next - run, kept);
        kept += next - run;
        if (!stepsLeft()) break;
        // Entry next is removed; the anchor stays until an entry is kept.
        const double anchor = levels[2 * kept - 1];
        ++removed;
        ++next;
        while (stepsLeft()) {
            const double swing = std::fabs(anchor - levels[2 * next + 1]);
            if (!(swing <= threshold)) {
                smallest = Smaller(swing, smallest);
                PackLevels(levels, next++, 1, kept++);
                break;
            }
            ++removed;
            ++next;
        }
    }
    reached = kept - 1;
    if (removed == 0) return n;
    PackLevels(levels, next, n - next, kept);
    return n - removed;
}

// The passes on the entries' levels, looked up once: the same swings, thresholds and removals.
// A pass also finds the next pass's smallest swing: every pair of neighbours it leaves is a
// pair it compared (an entry kept and the one kept before it), or lies in the stretch it did
// not reach. The entries left go back into turns without the first and the last, which are
// no elements (one copy instead of a copy and a shift).
void ThinLevels(TurnList& turns, std::vector<double>& levels, std::size_t most) {
    const VectorPath path = ActiveVectorPath();
    std::size_t n = turns.size();
    double floor = kFirstFloor;
    double smallest = LevelMinSwing(path, levels, 0, n, kMostSwing);
    while (n > most) {
        const double threshold = floor > smallest ? floor : smallest;
        smallest = kMostSwing;
        std::size_t reached = 0;
        n = LevelPass(path, levels.data(), n, threshold, smallest, reached);
        // The stretch the pass did not reach: its pairs, and the pair it ends on.
        if (n > most) smallest = LevelMinSwing(path, levels, reached, n, smallest);
        floor += 1.0;
    }
    const std::size_t inner = n < 2 ? 0 : n - 2;
    turns.resize(inner);
    for (std::size_t i = 0; i < inner; ++i) turns[i] = levels[2 * (i + 1)];
}

// The waveform's first and last index are no elements.
void DropEnds(TurnList& turns) {
    if (!turns.empty()) turns.erase(turns.begin());
    if (!turns.empty()) turns.pop_back();
}

}  // namespace

void ThinTurns(const FineWave& wave, TurnList& turns, std::int64_t limit) {
    const std::size_t most = UnsignedLimit(limit);
    static thread_local std::vector<double> levels;
    // A list within the limit has no pass to make.
    if (turns.size() > most) {
        if (EntryLevels(wave, turns, levels)) {
            ThinLevels(turns, levels, most);  // the ends dropped with the write-back
            return;
        }
        ThinEntries(wave, turns, most);
    }
    DropEnds(turns);
}

}  // namespace kesvar
