// The sweep of sensor settings over which the readers are measured: sample pitch, blur, noise,
// ink spread, wide-to-narrow ratio and scan direction, each setting with several seeds (noise,
// sampling phase and content). The expected texts come from the emulator's encoders.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "wave_synth.h"

namespace kesvar::test {

struct SweepSetting {
    emu::Symbology symbology;
    double samplesPerModule;
    double blur;
    double noise;
    double inkSpread;
    double wideRatio;  // Code 39 and Interleaved 2 of 5 only
    bool reverse;
};

struct SweepCase {
    int type;              // the barcode type: 1, 2 or 3
    int length;            // the card format's barcode length
    std::string expected;  // the reading a reader must give
    RawWave wave;
    std::string settings;  // the sensor settings and content, for a person reading a misread
};

// Every setting of the sweep for the symbology; with heavyBlur also those of blur 0.7, where
// the edges blur into each other and the likelihood stage reads.
std::vector<SweepSetting> SweepSettings(emu::Symbology symbology, bool heavyBlur = false);

// The random content of a symbol of the symbology (Code 128: 6 to 12 digits; Interleaved 2 of
// 5: 4 to 10 digits; Code 39: 3 to 6 characters of its whole set), and the reading a reader must
// give for it.
void DrawContent(emu::Symbology symbology, std::mt19937& random, std::string& content,
                 std::string& expected);

// The waveform of one seed of the setting, with its content drawn from the seed.
SweepCase MakeSweepCase(const SweepSetting& setting, std::uint32_t seed);

// A waveform of random settings far beyond the sweep (1.5 to 7.5 samples a module, blur to
// 0.9, noise to 12, ink spread to 0.4, 3 to 8 bits, paper and bar levels as close as 10 %,
// quiet zones from 3 modules, wide ratio 2 to 3), of the symbology and random content: the
// hunt for misreads.
SweepCase MakeRandomCase(emu::Symbology symbology, std::mt19937& random);

struct Tally {
    int total = 0;
    int decoded = 0;
    int misread = 0;

    void Count(const std::optional<std::string>& text, const std::string& expected) {
        ++total;
        if (!text) return;
        if (*text == expected) {
            ++decoded;
        } else {
            ++misread;
        }
    }
    Tally& operator+=(const Tally& other) {
        total += other.total;
        decoded += other.decoded;
        misread += other.misread;
        return *this;
    }
};

}  // namespace kesvar::test
