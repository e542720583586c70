// The robust reader's edge readings written out plainly: the scan's levels from a sorted copy,
// every edge setting's turning points by a walk over the samples, its runs with each edge's
// envelope and crossings scanned in full, each list read forward and from a reversed copy,
// every reading added. The reference
// that the library's edge readings (which share work between the settings and stop once the
// readings are settled) are checked against; the symbol readers are the library's.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "barcode/robust/edge_readings.h"
#include "barcode/robust/scan_runs.h"
#include "barcode/robust/symbol_readers.h"
#include "barcode/wave.h"

namespace kesvar::reference {

namespace plain_edges {

// How far past the middle level, as a share of the contrast, a turn may lie and still count. With
// a contrast of 160 about a middle of 120, a maximum counts from 80 up and a minimum counts up to
// 160.
constexpr double kSideMargin = 0.25;
// The least retreat that confirms a turn, which applies when the hysteresis share of the contrast
// comes out smaller.
constexpr double kMinSwing = 1.0;
constexpr double kLevelInset = 0.25;
// Turns taken into the envelope beyond the edge's own two on either side, so an edge well inside
// the scan is judged by 18 turns.
constexpr std::size_t kEnvelopeTurns = 8;

using robust::ScanLevels;
using robust::ScanRuns;
using robust::Turn;

// The paper and bar levels: the samples of ranks 2 % from either end, selected in a sorted
// copy; the noise from the spread of the first and the last 8 samples about their means.
inline ScanLevels MeasureLevels(const RawWave& raw) {
    if (raw.size() < 2) return raw.empty() ? ScanLevels{} : ScanLevels{raw[0], raw[0]};
    RawWave sorted = raw;
    // The rank is cut to a whole number: 100 samples give ranks 2 and 97, while 40 samples give 0
    // and 39, the plain minimum and maximum.
    const auto skip = static_cast<std::ptrdiff_t>(0.02 * static_cast<double>(raw.size()));
    const auto low = sorted.begin() + skip;
    const auto high = sorted.end() - 1 - skip;
    std::nth_element(sorted.begin(), low, sorted.end());
    // The first selection leaves nothing smaller than *low behind it, so the search for the high
    // rank can start one past low and does not disturb it.
    std::nth_element(low + 1, high, sorted.end());
    // At most half of the samples, so that the head and tail windows cannot overlap. Two or three
    // samples give a count of 1, for which the divisor below would be zero, and the noise stays 0.
    const std::size_t count = std::min<std::size_t>(8, raw.size() / 2);
    double noise = 0;
    if (count >= 2) {
        double squares = 0;
        for (const bool tail : {false, true}) {
            const std::size_t start = tail ? raw.size() - count : 0;
            double mean = 0;
            for (std::size_t i = start; i < start + count; ++i) mean += raw[i];
            mean /= static_cast<double>(count);
            for (std::size_t i = start; i < start + count; ++i) {
                squares += (raw[i] - mean) * (raw[i] - mean);
            }
        }
        // Each window has its own mean, which costs one degree of freedom apiece: two windows of 8
        // samples divide by 14.
        noise = std::sqrt(squares / static_cast<double>(2 * (count - 1)));
    }
    return {*low, *high, noise};
}

// Both bounds are included, so to must be a valid index. The strict comparison keeps the first of
// equal samples.
inline std::size_t ArgExtreme(const RawWave& raw, std::size_t from, std::size_t to, bool isMax) {
    std::size_t best = from;
    for (std::size_t i = from + 1; i <= to; ++i) {
        if (isMax ? raw[i] > raw[best] : raw[i] < raw[best]) best = i;
    }
    return best;
}

// Seeks maxima and minima in turn. A candidate becomes a turn once the signal has moved back from
// it by the swing. The kinds in the list strictly alternate, which RunsBetween relies on: every
// accepted turn flips the kind sought, and a rejected one takes the turn before it out again.
inline std::vector<Turn> FindTurns(const RawWave& raw, const ScanLevels& levels,
                                   double hysteresis) {
    const double swing = hysteresis * levels.Contrast();
    const double spaceFloor = levels.Middle() - kSideMargin * levels.Contrast();
    const double barCeiling = levels.Middle() + kSideMargin * levels.Contrast();
    std::vector<Turn> turns;
    bool seekMax = true;
    std::size_t candidate = 0;
    for (std::size_t i = 1; i < raw.size(); ++i) {
        const bool further = seekMax ? raw[i] > raw[candidate] : raw[i] < raw[candidate];
        if (further) {
            candidate = i;
            continue;
        }
        if (std::fabs(raw[candidate] - raw[i]) < std::max(swing, kMinSwing)) continue;
        const bool plausible =
            seekMax ? raw[candidate] >= spaceFloor : raw[candidate] <= barCeiling;
        if (plausible) {
            turns.push_back({candidate, seekMax});
            // Sample i is the first to retreat that far, so it is also the extreme of the other
            // kind since the candidate and can open the next search.
            candidate = i;
        } else {
            // A rejected candidate was only a ripple inside the previous element. After a minimum
            // of 40, a rise to 70 and a fall to 25, the 70 is dropped, the 40 is withdrawn, and
            // the search for a minimum resumes with the lowest sample from the withdrawn turn to
            // i. The index must be read before the pop.
            const std::size_t from = turns.empty() ? 0 : turns.back().index;
            if (!turns.empty()) turns.pop_back();
            candidate = ArgExtreme(raw, from, i, !seekMax);
        }
        seekMax = !seekMax;
    }
    // The last candidate has no later retreat to confirm it, so the level test alone decides
    // whether it counts.
    if (!raw.empty()) {
        const bool plausible =
            seekMax ? raw[candidate] >= spaceFloor : raw[candidate] <= barCeiling;
        if (plausible) turns.push_back({candidate, seekMax});
    }
    return turns;
}

// The edge is halfway between the first and the last crossing, so chatter around the level does
// not pull it to one side. Positions treat sample j as covering j to j + 1, with its value at j +
// 0.5.
inline double CrossingBetween(const RawWave& raw, std::size_t from, std::size_t to, double level) {
    std::size_t first = to;
    std::size_t last = to;
    for (std::size_t j = from; j < to; ++j) {
        if ((raw[j] >= level) == (raw[j + 1] >= level)) continue;
        if (first == to) first = j;
        last = j;
    }
    // No pair of samples straddles the level: the edge falls midway between the centres of the two
    // turns.
    if (first == to) return static_cast<double>(from + to) / 2 + 0.5;
    const auto at = [&raw, level](std::size_t j) {
        // Linear interpolation between two sample centres. Samples of 200 and 40 at 10 and 11
        // cross 120 at 10 + 0.5 + 80 / 160 = 11. The divisor is not zero, as the two samples lie
        // on different sides of the level.
        return static_cast<double>(j) + 0.5 + (raw[j] - level) / (raw[j] - raw[j + 1]);
    };
    return (at(first) + at(last)) / 2;
}

inline double EnvelopeMiddle(const RawWave& raw, const std::vector<Turn>& turns, std::size_t k) {
    const std::size_t from = k >= kEnvelopeTurns ? k - kEnvelopeTurns : 0;
    const std::size_t to = std::min(turns.size() - 1, k + 1 + kEnvelopeTurns);
    double hi = raw[turns[k].index];
    double lo = hi;
    for (std::size_t j = from; j <= to; ++j) {
        hi = std::max(hi, raw[turns[j].index]);
        lo = std::min(lo, raw[turns[j].index]);
    }
    return (hi + lo) / 2;
}

// Gives one run per turn. The first run starts at 0 and the last ends at raw.size(), so the widths
// add up to the length of the scan. Without turns the list stays empty.
inline ScanRuns RunsBetween(const RawWave& raw, const std::vector<Turn>& turns,
                            const ScanLevels& levels, bool localLevel) {
    ScanRuns runs;
    if (turns.empty()) return runs;
    runs.firstDark = !turns.front().isMax;
    double previous = 0;
    for (std::size_t k = 0; k + 1 < turns.size(); ++k) {
        const double middle = localLevel ? EnvelopeMiddle(raw, turns, k) : levels.Middle();
        const double a = raw[turns[k].index];
        const double b = raw[turns[k + 1].index];
        const double inset = kLevelInset * std::fabs(a - b);
        // A weak step may miss the middle level altogether. For turns at 200 and 140 with a middle
        // of 120, the level is raised to 140 + 15 = 155, which the step does cross.
        const double level = std::clamp(middle, std::min(a, b) + inset, std::max(a, b) - inset);
        const double edge = CrossingBetween(raw, turns[k].index, turns[k + 1].index, level);
        runs.widths.push_back(edge - previous);
        previous = edge;
    }
    runs.widths.push_back(static_cast<double>(raw.size()) - previous);
    return runs;
}

// The samples smoothed with the weights 1, 2, 1, the ends kept.
inline RawWave SmoothSamples(const RawWave& raw) {
    RawWave smooth = raw;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        // Reads from raw and writes to the copy, so a smoothed value does not feed into its
        // neighbour.
        smooth[i] = (raw[i - 1] + 2 * raw[i] + raw[i + 1]) / 4;
    }
    return smooth;
}

inline ScanRuns Reversed(const ScanRuns& runs) {
    ScanRuns reversed;
    reversed.widths.assign(runs.widths.rbegin(), runs.widths.rend());
    // The last run comes first after the reversal, so its colour decides firstDark.
    reversed.firstDark = runs.widths.empty() ? runs.firstDark : runs.Dark(runs.widths.size() - 1);
    return reversed;
}

}  // namespace plain_edges

