// The symbologies read from the runs of one scan. Each reader looks for its symbol between two
// quiet zones, with the exact number of elements, and appends every text that passes all of its
// checks to a list, in the order of the runs, for the readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "barcode/robust/scan_runs.h"

namespace kesvar::robust {

// The texts read from one waveform over all edge settings and directions: one text when all
// of them agree and at least `needed` of the turning-point searches (the sources) gave it;
// none when they differ or too few read.
class Readings {
public:
    explicit Readings(int needed) : needed_(needed) {}

    // The source of the readings added from now on, 0 to 31.
    void From(int source) { source_ = source; }
    void Add(std::string text);
    std::optional<std::string> Agreed() const;
    // The text when all readings agree and at least one source gave it.
    std::optional<std::string> Unanimous() const;
    // Whether no reading added later can change what Agreed and Unanimous give.
    bool Settled() const;

private:
    int needed_;
    int source_ = 0;
    std::uint32_t sources_ = 0;
    std::optional<std::string> text_;
    bool conflict_ = false;
};

// A quiet zone is at least this many narrow modules of light. (The symbologies ask for ten;
// half of that leaves room for a barcode field cut close to the symbol.)
constexpr double kQuietZoneModules = 5.0;

// Calls read(first, inside) for every dark run `first` that opens `elements` runs with a light
// run on both sides of them, each light run at least twice the mean width of the runs between,
// and that opens(first) lets through; inside is the sum of the runs between. (Every symbology's
// own quiet-zone check is stricter; this one only spares the readers the windows that cannot
// pass.) opens(first) is a reader's own first check, on the window's widths alone: asked before
// the light runs, it spares the sum for every window it turns away. The sum is kept as it goes
// from window to window, the run entering added and the one leaving taken off, and brought up
// to a window only where one is asked for, by the same additions in the same order: a run list
// none of whose windows opens (one read against the symbol's direction, mostly) sums none. For
// the first window (first 1) it is the widths added in order from the first of them.
template <typename Opens, typename Read>
void ForEachWindow(const ScanRuns& runs, std::size_t elements, Opens opens, Read read) {
    if (elements == 0 || runs.Size() < elements + 2) return;
    constexpr double kQuietToMean = 2.0;
    const double* const w = runs.widths.data();
    double inside = 0;       // the widths of runs summed .. summed + elements - 1
    std::size_t summed = 0;  // no window summed yet
    for (std::size_t first = runs.Dark(1) ? 1 : 2; first + elements < runs.Size(); first += 2) {
        if (!opens(first)) continue;
        if (summed == 0) {
            for (std::size_t j = 1; j <= elements; ++j) inside += w[j];
            summed = 1;
        }
        for (; summed < first; ++summed) inside += w[summed + elements] - w[summed];
        const double quiet = kQuietToMean * inside / static_cast<double>(elements);
        if (w[first - 1] >= quiet && w[first + elements] >= quiet) read(first, inside);
    }
}

// ForEachWindow for a reader without a check of its own before the light runs.
template <typename Read>
void ForEachWindow(const ScanRuns& runs, std::size_t elements, Read read) {
    ForEachWindow(runs, elements, [](std::size_t) { return true; }, read);
}

// x rounded to the nearest whole number, halves away from zero (as std::lround), where that lies
// in lo .. hi; lo - 1 where it does not (x not a number too). Written out: the library's
// rounding is a call, which cost more than the rest of a character's reading.
constexpr int RoundedWithin(double x, int lo, int hi) {
    if (!(x > lo - 1 && x < hi + 1)) return lo - 1;
    const int whole = static_cast<int>(x);  // toward zero
    const double fraction = x - whole;      // exact
    const int rounded = whole + (fraction >= 0.5 ? 1 : 0) - (fraction <= -0.5 ? 1 : 0);
    return rounded >= lo && rounded <= hi ? rounded : lo - 1;
}

// Whether RoundedWithin(x, 0, 2) is count (0 to 2): x in -0.5 .. 0.5 without its ends for
// none, count - 0.5 .. count + 0.5 with the lower end for one or two (the fraction that
// RoundedWithin takes is exact, and so are these ends). Two compares where a check needs no
// rounded value.
constexpr bool RoundsTo(double x, int count) {
    const double low = count - 0.5;
    return (x > low || (count > 0 && x == low)) && x < low + 1;
}

// How far a Code 128 measure may lie from its whole number of modules.
struct Code128Tolerances {
    double edge;        // an edge-to-similar-edge distance
    double width;       // one element, after the ink spread is taken off
    double inkSpread;   // bars wider (or thinner) than printed, in modules
    double pitchDrift;  // a character's module against the symbol's
};

// The reader's own tolerances.
inline constexpr Code128Tolerances kCode128Strict{0.38, 0.55, 0.7, 0.2};
// Looser widths, for bearing out another reader's text only: every edge-to-similar-edge
// distance that rounds to its whole number, elements within 0.8 modules, an ink spread to 1
// module, a character's module within 35 % of the symbol's.
inline constexpr Code128Tolerances kCode128Loose{0.5, 0.8, 1.0, 0.35};

// The texts one list of runs gives.
using RunTexts = std::vector<std::string>;

// Code 128 with Start C: pairCount + 1 data characters and the check character.
void ReadCode128Runs(const ScanRuns& runs, int pairCount, RunTexts& texts,
                     const Code128Tolerances& tolerances = kCode128Strict);
// Code 39: count characters between the two "*".
void ReadCode39Runs(const ScanRuns& runs, int count, RunTexts& texts);
// Interleaved 2 of 5: count digits, count even and at least 2.
void ReadI2of5Runs(const ScanRuns& runs, int count, RunTexts& texts);

}  // namespace kesvar::robust
