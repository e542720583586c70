// Raw barcode waveforms for the chain's suites, made by the emulated reader's encoders and
// sensor model: the test oracle, written apart from the library's own tables.
#pragma once

#include <string_view>

#include "barcode/wave.h"
#include "kesvar_emulator/barcode.h"
#include "kesvar_emulator/sensor_model.h"

namespace kesvar::test {

// The samples of one pass over the symbol of content, as the reader would send them, each
// byte as a double. Empty when the content cannot be encoded.
RawWave SynthWave(emu::Symbology symbology, std::string_view content,
                  const emu::SensorSettings& settings = {}, double wideRatio = 3.0);

}  // namespace kesvar::test
