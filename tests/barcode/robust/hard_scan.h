// Scans harder and less ideal than the emulated sensor makes them, for the robust reader's
// likelihood stage: a blur with a halo, a box aperture, a pitch that drifts along the symbol,
// print voids in bars and spots in spaces. Written apart from the emulator's sensor model: the
// printed profile on a fine grid, convolved with the optics' spread numerically, averaged over
// each sample's pitch.
#pragma once

#include <cstdint>
#include <vector>

#include "barcode/wave.h"

namespace kesvar::test {

struct HardScanSettings {
    double samplesPerModule = 3;
    double phase = 0;        // of the first sample, in sample pitches
    double blur = 1.0;       // the Gaussian sigma of the optics, modules
    double haloShare = 0;    // the light spread by a second, wider Gaussian
    double haloWidth = 2.5;  // its sigma, modules
    double aperture = 0;     // a box aperture along the scan, modules wide
    double drift = 0;        // the module's width in samples changes by this share over the scan
    double inkSpread = 0;    // bars printed this much wider, modules
    double noise = 2;        // sigma, levels
    double paperLevel = 200;
    double barLevel = 40;
    double quietZone = 10;     // modules
    int voids = 0;             // light holes in bars
    int spots = 0;             // dark spots in spaces
    double defectWidth = 0.4;  // modules
    double defectDepth = 0.7;  // share of the contrast a defect takes away or adds
    bool reverse = false;
    std::uint64_t seed = 1;  // of the noise and the defects' places
};

// The 8-bit samples of one scan over the elements (bar first, in modules).
RawWave HardScan(const std::vector<double>& widths, const HardScanSettings& settings);

}  // namespace kesvar::test
