// The reader's barcode sensor: it turns a symbol's bars and spaces into 8-bit reflectance
// samples, with optics, ink, noise and quantisation. Seeded and deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kesvar_emulator/reader_model.h"

namespace kesvar::emu {

struct KESVAR_EMULATOR_API SensorSettings {
    double samplesPerModule = 4.0;  // sample pitch; fractional values are allowed
    double blur = 0.4;              // Gaussian spread of the optics (sigma), in modules
    double inkSpread = 0.0;         // each bar printed this much wider (negative: thinner)
    double noise = 1.5;             // sigma of the additive Gaussian noise, in sample units
    int bits = 8;                   // quantisation: 2^bits levels over 0 to 255
    double quietZone = 10.0;        // paper before and after the symbol, in modules
    double paperLevel = 200.0;      // reflectance of the paper
    double barLevel = 40.0;         // reflectance of a printed bar
    bool reverse = false;           // the scan runs from the last bar to the first
    double phase = 0.0;             // where the first sample starts, in sample pitches [0, 1)
    std::uint64_t seed = 1;         // of the noise

    // Why the settings cannot be used, or "".
    std::string Check() const;
};

// The number of samples over the symbol and its quiet zones.
KESVAR_EMULATOR_API std::size_t SampleCount(const std::vector<double>& widths,
                                            const SensorSettings& settings);

// One byte per sample, in scan order.
KESVAR_EMULATOR_API std::string SampleBarcode(const std::vector<double>& widths,
                                              const SensorSettings& settings);

}  // namespace kesvar::emu
