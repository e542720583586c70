// What omr asks of the emulated reader: its deck, its virtual wire time, a refusal to show
// an error message, and the barcode encoders and sensor model for synthesised waveforms.
// The module omr_emulator implements it over the emulated driver's control API; omr opens
// that module only when it runs on the emulated reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kesvar_emulator/sensor_model.h"

namespace omr {

struct SynthResult {
    std::string samples;  // one byte per sample, in scan order
    std::string error;    // why the content or the settings cannot be used
};

class EmulatorControl {
public:
    virtual ~EmulatorControl() = default;

    // Whether a reader is attached: a wrong KESVAR_EMU_* setting leaves none.
    virtual bool Attached() = 0;
    // Replaces the cards in the hopper by a deck file's; "" or why the file is no deck.
    virtual std::string LoadDeckFile(const std::string& path) = 0;
    virtual void LoadDemoDeck() = 0;
    virtual std::size_t CardsLeft() = 0;
    // The record of the card fed last, as printed on it (without any barcode text).
    virtual std::optional<std::string> CurrentRecord() = 0;
    // Virtual time spent on the wire and in the reader, in microseconds.
    virtual std::uint64_t WireTimeUs() = 0;
    // The reader answers the next command that begins with prefix with the code.
    virtual void RefuseNext(const std::string& prefix, const std::string& code) = 0;
    // The samples of a printed barcode; type 1, 2 or 3.
    virtual SynthResult Synthesize(int type, const std::string& content, double wideRatio,
                                   const kesvar::emu::SensorSettings& sensor) = 0;
};

}  // namespace omr

// The module's one entry, looked up by name.
#define OMR_EMULATOR_CONTROL_ENTRY "OmrEmulatorControl"
extern "C" omr::EmulatorControl* OmrEmulatorControl();
