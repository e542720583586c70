// A sweep of the emulated sensor's settings for the whole-chain suites: waveforms of several
// contents, in both scan directions and with several noise seeds and sample phases, are
// handed to the library's recognition, and the outcome is counted per setting.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "barcode/recognition.h"
#include "barcode/wave.h"
#include "kesvar_emulator/barcode.h"
#include "kesvar_emulator/sensor_model.h"
#include "wave_synth.h"

namespace kesvar::test {

// What one recognition gives: its text, or nothing when it reports a failure (dots).
using ChainResult = std::optional<std::string>;
using ChainDecode = std::function<ChainResult(const RawWave& raw, int count)>;
using ChainExpected = std::function<std::string(const std::string& content)>;

// The library's recognition of a waveform of the type for a field of count characters.
inline ChainResult Recognize(int type, const RawWave& raw, int count) {
    RecognitionOutcome outcome = RecognizeWave(raw, type, count, PatternSymbolsOf(type), {});
    if (!outcome.decoded) return std::nullopt;
    return std::move(outcome.text);
}

inline std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

struct SweepSetting {
    std::string label;
    emu::SensorSettings settings;
    double wideRatio = 3.0;
};

struct SweepTally {
    int reads = 0;
    int decoded = 0;      // the expected text
    int misread = 0;      // another text, reported as a success
    std::string example;  // the first failed or misread waveform, for the report

