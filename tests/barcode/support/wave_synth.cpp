/*
 * Chains the emulator's encoder to its sensor model, with element widths passed between them.
 */
#include "wave_synth.h"

namespace kesvar::test {

RawWave SynthWave(emu::Symbology symbology, std::string_view content,
                  const emu::SensorSettings& settings, double wideRatio) {
    const emu::BarcodeElements elements = emu::Encode(symbology, content, wideRatio);
    if (!elements.Ok()) return {};
    RawWave wave;
    for (const char sample : emu::SampleBarcode(elements.widths, settings)) {
        // Where char is signed, a byte of 200 would enter the wave as -56 without this cast.
        wave.push_back(static_cast<unsigned char>(sample));
    }
    return wave;
}

}  // namespace kesvar::test
