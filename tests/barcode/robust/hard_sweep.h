// The harder part of the sweep and the hunt for misreads beyond the emulated sensor: scans of
// heavy blur, a pitch drift, a halo, a box aperture, print voids and spots (see hard_scan.h),
// and, for the hunt, symbols read with a wrong length or as another symbology, damaged and
// random waveforms.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hard_scan.h"
#include "sweep.h"

namespace kesvar::test {

// One condition of the harder part: its name and what it does to the scan.
struct HardCondition {
    const char* name;
    void (*apply)(HardScanSettings& settings, std::uint32_t seed);
};

const std::vector<HardCondition>& HardConditions();

// The case of one condition, symbology, grid point (index into the grid of pitch, noise, ink
// spread, wide ratio and direction, HardGridSize of them) and seed.
std::size_t HardGridSize(emu::Symbology symbology);
SweepCase MakeHardCase(const HardCondition& condition, emu::Symbology symbology,
                       std::size_t gridPoint, std::uint32_t seed);

// A case of the hunt: random settings of every kind, a third of the symbologies each; its
// expected text empty where the waveform holds no symbol of the type and length read (then any
// reading is a misread).
SweepCase MakeHuntCase(std::mt19937& random);

}  // namespace kesvar::test
