// The robust reader: round trips from the emulator's encoders and sensor model over the
// sweep, texts worked out by hand, and damaged or foreign waveforms, which must give nothing.
#include "barcode/robust/robust_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "hunted_scans.h"
#include "spec_chain.h"
#include "sweep.h"
#include "wave_synth.h"

namespace kesvar {
namespace {

using emu::Symbology;

constexpr int kCode128Type = 1;
constexpr int kI2of5Type = 2;
constexpr int kCode39Type = 3;

// The sweep's two first seeds: 3,024 waveforms. Every symbology decodes at least 97 % of them
// and misreads none.
TEST(RobustReaderSweep, DecodesNearlyAllAndMisreadsNone) {
    constexpr int kSeeds = 2;
    for (Symbology symbology :
         {Symbology::Code128, Symbology::Interleaved2of5, Symbology::Code39}) {
        test::Tally tally;
        for (const test::SweepSetting& setting : test::SweepSettings(symbology)) {
            for (std::uint32_t seed = 0; seed < kSeeds; ++seed) {
                const test::SweepCase sweepCase = test::MakeSweepCase(setting, seed);
                ASSERT_FALSE(sweepCase.wave.empty());
                const auto text = ReadRobust(sweepCase.wave, sweepCase.type, sweepCase.length);
                tally.Count(text, sweepCase.expected);
                EXPECT_TRUE(!text || *text == sweepCase.expected)
                    << emu::SymbologyName(symbology) << " seed " << seed << " pitch "
                    << setting.samplesPerModule << " blur " << setting.blur << " noise "
                    << setting.noise << " ink " << setting.inkSpread << ": " << *text << " for "
                    << sweepCase.expected;
            }
        }
        EXPECT_EQ(tally.misread, 0) << emu::SymbologyName(symbology);
        EXPECT_GE(tally.decoded, 0.97 * tally.total)
            << emu::SymbologyName(symbology) << ": " << tally.decoded << " of " << tally.total;
    }
}

// Robust mode, as the recognition runs it, over the sweep's three first seeds (4,536
// waveforms, among them scans that the chain misreads and the robust reader refuses): no
// misread, at least 97 % decoded, and on no setting fewer decoded than the reader's own chain.
TEST(RobustModeSweep, MisreadsNoneAndDecodesAtLeastWhatTheChainDecodes) {
    constexpr int kSeeds = 3;
    for (Symbology symbology :
         {Symbology::Code128, Symbology::Interleaved2of5, Symbology::Code39}) {
        test::Tally all;
        for (const test::SweepSetting& setting : test::SweepSettings(symbology)) {
            test::Tally chain, mode;
            for (std::uint32_t seed = 0; seed < kSeeds; ++seed) {
                const test::SweepCase c = test::MakeSweepCase(setting, seed);
                const std::string expected = symbology == Symbology::Code128
                                                 ? Code128FieldText(c.expected, c.length)
                                                 : c.expected;
                chain.Count(test::ReadSpecChain(c.wave, c.type, c.length), expected);
                mode.Count(
                    test::ReadRecognition(c.wave, c.type, c.length, BarcodeReaderMode::Robust),
                    expected);
            }
            EXPECT_EQ(mode.misread, 0)
                << emu::SymbologyName(symbology) << " pitch " << setting.samplesPerModule
                << " blur " << setting.blur << " noise " << setting.noise << " ink "
                << setting.inkSpread << " wide " << setting.wideRatio;
            EXPECT_GE(mode.decoded, chain.decoded)
                << emu::SymbologyName(symbology) << " pitch " << setting.samplesPerModule
                << " blur " << setting.blur << " noise " << setting.noise << " ink "
                << setting.inkSpread << " wide " << setting.wideRatio;
            all += mode;
        }
        EXPECT_GE(all.decoded, 0.97 * all.total)
            << emu::SymbologyName(symbology) << ": " << all.decoded << " of " << all.total;
    }
}

// The widths of a Code 128 symbol made of the symbol values given (start, data, check, stop).
std::vector<double> Code128Widths(const std::vector<int>& values) {
    std::vector<double> widths;
    for (int value : values) {
        for (char width : emu::Code128Pattern(value)) widths.push_back(width - '0');
    }
    return widths;
}

RawWave Sample(const std::vector<double>& widths, const emu::SensorSettings& settings = {}) {
    RawWave wave;
    for (char sample : emu::SampleBarcode(widths, settings)) {
        wave.push_back(static_cast<unsigned char>(sample));
    }
    return wave;
}

struct TextCase {
    const char* name;
    Symbology symbology;
    const char* content;
    int length;
    const char* text;  // worked out by hand
};

// Code 128: "FNC1", the pairs, the check character's text. FNC1 12 34 56: (105 + 102 + 2 x 12
// + 3 x 34 + 4 x 56) mod 103 = 557 mod 103 = 42. FNC1 12 34 56 78 90 12: 1571 mod 103 = 26.
// FNC1 00 33: 306 mod 103 = 100, "CODEB"; FNC1 01 33: 308 mod 103 = 102, "FNC1".
constexpr TextCase kTextCases[] = {
    {"Code128", Symbology::Code128, "123456", 6, "FNC112345642"},
    {"Code128OddLength", Symbology::Code128, "123456789012", 13, "FNC112345678901226"},
    {"Code128CheckCodeB", Symbology::Code128, "0033", 4, "FNC10033CODEB"},
    {"Code128CheckFnc1", Symbology::Code128, "0133", 4, "FNC10133FNC1"},
    {"I2of5", Symbology::Interleaved2of5, "0123456789", 10, "0123456789"},
    {"Code39", Symbology::Code39, "A-1 $/+%.Z", 10, "A_1 $/+%.Z"},
    {"Code39Empty", Symbology::Code39, "", 0, ""},
};

TEST(RobustReaderText, GivesTheSymbolTextsInBothDirections) {
    for (const TextCase& c : kTextCases) {
        for (bool reverse : {false, true}) {
            emu::SensorSettings settings;
            settings.reverse = reverse;
            const RawWave wave = test::SynthWave(c.symbology, c.content, settings);
            const auto text = ReadRobust(wave, static_cast<int>(c.symbology), c.length);
            ASSERT_TRUE(text.has_value()) << c.name << (reverse ? " reversed" : "");
            EXPECT_EQ(*text, c.text) << c.name << (reverse ? " reversed" : "");
        }
    }
}

// Data characters other than digit pairs keep their own texts: Start C, CODEB, 12, the check
// (105 + 100 + 2 x 12) mod 103 = 23, Stop.
TEST(RobustReaderText, Code128DataCharacterCodeB) {
    const RawWave wave = Sample(Code128Widths({105, 100, 12, 23, 106}));
    EXPECT_EQ(ReadRobust(wave, kCode128Type, 2), "CODEB1223");
}

// Light falling off along the scan to half at its end: paper and bars grow darker, so no one
// level lies between them everywhere; the edges between neighbouring turning points still do.
TEST(RobustReaderText, ReadsAScanWhoseLightFallsOff) {
    for (const TextCase& c : kTextCases) {
        RawWave wave = test::SynthWave(c.symbology, c.content);
        for (std::size_t i = 0; i < wave.size(); ++i) {
            wave[i] *= 1.0 - 0.5 * static_cast<double>(i) / static_cast<double>(wave.size());
        }
        EXPECT_EQ(ReadRobust(wave, static_cast<int>(c.symbology), c.length), c.text) << c.name;
    }
}

struct DamageCase {
    const char* name;
    RawWave wave;
    int type;
    int length;
};

// Removes element `index` (a narrow one) by merging it and its right neighbour into the
// element before it.
std::vector<double> WithoutElement(std::vector<double> widths, std::size_t index) {
    widths[index - 1] += widths[index] + widths[index + 1];
    widths.erase(widths.begin() + static_cast<std::ptrdiff_t>(index),
                 widths.begin() + static_cast<std::ptrdiff_t>(index + 2));
    return widths;
}

std::vector<double> Encoded(Symbology symbology, const char* content, double ratio = 3.0) {
    return emu::Encode(symbology, content, ratio).widths;
}

RawWave Truncated(RawWave wave, double share) {
    wave.resize(static_cast<std::size_t>(share * static_cast<double>(wave.size())));
    return wave;
}

RawWave Noise(double level, double sigma, std::size_t count, std::uint32_t seed) {
    // A fixed linear congruential sequence; the sum of four uniforms is near enough normal.
    RawWave wave;
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) {
            state = state * 1664525u + 1013904223u;
            sum += static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        }
        wave.push_back(std::clamp(std::round(level + sigma * sum * std::sqrt(3.0)), 0.0, 255.0));
    }
    return wave;
}

