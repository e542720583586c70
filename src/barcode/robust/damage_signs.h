// Signs in the raw samples that a reading may rest on samples its symbol did not make. A symbology
// without a check character cannot tell a character changed by such samples from a printed one,
// so its edge readings are handed on only where none of these signs shows.
#pragma once

#include <cstddef>

#include "barcode/robust/scan_runs.h"
#include "barcode/wave.h"

namespace kesvar::robust {

// A stretch of the scan overwritten (a dropout of the sensor or of the link): a run of equal
// samples that the paper's noise makes improbable, samples far beyond the paper or the bars, or
// a step between neighbouring samples far steeper than the steepest edges of the symbol.
bool ShowsDamage(const RawWave& raw, const ScanLevels& levels);

// The dark runs along the scan: the lowest points of the samples, smoothed once, with a swing of
// 12 % of the contrast to the light on both sides. Each bar of a symbol whose narrow
// elements stand out of the noise counts once; fewer mean faint narrow bars, which the edges may
// have lost or found where noise put them.
std::size_t CountDarkRuns(const RawWave& raw, const ScanLevels& levels);

// ShowsDamage and CountDarkRuns in one pass over the samples, whose two walks, neither waiting
// for the other, then overlap.
struct ScanSigns {
    bool damage = false;
    std::size_t darkRuns = 0;
};
ScanSigns ReadScanSigns(const RawWave& raw, const ScanLevels& levels);

}  // namespace kesvar::robust