    double Rate() const { return reads == 0 ? 0.0 : 100.0 * decoded / reads; }
};

// The reference settings of the suites: 4 samples a module, blur 0.4 modules, noise 1.5.
inline emu::SensorSettings NominalSettings() { return emu::SensorSettings{}; }

// The nominal setting, then one parameter at a time moved off it.
inline std::vector<SweepSetting> OneAtATime() {
    std::vector<SweepSetting> out;
    const auto add = [&out](std::string label, auto change, double wideRatio = 3.0) {
        emu::SensorSettings s = NominalSettings();
        change(s);
        out.push_back({std::move(label), s, wideRatio});
    };
    add("nominal: spm 4, blur 0.4, noise 1.5", [](auto&) {});
    for (double spm : {2.0, 2.5, 3.0, 5.0, 6.0}) {
        add("samples/module " + Number(spm), [spm](auto& s) { s.samplesPerModule = spm; });
    }
    for (double blur : {0.0, 0.2, 0.6, 0.8, 1.0}) {
        add("blur " + Number(blur), [blur](auto& s) { s.blur = blur; });
    }
    for (double noise : {0.0, 4.0, 8.0, 12.0}) {
        add("noise " + Number(noise), [noise](auto& s) { s.noise = noise; });
    }
    for (double ink : {-0.3, -0.15, 0.15, 0.3}) {
        add("ink spread " + Number(ink), [ink](auto& s) { s.inkSpread = ink; });
    }
    for (double wide : {2.0, 2.25, 2.5})
        add(
            "wide ratio " + Number(wide), [](auto&) {}, wide);
    return out;
}

// The settings one step off the nominal that every waveform must decode at: 3 samples a module
// or more, blur up to 0.4 modules, noise up to 4, ink spread within 0.3 modules, wide elements
// 2.5 modules or more.
inline bool OneStepWithinReach(const SweepSetting& setting) {
    const emu::SensorSettings& s = setting.settings;
    return s.samplesPerModule >= 3 && s.blur <= 0.4 && s.noise <= 4 && s.inkSpread >= -0.3 &&
           s.inkSpread <= 0.3 && setting.wideRatio >= 2.5;
}

// The combinations of the grid that every waveform must decode at: 3 samples a module or more,
// blur up to 0.4, noise up to 1.5, wide elements of 3 modules.
inline bool CombinedWithinReach(const SweepSetting& setting) {
    const emu::SensorSettings& s = setting.settings;
    return s.samplesPerModule >= 3 && s.blur <= 0.4 && s.noise <= 1.5 && setting.wideRatio >= 3;
}

// Every combination of samples per module 2 to 6, three blurs and three noise levels, at the
// ink spread and wide ratio given.
inline std::vector<SweepSetting> Grid(double inkSpread, double wideRatio) {
    std::vector<SweepSetting> out;
    for (double spm : {2.0, 3.0, 4.0, 5.0, 6.0}) {
        for (double blur : {0.2, 0.4, 0.6}) {
            for (double noise : {0.0, 1.5, 4.0}) {
                emu::SensorSettings s = NominalSettings();
                s.samplesPerModule = spm;
                s.blur = blur;
                s.noise = noise;
                s.inkSpread = inkSpread;
                out.push_back({"spm " + Number(spm) + " blur " + Number(blur) + " noise " +
                                   Number(noise) + " ink " + Number(inkSpread) + " wide " +
                                   Number(wideRatio),
                               s, wideRatio});
            }
        }
    }
    return out;
}

// Decodes every content in both directions with seeds 1 to seeds (the sample phase moving
// with the seed), comparing with expected(content).
inline SweepTally Sweep(const SweepSetting& setting, emu::Symbology symbology,
                        const std::vector<std::string>& contents, const ChainExpected& expected,
                        const ChainDecode& decode, int seeds = 8) {
    SweepTally tally;
    for (const std::string& content : contents) {
        for (const bool reverse : {false, true}) {
            for (int seed = 1; seed <= seeds; ++seed) {
                emu::SensorSettings s = setting.settings;
                s.reverse = reverse;
                s.seed = static_cast<std::uint64_t>(seed);
                s.phase = (seed - 1) / static_cast<double>(seeds);
                const RawWave raw = SynthWave(symbology, content, s, setting.wideRatio);
                const ChainResult text = decode(raw, static_cast<int>(content.size()));
                ++tally.reads;
                const std::string want = expected(content);
                if (text == want) {
                    ++tally.decoded;
                    continue;
                }
                if (text) ++tally.misread;
                if (tally.example.empty()) {
                    tally.example = "\"" + content + "\" " + (reverse ? "reversed" : "forward") +
                                    " seed " + std::to_string(seed) + ": " +
                                    (text ? "read \"" + *text + "\"" : "no reading");
                }
            }
        }
    }
    return tally;
}

inline void PrintRow(const SweepSetting& setting, const SweepTally& tally) {
    std::printf("| %-44s | %5.1f %% | %4d | %3d | %s\n", setting.label.c_str(), tally.Rate(),
                tally.reads, tally.misread, tally.example.c_str());
}

inline void PrintHeader(const char* symbology) {
    std::printf("| %-44s | decoded | reads | misread | first failure\n", symbology);
}

// The one-at-a-time sweep as a table on standard output; every setting within one step's reach
// must decode every waveform.
inline void CheckOneAtATime(const char* name, emu::Symbology symbology,
                            const std::vector<std::string>& contents, const ChainExpected& expected,
                            const ChainDecode& decode) {
    PrintHeader(name);
    for (const SweepSetting& setting : OneAtATime()) {
        const SweepTally tally = Sweep(setting, symbology, contents, expected, decode);
        PrintRow(setting, tally);
        if (OneStepWithinReach(setting)) {
            EXPECT_EQ(tally.decoded, tally.reads) << setting.label << ": " << tally.example;
        }
    }
}

// The grid at ink spreads 0 and 0.2 and wide ratios 3 and 2.5, 4 seeds a waveform, as a table
// on standard output; where mustDecode is given, every setting it takes must decode every
// waveform.
inline void CheckGrid(const char* name, emu::Symbology symbology,
                      const std::vector<std::string>& contents, const ChainExpected& expected,
                      const ChainDecode& decode,
                      bool (*mustDecode)(const SweepSetting&) = nullptr) {
    PrintHeader(name);
    for (const double ink : {0.0, 0.2}) {
        for (const double wide : {3.0, 2.5}) {
            for (const SweepSetting& setting : Grid(ink, wide)) {
                const SweepTally tally = Sweep(setting, symbology, contents, expected, decode, 4);
                PrintRow(setting, tally);
                if (mustDecode != nullptr && mustDecode(setting)) {
                    EXPECT_EQ(tally.decoded, tally.reads) << setting.label << ": " << tally.example;
                }
            }
        }
    }
}

}  // namespace kesvar::test