std::vector<DamageCase> DamageCases() {
    std::vector<DamageCase> cases;
    // Each symbol reads when whole (checked below), then is damaged.
    const auto c128 = Encoded(Symbology::Code128, "12345678");
    const auto i25 = Encoded(Symbology::Interleaved2of5, "12345678");
    const auto c39 = Encoded(Symbology::Code39, "AB12");
    cases.push_back({"Code128MissingElement", Sample(WithoutElement(c128, 21)), kCode128Type, 8});
    cases.push_back({"I2of5MissingElement", Sample(WithoutElement(i25, 15)), kI2of5Type, 8});
    cases.push_back({"Code39MissingElement", Sample(WithoutElement(c39, 23)), kCode39Type, 4});
    // FNC1 12 34: check (105 + 102 + 24 + 102) mod 103 = 24; 25 is wrong.
    cases.push_back(
        {"Code128WrongCheck", Sample(Code128Widths({105, 102, 12, 34, 25, 106})), kCode128Type, 4});
    // The same symbol with Start B (104) or Start A (103) and the check of that start.
    cases.push_back(
        {"Code128StartB", Sample(Code128Widths({104, 102, 12, 34, 23, 106})), kCode128Type, 4});
    cases.push_back(
        {"Code128StartA", Sample(Code128Widths({103, 102, 12, 34, 22, 106})), kCode128Type, 4});
    // A Start C symbol whose data holds Start A: (105 + 102 + 2 x 103) mod 103 = 5.
    cases.push_back(
        {"Code128StartInData", Sample(Code128Widths({105, 102, 103, 5, 106})), kCode128Type, 2});
    for (double share : {0.5, 0.8, 0.95}) {
        cases.push_back({"Code128Truncated", Truncated(Sample(c128), share), kCode128Type, 8});
        cases.push_back({"I2of5Truncated", Truncated(Sample(i25), share), kI2of5Type, 8});
        cases.push_back({"Code39Truncated", Truncated(Sample(c39), share), kCode39Type, 4});
    }
    // The symbols read with another length.
    cases.push_back({"Code128OtherLength", Sample(c128), kCode128Type, 10});
    cases.push_back({"I2of5OtherLength", Sample(i25), kI2of5Type, 6});
    cases.push_back({"Code39OtherLength", Sample(c39), kCode39Type, 5});
    // Quiet zones of two modules.
    emu::SensorSettings cramped;
    cramped.quietZone = 2;
    cases.push_back({"Code128NoQuietZone", Sample(c128, cramped), kCode128Type, 8});
    cases.push_back({"I2of5NoQuietZone", Sample(i25, cramped), kI2of5Type, 8});
    cases.push_back({"Code39NoQuietZone", Sample(c39, cramped), kCode39Type, 4});
    // Wide elements only 1.4 times the narrow ones: no classes to tell apart.
    std::vector<double> flatI25 = i25, flatC39 = c39;
    for (double& w : flatI25) w = w > 1 ? 1.4 : 1;
    for (double& w : flatC39) w = w > 1 ? 1.4 : 1;
    cases.push_back({"I2of5RatioTooSmall", Sample(flatI25), kI2of5Type, 8});
    cases.push_back({"Code39RatioTooSmall", Sample(flatC39), kCode39Type, 4});
    // Code 39 "*ABP" (P is the reversed pattern of "*"): the last "*" and its gap cut off.
    auto noStop = Encoded(Symbology::Code39, "ABP");
    noStop.resize(noStop.size() - 10);
    cases.push_back({"Code39NoStop", Sample(noStop), kCode39Type, 2});
    // Code 39 "*A*B*": a "*" among the data characters (the "1" of "*A1B*" replaced by the
    // elements of the first "*").
    auto innerStar = Encoded(Symbology::Code39, "A1B");
    std::copy(innerStar.begin(), innerStar.begin() + 9, innerStar.begin() + 20);
    cases.push_back({"Code39StarInData", Sample(innerStar), kCode39Type, 3});
    // Code 39 with the gap between "A" and "B" (element 19) wider than five and a third
    // narrow modules, or with almost none: no printing of the symbol spaces its characters so.
    for (const double gap : {6.0, 8.5, 0.2}) {
        auto spaced = c39;
        spaced[19] = gap;
        cases.push_back({"Code39Gap", Sample(spaced), kCode39Type, 4});
    }
    // Interleaved 2 of 5 with a stop of a narrow bar.
    auto badStop = i25;
    badStop[badStop.size() - 3] = 1;
    cases.push_back({"I2of5NarrowStop", Sample(badStop), kI2of5Type, 8});
    // Read as another symbology.
    cases.push_back({"Code128AsCode39", Sample(c128), kCode39Type, 8});
    cases.push_back({"I2of5AsCode128", Sample(i25), kCode128Type, 8});
    cases.push_back({"Code39AsI2of5", Sample(c39), kI2of5Type, 4});
    // Foreign waveforms.
    for (int type : {kCode128Type, kI2of5Type, kCode39Type}) {
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            cases.push_back({"PaperNoise", Noise(200, 30, 400, seed), type, 8});
            cases.push_back({"FullNoise", Noise(128, 120, 400, seed), type, 8});
        }
        cases.push_back({"FlatLine", RawWave(400, 200.0), type, 8});
        cases.push_back({"Dark", RawWave(400, 40.0), type, 8});
        cases.push_back({"NoSamples", RawWave{}, type, 8});
        cases.push_back({"OneSample", RawWave{200.0}, type, 8});
        cases.push_back({"TwoSamples", RawWave{200.0, 40.0}, type, 0});
    }
    return cases;
}

