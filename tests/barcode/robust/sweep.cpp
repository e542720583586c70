/*
 * Builds the test waveforms together with the text a correct reading gives. SweepSettings lists a
 * fixed grid, and MakeSweepCase turns one of its entries and a seed into a case, while
 * MakeRandomCase draws the settings too. Both take content and expected text from DrawContent,
 * pass the content to SynthWave, and record the settings as text. All randomness comes from one
 * engine per case or caller, so the order of the draws is part of the result: moving or adding one
 * changes everything drawn after it.
 */
#include "sweep.h"

#include <cstdio>
#include <random>

namespace kesvar::test {

namespace {

constexpr double kPitches[] = {2.0, 2.5, 3.0, 4.0, 5.0, 6.0};
constexpr double kBlurs[] = {0.2, 0.4, 0.6, 0.7};
constexpr double kMaxEdgeBlur = 0.6;
constexpr double kNoises[] = {1.5, 5.0};
constexpr double kInkSpreads[] = {-0.2, 0.0, 0.2};
constexpr double kWideRatios[] = {2.0, 2.5, 3.0};

// The characters Code 39 can carry, and the text its reading gives for each: the hyphen
// reads as "_".
constexpr std::string_view kCode39Characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// Code 128's text for a symbol value of code set C, as the reader joins them.
std::string Code128Text(int value) {
    // Digit pairs stay within 0 to 99, but the check value is a remainder modulo 103, so it can
    // land on 100 to 102 and then reads as a code name.
    if (value == 100) return "CODEB";
    if (value == 101) return "CODEA";
    if (value == 102) return "FNC1";
    // The braces build a string of two characters, keeping the leading zero: 7 gives "07", 42
    // gives "42".
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// The raw output of the engine is the same on every platform (the distributions are not).
std::size_t Draw(std::mt19937& random, std::size_t count) { return random() % count; }

std::string Digits(std::mt19937& random, std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + Draw(random, 10));
    return digits;
}

}  // namespace

std::vector<SweepSetting> SweepSettings(emu::Symbology symbology, bool heavyBlur) {
    std::vector<SweepSetting> settings;
    const bool hasRatio = symbology != emu::Symbology::Code128;
    for (double pitch : kPitches) {
        for (double blur : kBlurs) {
            // Drops just the 0.7 entry; 0.6 equals the limit and stays.
            if (!heavyBlur && blur > kMaxEdgeBlur) continue;
            for (double noise : kNoises) {
                for (double ink : kInkSpreads) {
                    for (double ratio : kWideRatios) {
                        // Code 128 keeps a single ratio, as the others would repeat the same
                        // waveform. Without heavy blur that makes 216 settings, against 648 for
                        // the other symbologies.
                        if (!hasRatio && ratio != 3.0) continue;
                        for (bool reverse : {false, true}) {
                            settings.push_back(
                                {symbology, pitch, blur, noise, ink, ratio, reverse});
                        }
                    }
                }
            }
        }
    }
    return settings;
}

namespace {

double Uniform(std::mt19937& random, double low, double high) {
    // The remainder is at most 99999, so high itself is left out: between 2 and 3, a remainder of
    // 25000 gives 2.25.
    return low + (high - low) * static_cast<double>(random() % 100000) / 100000.0;
}

}  // namespace

void DrawContent(emu::Symbology symbology, std::mt19937& random, std::string& content,
                 std::string& expected) {
    content.clear();
    expected.clear();
    switch (symbology) {
        case emu::Symbology::Code128: {
            // Draws the number of pairs before any digit. The count is even because code set C
            // packs two digits into each symbol value.
            content = Digits(random, 2 * (3 + Draw(random, 4)));
            const std::vector<int> values = emu::Code128SymbolValues(content);
            // Start C, FNC1, the pairs, the check value, Stop: the texts from FNC1 to the check.
            for (std::size_t i = 1; i + 1 < values.size(); ++i) expected += Code128Text(values[i]);
            break;
        }
        case emu::Symbology::Interleaved2of5:
            content = Digits(random, 2 * (2 + Draw(random, 4)));
            expected = content;
            break;
        case emu::Symbology::Code39:
            // The length is drawn once, when the loop starts; i then only counts down.
            for (std::size_t i = 3 + Draw(random, 4); i > 0; --i) {
                content += kCode39Characters[Draw(random, kCode39Characters.size())];
            }
            expected = content;
            for (char& c : expected) c = c == '-' ? '_' : c;
            break;
    }
}

namespace {

std::string Describe(const emu::SensorSettings& s, double wideRatio, const std::string& content) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "samples-per-module=%g blur=%g noise=%g ink-spread=%g bits=%d paper=%g bar=%g "
                  "quiet-zone=%g direction=%s phase=%g seed=%llu wide-ratio=%g content %s",
                  s.samplesPerModule, s.blur, s.noise, s.inkSpread, s.bits, s.paperLevel,
                  s.barLevel, s.quietZone, s.reverse ? "reverse" : "forward", s.phase,
                  static_cast<unsigned long long>(s.seed), wideRatio, content.c_str());
    return text;
}

}  // namespace