// Every edge setting's readings in both directions, added to readings one by one.
inline robust::Scan CollectReadings(const RawWave& raw, int type, int length,
                                    robust::Readings& readings,
                                    const robust::Code128Tolerances& tolerances) {
    using namespace plain_edges;
    if (!robust::LengthReadable(type, length) || raw.size() < robust::kMinSamples) {
        return robust::Scan::Unreadable;
    }
    // Measured once on the samples as acquired. The smoothed copies are judged by the same levels.
    const ScanLevels levels = plain_edges::MeasureLevels(raw);
    if (levels.Contrast() < robust::kMinContrast) return robust::Scan::Unreadable;
    // A noisy scan is still read in full; only the returned verdict differs.
    const robust::Scan scan = levels.noise * robust::kMinSignalToNoise > levels.Contrast()
                                  ? robust::Scan::Noisy
                                  : robust::Scan::Clean;
    const RawWave smooth = SmoothSamples(raw);
    const RawWave smoother = SmoothSamples(smooth);
    // Indexed by the setting's smoothing, which is the number of passes applied: 0, 1 or 2.
    const std::array<const RawWave*, 3> samples = {&raw, &smooth, &smoother};
    for (std::size_t source = 0; source < robust::kEdgeSettings.size(); ++source) {
        const robust::EdgeSettings& settings = robust::kEdgeSettings[source];
        readings.From(static_cast<int>(source));
        const RawWave& wave = *samples[static_cast<std::size_t>(settings.smoothing)];
        const std::vector<Turn> turns = FindTurns(wave, levels, settings.hysteresis);
        for (const bool localLevel : {false, true}) {
            // A setting may ask for the scan level, the local level or both. The turns do not
            // depend on the choice and are found once per setting.
            if (!(localLevel ? settings.localLevel : settings.scanLevel)) continue;
            const ScanRuns runs = RunsBetween(wave, turns, levels, localLevel);
            for (const ScanRuns& list : {runs, Reversed(runs)}) {
                robust::RunTexts texts;
                robust::ReadRuns(list, type, length, texts, tolerances);
                for (std::string& text : texts) readings.Add(std::move(text));
            }
        }
    }
    return scan;
}

}  // namespace kesvar::reference