TEST(RobustReaderDamage, UndamagedSymbolsRead) {
    EXPECT_EQ(ReadRobust(Sample(Encoded(Symbology::Code128, "12345678")), kCode128Type, 8),
              "FNC11234567820");  // (105 + 102 + 24 + 102 + 224 + 390) mod 103 = 20
    EXPECT_EQ(ReadRobust(Sample(Encoded(Symbology::Interleaved2of5, "12345678")), kI2of5Type, 8),
              "12345678");
    EXPECT_EQ(ReadRobust(Sample(Encoded(Symbology::Code39, "AB12")), kCode39Type, 4), "AB12");
    EXPECT_EQ(ReadRobust(Sample(Code128Widths({105, 102, 12, 34, 24, 106})), kCode128Type, 4),
              "FNC1123424");
    // Gaps between Code 39 characters of half a module to five modules read.
    for (const double gap : {0.5, 3.0, 5.0}) {
        auto spaced = Encoded(Symbology::Code39, "AB12");
        spaced[19] = gap;
        EXPECT_EQ(ReadRobust(Sample(spaced), kCode39Type, 4), "AB12") << gap;
    }
}

TEST(RobustReaderDamage, DamagedAndForeignWaveformsGiveNothing) {
    for (const DamageCase& c : DamageCases()) {
        for (bool reversed : {false, true}) {
            RawWave wave = c.wave;
            if (reversed) std::reverse(wave.begin(), wave.end());
            const auto text = ReadRobust(wave, c.type, c.length);
            EXPECT_FALSE(text.has_value())
                << c.name << (reversed ? " reversed" : "") << ": " << *text;
        }
    }
}

