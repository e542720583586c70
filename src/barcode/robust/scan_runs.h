// The light and dark runs along one scan, measured on the raw samples: the turning points
// with a hysteresis, and between two neighbouring turning points the edge where the samples
// cross a level between them, interpolated to a fraction of a sample.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "barcode/wave.h"

namespace kesvar::robust {

// The paper and bar levels of a scan, taken from the extremes of its samples with the noise
// spikes left out, and its noise, from the first and the last samples (paper of the quiet
// zones in every scan that can be read).
struct ScanLevels {
    double low = 0;
    double high = 0;
    double noise = 0;  // the standard deviation of the paper at both ends of the scan

    double Contrast() const { return high - low; }
    double Middle() const { return (high + low) / 2; }
};

ScanLevels MeasureLevels(const RawWave& raw);

// How the edges are found: the turning points of the samples (smoothed `smoothing` times
// by SmoothSamples first) with a hysteresis, as a share of the contrast; then the edges at
// the scan's middle level, at the local level from the turning points nearby, or both (two
// run lists).
struct EdgeSettings {
    int smoothing;  // 0, 1 or 2
    double hysteresis;
    bool scanLevel;
    bool localLevel;
};

// A turning point: the highest point of a light run or the lowest of a dark run.
struct Turn {
    std::size_t index;
    bool isMax;

    friend bool operator==(const Turn&, const Turn&) = default;
};

// The samples smoothed with the weights 1, 2, 1 (the ends kept): against noise, at the cost
// of a little blur.
RawWave SmoothSamples(const RawWave& raw);
// The same into smooth, whose earlier contents go.
void SmoothSamples(const RawWave& raw, RawWave& smooth);

// Run k lies between edge k - 1 and edge k (the scan's ends for the first and last run);
// light and dark runs alternate. Widths are in samples.
struct ScanRuns {
    std::vector<double> widths;
    bool firstDark = false;

    std::size_t Size() const { return widths.size(); }
    bool Dark(std::size_t k) const { return (k % 2 == 1) != firstDark; }
    // The same runs met from the other end of the scan, into reversed (whose earlier runs go;
    // a list kept from scan to scan keeps its memory).
    void Reverse(ScanRuns& reversed) const;
};

// The turning points whose swing to the next one is at least hysteresis x the contrast,
// alternating highest and lowest points, into turns (whose earlier points go).
void FindTurns(const RawWave& raw, const ScanLevels& levels, double hysteresis,
               std::vector<Turn>& turns);

// One search for FindTurnsTogether: the samples, the hysteresis and where the points go.
struct TurnSearch {
    const RawWave* samples;
    double hysteresis;
    std::vector<Turn>* turns;
};

// What FindTurns finds for every search, to the point (every list's earlier points go). A search
// of a wider hysteresis on the same samples as a narrower one takes its points where they are
// bound to be the same, instead of walking the samples again. Where takenFrom is given (one
// entry a search), it receives for every search the one that walked the samples for its
// points: itself, or one on the same samples whose points are the same.
void FindTurnsTogether(std::span<const TurnSearch> searches, const ScanLevels& levels,
                       std::span<std::size_t> takenFrom = {});

// The runs between the edges that lie between neighbouring turning points, at the scan's
// middle level or at the local level, into runs (whose earlier runs go).
void RunsBetween(const RawWave& raw, const std::vector<Turn>& turns, const ScanLevels& levels,
                 bool localLevel, ScanRuns& runs);

// The runs at both levels at once, the same as the two lists RunsBetween makes, into scanRuns
// and localRuns: the turning points, their values and one window of samples taken for both.
void RunsBetween(const RawWave& raw, const std::vector<Turn>& turns, const ScanLevels& levels,
                 ScanRuns& scanRuns, ScanRuns& localRuns);

}  // namespace kesvar::robust
