// The signs of overwritten samples and the count of dark runs, on scans of a known symbol.
#include "barcode/robust/damage_signs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "hard_scan.h"
#include "wave_synth.h"

namespace kesvar::robust {
namespace {

RawWave Scan(const char* digits, double blur, double noise, double samplesPerModule = 4) {
    test::HardScanSettings s;
    s.samplesPerModule = samplesPerModule;
    s.blur = blur;
    s.noise = noise;
    s.seed = 7;
    return test::HardScan(emu::Encode(emu::Symbology::Interleaved2of5, digits, 2.5).widths, s);
}

TEST(DamageSigns, WholeScansShowNone) {
    for (const double blur : {0.05, 0.4, 0.9}) {
        for (const double noise : {0.5, 2.0, 5.0}) {
            const RawWave wave = Scan("123456", blur, noise);
            EXPECT_FALSE(ShowsDamage(wave, MeasureLevels(wave))) << blur << " " << noise;
        }
    }
}

TEST(DamageSigns, AnOverwrittenStretchShows) {
    struct Case {
        const char* name;
        double blur, noise;
        std::size_t count;
        double value;  // 0 the paper, 1 the bars; beyond them outside
        bool atDarkest;  // from the darkest sample on, else from the middle of the scan
    };
    const Case cases[] = {
        {"a flat stretch between the levels", 0.1, 3.0, 8, 0.5, false},
        {"samples brighter than the paper", 0.4, 0.5, 3, -0.3, false},
        {"paper inside a bar at heavy blur", 0.9, 1.0, 4, 0.0, true},
    };
    for (const Case& c : cases) {
        RawWave wave = Scan("123456", c.blur, c.noise, 5);
        ASSERT_FALSE(ShowsDamage(wave, MeasureLevels(wave))) << c.name;
        const ScanLevels levels = MeasureLevels(wave);
        const auto darkest = static_cast<std::size_t>(
            std::min_element(wave.begin(), wave.end()) - wave.begin());
        const std::size_t from = c.atDarkest ? darkest : wave.size() / 2;
        const double value = levels.high - c.value * levels.Contrast();
        for (std::size_t k = from; k < from + c.count; ++k) wave[k] = std::round(value);
        EXPECT_TRUE(ShowsDamage(wave, MeasureLevels(wave))) << c.name;
        EXPECT_TRUE(ReadScanSigns(wave, MeasureLevels(wave)).damage) << c.name;
    }
}

// A sample that is no number (a wave made by a caller, not by the reader) gives a step that is
// none either: it ranks among no steepest steps, and the scan reads as without it.
TEST(DamageSigns, AStepThatIsNoNumberRanksNowhere) {
    RawWave wave = Scan("123456", 0.4, 0.1);
    const ScanLevels levels = MeasureLevels(wave);
    ASSERT_FALSE(ShowsDamage(wave, levels));
    wave[wave.size() / 2] = std::nan("");
    EXPECT_FALSE(ShowsDamage(wave, levels));
    // A step far steeper than the symbol's still shows beside it.
    wave[wave.size() / 3] = levels.high + 60;
    wave[wave.size() / 3 + 1] = levels.low - 60;
    EXPECT_TRUE(ShowsDamage(wave, levels));
}

TEST(DamageSigns, DarkRunsCountTheBars) {
    // Interleaved 2 of 5: two bars of start, two of stop, five a digit pair.
    for (const double noise : {0.5, 4.0}) {
        const RawWave six = Scan("123456", 0.3, noise);
        EXPECT_EQ(CountDarkRuns(six, MeasureLevels(six)), 19u) << noise;
        const RawWave eight = Scan("12345678", 0.5, noise);
        EXPECT_EQ(CountDarkRuns(eight, MeasureLevels(eight)), 24u) << noise;
        // Both signs in one pass, as the reader asks for them.
        const ScanSigns signs = ReadScanSigns(eight, MeasureLevels(eight));
        EXPECT_EQ(signs.darkRuns, 24u) << noise;
        EXPECT_FALSE(signs.damage) << noise;
    }
    // At heavy blur the faint narrow bars no longer stand out.
    const RawWave blurred = Scan("123456", 1.0, 2.0, 3);
    EXPECT_LT(CountDarkRuns(blurred, MeasureLevels(blurred)), 19u);
}

// The first and the last sample count as they are, the others smoothed: short scans, and dark
// runs that only an end sample closes (swing 22.8 between levels 10 and 200).
TEST(DarkRuns, TakeTheEndSamplesAsTheyAre) {
    struct Case {
        RawWave samples;
        std::size_t runs;
    };
    const Case cases[] = {
        {{}, 0},
        {{50}, 0},
        {{200, 10}, 0},
        {{10, 200}, 0},
        {{200, 200, 10, 10, 200}, 1},
        {{200, 10, 200, 10, 200}, 1},
        {{200, 200, 10, 10, 200, 200, 10, 10, 200}, 2},
        {{200, 200, 10, 10, 40}, 0},
        {{200, 200, 10, 10, 41}, 1},
    };
    const ScanLevels levels{10, 200, 1};
    for (const Case& c : cases) {
        EXPECT_EQ(CountDarkRuns(c.samples, levels), c.runs) << c.samples.size();
        const ScanSigns signs = ReadScanSigns(c.samples, levels);
        EXPECT_EQ(signs.darkRuns, c.runs) << c.samples.size();
        EXPECT_EQ(signs.damage, ShowsDamage(c.samples, levels)) << c.samples.size();
    }
}

}  // namespace
}  // namespace kesvar::robust
