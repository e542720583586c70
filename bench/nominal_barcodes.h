// The emulated reader's waveform of one symbol per symbology at the nominal sensor setting (4
// samples a module, blur 0.4 modules, noise 1.5), about 400 samples each: what the chain's
// benchmark times and the decode loop counts.
#pragma once

#include <cstring>

#include "barcode/wave.h"
#include "kesvar_emulator/barcode.h"
#include "kesvar_emulator/sensor_model.h"

namespace kesvar::bench {

struct Barcode {
    emu::Symbology symbology;
    const char* content;

    int Type() const { return static_cast<int>(symbology); }
    int Length() const { return static_cast<int>(std::strlen(content)); }
};

constexpr Barcode kNominalBarcodes[] = {
    {emu::Symbology::Code128, "123456"},            // 396 samples
    {emu::Symbology::Interleaved2of5, "00987654"},  // 404 samples
    {emu::Symbology::Code39, "A-12"},               // 460 samples
};

inline RawWave NominalWave(const Barcode& barcode) {
    const emu::BarcodeElements elements = emu::Encode(barcode.symbology, barcode.content);
    RawWave raw;
    for (const char sample : emu::SampleBarcode(elements.widths, {})) {
        raw.push_back(static_cast<unsigned char>(sample));
    }
    return raw;
}

}  // namespace kesvar::bench
