// The light and dark runs along one scan, measured on the raw samples: the turning points
// with a hysteresis, and between two neighbouring turning points the edge where the samples
// cross a level between them, interpolated to a fraction of a sample.
#pragma once

#include <cstddef>
#include <vector>

#include "barcode/wave.h"

namespace kesvar::robust {

// The paper and bar levels of a scan, taken from the extremes of its samples with the noise
// spikes left out.
struct ScanLevels {
    double low = 0;
    double high = 0;

    double Contrast() const { return high - low; }
    double Middle() const { return (high + low) / 2; }
};

ScanLevels MeasureLevels(const RawWave& raw);

// How one set of edges is found.
struct EdgeSettings {
    bool smooth;        // on the smoothed samples (SmoothSamples), else on the raw ones
    double hysteresis;  // the smallest swing of a turning point, as a share of the contrast
    bool localLevel;    // edge level from the turning points nearby, else the scan's middle
};

// The samples smoothed with the weights 1, 2, 1 (the ends kept): against noise, at the cost
// of a little blur.
RawWave SmoothSamples(const RawWave& raw);

// Run k lies between edge k - 1 and edge k (the scan's ends for the first and last run);
// light and dark runs alternate. Widths are in samples.
struct ScanRuns {
    std::vector<double> widths;
    bool firstDark = false;

    std::size_t Size() const { return widths.size(); }
    bool Dark(std::size_t k) const { return (k % 2 == 1) != firstDark; }
    // The same runs met from the other end of the scan.
    ScanRuns Reversed() const;
};

ScanRuns FindRuns(const RawWave& raw, const ScanLevels& levels, const EdgeSettings& settings);

}  // namespace kesvar::robust