// One element of a symbol made wider or narrower by up to one and a half modules: no other
// symbol of the same length differs from it in one element, so a reading is the original
// text or nothing.
TEST(RobustReaderDamage, OneBentElementReadsRightOrNotAtAll) {
    struct Symbol {
        Symbology symbology;
        const char* content;
        const char* text;
    };
    // (105 + 102 + 2 x 12 + 3 x 34 + 4 x 56 + 5 x 78) mod 103 = 20
    constexpr Symbol kSymbols[] = {
        {Symbology::Code128, "12345678", "FNC11234567820"},
        {Symbology::Interleaved2of5, "12345678", "12345678"},
        {Symbology::Code39, "AB-12", "AB_12"},
    };
    std::mt19937 random(17);
    auto uniform = [&random] { return static_cast<double>(random() % 10001) / 10000.0; };
    int read = 0;
    for (const Symbol& symbol : kSymbols) {
        const auto elements = Encoded(symbol.symbology, symbol.content, 2.5);
        for (int trial = 0; trial < 400; ++trial) {
            std::vector<double> widths = elements;
            double& bent = widths[random() % widths.size()];
            bent = std::max(0.3, bent + 3.0 * (uniform() - 0.5));
            emu::SensorSettings settings;
            settings.samplesPerModule = 2 + 4 * uniform();
            settings.blur = 0.2 + 0.4 * uniform();
            settings.noise = 1 + 4 * uniform();
            settings.phase = uniform() * 0.999;
            settings.reverse = random() % 2 == 1;
            settings.seed = random();
            const auto text =
                ReadRobust(Sample(widths, settings), static_cast<int>(symbol.symbology),
                           static_cast<int>(std::string_view(symbol.content).size()));
            if (!text) continue;
            ++read;
            EXPECT_EQ(*text, symbol.text)
                << emu::SymbologyName(symbol.symbology) << " trial " << trial;
        }
    }
    EXPECT_GT(read, 0);  // small bends still read
}