SweepCase MakeRandomCase(emu::Symbology symbology, std::mt19937& random) {
    emu::SensorSettings sensor;
    sensor.samplesPerModule = Uniform(random, 1.5, 7.5);
    sensor.blur = Uniform(random, 0, 0.9);
    sensor.noise = Uniform(random, 0, 12);
    sensor.inkSpread = Uniform(random, -0.4, 0.4);
    sensor.bits = 3 + static_cast<int>(Draw(random, 6));
    sensor.paperLevel = Uniform(random, 120, 255);
    // A fraction of the paper level drawn just above, so the bars stay darker than the paper:
    // paper 200 and fraction 0.5 give 100.
    sensor.barLevel = sensor.paperLevel * Uniform(random, 0.1, 0.9);
    sensor.quietZone = Uniform(random, 3, 15);
    sensor.reverse = Draw(random, 2) == 1;
    sensor.phase = Uniform(random, 0, 0.999);
    sensor.seed = random();
    const double wideRatio = Uniform(random, 2, 3);
    SweepCase out{static_cast<int>(symbology), 0, {}, {}, {}};
    std::string content;
    DrawContent(symbology, random, content, out.expected);
    out.length = static_cast<int>(content.size());
    out.wave = SynthWave(symbology, content, sensor, wideRatio);
    out.settings = Describe(sensor, wideRatio, content);
    return out;
}

SweepCase MakeSweepCase(const SweepSetting& setting, std::uint32_t seed) {
    // Only the seed and the symbology feed the engine, so one seed gives the same content and
    // phase at every setting of a symbology, and results differ by the setting alone. Seed 2 with
    // symbology value 3 starts at 15841; larger products wrap, which is defined for unsigned
    // numbers.
    std::mt19937 random(seed * 7919u + static_cast<std::uint32_t>(setting.symbology));
    emu::SensorSettings sensor;
    sensor.samplesPerModule = setting.samplesPerModule;
    sensor.blur = setting.blur;
    sensor.noise = setting.noise;
    sensor.inkSpread = setting.inkSpread;
    sensor.reverse = setting.reverse;
    sensor.phase = static_cast<double>(Draw(random, 1000)) / 1000.0;
    // The fields not assigned here, such as bits and paper level, keep the defaults of
    // SensorSettings.
    sensor.seed = seed + 1;

    SweepCase out{static_cast<int>(setting.symbology), 0, {}, {}, {}};
    std::string content;
    DrawContent(setting.symbology, random, content, out.expected);
    out.length = static_cast<int>(content.size());
    out.wave = SynthWave(setting.symbology, content, sensor, setting.wideRatio);
    out.settings = Describe(sensor, setting.wideRatio, content);
    return out;
}

}  // namespace kesvar::test