// Scans without a check character on which the reader once misread: overwritten samples, print
// defects at heavy blur, a longer symbol read in part. Each reads right or not at all, alone and
// in robust mode.
TEST(RobustReaderDamage, HuntedScansReadRightOrNotAtAll) {
    for (const test::HuntedScan& scan : test::HuntedScans()) {
        const std::string right = scan.right;
        const auto text = ReadRobust(scan.wave, scan.type, scan.length);
        EXPECT_TRUE(!text || *text == right) << scan.name << ": " << *text;
        const auto mode =
            test::ReadRecognition(scan.wave, scan.type, scan.length, BarcodeReaderMode::Robust);
        EXPECT_TRUE(!mode || *mode == right) << scan.name << ": " << *mode;
    }
}

TEST(RobustReaderDamage, UnreadableTypesAndLengthsGiveNothing) {
    const RawWave i25 = test::SynthWave(Symbology::Interleaved2of5, "1234");
    const RawWave c39 = test::SynthWave(Symbology::Code39, "1234");
    const RawWave c128 = test::SynthWave(Symbology::Code128, "1234");
    ASSERT_EQ(ReadRobust(i25, kI2of5Type, 4), "1234");
    EXPECT_FALSE(ReadRobust(i25, kI2of5Type, 3));  // an odd length never reads
    EXPECT_FALSE(ReadRobust(i25, kI2of5Type, 5));
    EXPECT_FALSE(ReadRobust(i25, 0, 4));
    EXPECT_FALSE(ReadRobust(i25, 4, 4));
    EXPECT_FALSE(ReadRobust(c39, kCode39Type, -1));
    EXPECT_FALSE(ReadRobust(c128, kCode128Type, -2));
    EXPECT_FALSE(ReadRobust(c128, kCode128Type, 124));
    EXPECT_FALSE(ReadRobust(c39, kCode39Type, 128));
}

}  // namespace
}  // namespace kesvar
