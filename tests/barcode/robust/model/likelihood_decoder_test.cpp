// The likelihood stage on scans whose edges blur into each other: small samples of the sweep's
// blur 0.7 and of its harder part, a print void that Code 128's check character recovers, and
// what must give nothing (a void without a check character, a wrong length, another symbology).
#include "barcode/robust/model/likelihood_decoder.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "barcode/robust/robust_reader.h"
#include "hard_sweep.h"
#include "hunted_scans.h"
#include "sweep.h"

namespace kesvar::robust::model {
namespace {

using emu::Symbology;

constexpr Symbology kSymbologies[] = {Symbology::Code128, Symbology::Interleaved2of5,
                                      Symbology::Code39};

const test::HardCondition& Condition(std::string_view name) {
    for (const test::HardCondition& condition : test::HardConditions()) {
        if (condition.name == name) return condition;
    }
    return test::HardConditions().front();
}

// Blur 0.7 at noise 5, a sixth of the sweep's settings (2 to 6 samples a module, both
// directions): the robust reader with its last stage reads nearly all and misreads none.
TEST(LikelihoodStage, ReadsASampleOfTheSweepAtBlur07) {
    for (Symbology symbology : kSymbologies) {
        test::Tally tally;
        int index = 0;
        for (const test::SweepSetting& setting : test::SweepSettings(symbology, true)) {
            if (setting.blur != 0.7 || setting.noise != 5.0 || index++ % 6 != 0) continue;
            const test::SweepCase c = test::MakeSweepCase(setting, 0);
            const auto text = ReadRobust(c.wave, c.type, c.length);
            tally.Count(text, c.expected);
            EXPECT_TRUE(!text || *text == c.expected) << c.settings << ": " << *text;
        }
        EXPECT_GE(tally.decoded, 0.9 * tally.total)
            << emu::SymbologyName(symbology) << ": " << tally.decoded << " of " << tally.total;
    }
}

// Blur 1.0 and 1.2, far past the edge readings: the stage alone reads with a margin above its
// threshold, and never another text.
TEST(LikelihoodStage, ReadsHeavyBlurWithAMargin) {
    for (Symbology symbology : kSymbologies) {
        int read = 0, total = 0;
        for (const char* name : {"blur 1.0", "blur 1.2"}) {
            for (std::size_t point : {0u, 5u, 10u}) {
                const test::SweepCase c = test::MakeHardCase(Condition(name), symbology, point, 0);
                const ModelReading reading = ReadByScanModel(c.wave, c.type, c.length);
                ++total;
                if (!reading.text) continue;
                EXPECT_EQ(*reading.text, c.expected) << c.settings;
                EXPECT_GE(reading.margin, 15.0) << c.settings;
                EXPECT_GE(reading.reverseMargin, 15.0) << c.settings;
                ++read;
            }
        }
        EXPECT_GE(read, total - 1) << emu::SymbologyName(symbology);
    }
}

// An edge reading carries no margin; a reading of the likelihood stage carries its own.
TEST(LikelihoodStage, TheRobustReaderHandsOnTheStagesMargin) {
    const test::SweepCase sharp =
        test::MakeHardCase(Condition("halo 20 % of sigma 2.5, blur 0.5"), Symbology::Code128, 0, 0);
    const RobustReading edges = ReadRobustScan(sharp.wave, sharp.type, sharp.length);
    ASSERT_TRUE(edges.text) << sharp.settings;
    EXPECT_FALSE(edges.margin);
    const test::SweepCase blurred =
        test::MakeHardCase(Condition("blur 1.0"), Symbology::Code128, 0, 0);
    const RobustReading model = ReadRobustScan(blurred.wave, blurred.type, blurred.length);
    ASSERT_TRUE(model.text) << blurred.settings;
    ASSERT_TRUE(model.margin);
    EXPECT_GE(*model.margin, 15.0);
    EXPECT_DOUBLE_EQ(*model.margin,
                     ReadByScanModel(blurred.wave, blurred.type, blurred.length).margin);
}

// A void in a bar of a Code 128 data character: that window is erased and the check character
// gives it back.
TEST(LikelihoodStage, RecoversAVoidedCode128CharacterByItsCheck) {
    const test::SweepCase c =
        test::MakeHardCase(Condition("a void in a bar, blur 0.5"), Symbology::Code128, 2, 1);
    const ModelReading reading = ReadByScanModel(c.wave, c.type, c.length);
    ASSERT_TRUE(reading.text) << reading.refusal << " " << c.settings;
    EXPECT_EQ(*reading.text, c.expected);
    EXPECT_GT(reading.erased, 0);
}

// The same damage where no check character exists: the residual the model cannot explain
// refuses the text, even though the best text is right.
TEST(LikelihoodStage, RefusesAVoidWithoutACheckCharacter) {
    struct Case {
        Symbology symbology;
        std::size_t point;
        std::uint32_t seed;
    };
    for (const Case& damaged :
         {Case{Symbology::Code39, 0, 1}, Case{Symbology::Interleaved2of5, 6, 0}}) {
        const test::SweepCase c = test::MakeHardCase(
            Condition("a void in a bar, blur 0.5"), damaged.symbology, damaged.point, damaged.seed);
        const ModelReading reading = ReadByScanModel(c.wave, c.type, c.length);
        EXPECT_FALSE(reading.text) << c.settings;
        EXPECT_EQ(reading.best, c.expected) << c.settings;
    }
}

// Three print defects at blur 1 that make another Interleaved 2 of 5 text fit best, by more
// than the margin asked: where the runner-up may blame one defect for its misfit, the margin left
// is short of it, and without a check character the text is refused.
TEST(LikelihoodStage, RefusesATextThatAPrintDefectMayHaveMade) {
    for (const test::HuntedScan& scan : test::HuntedScans()) {
        if (std::string_view(scan.name) != "a void and two spots at blur 1") continue;
        const ModelReading reading = ReadByScanModel(scan.wave, scan.type, scan.length);
        EXPECT_FALSE(reading.text);
        EXPECT_EQ(reading.best, scan.wrong);
        EXPECT_GE(reading.margin, reading.needed);
        EXPECT_LT(reading.defectMargin, reading.needed);
        EXPECT_STREQ(reading.refusal, "defects");
        return;
    }
    FAIL() << "no such scan";
}

// Overwritten samples in a Code 128 symbol at blur 1: the stage alone reads it one character
// shifted, a valid text with its check character; the robust reader, which sees the damage,
// does not run the stage.
TEST(LikelihoodStage, IsNotRunOverOverwrittenSamples) {
    for (const test::HuntedScan& scan : test::HuntedScans()) {
        if (std::string_view(scan.name) != "6 samples overwritten at blur 1") continue;
        EXPECT_EQ(ReadByScanModel(scan.wave, scan.type, scan.length).text, scan.wrong);
        EXPECT_FALSE(ReadRobustScan(scan.wave, scan.type, scan.length).text);
        return;
    }
    FAIL() << "no such scan";
}

// The model of a given text fitted alone: the printed text fits scans of blur 0.6, one digit
// changed does not, nor does a two-digit symbol read inside a printed four-digit one.
TEST(LikelihoodStage, FitsThePrintedTextAndNoOther) {
    int index = 0;
    for (const test::SweepSetting& setting : test::SweepSettings(Symbology::Interleaved2of5)) {
        if (setting.blur != 0.6 || setting.noise != 1.5 || index++ % 8 != 0) continue;
        const test::SweepCase c = test::MakeSweepCase(setting, 0);
        EXPECT_EQ(FitText(c.wave, c.type, c.length, c.expected).text, c.expected) << c.settings;
        std::string other = c.expected;
        other[0] = other[0] == '0' ? '1' : '0';
        EXPECT_FALSE(FitText(c.wave, c.type, c.length, other).text) << c.settings;
    }
    EXPECT_GT(index, 0);
    for (const test::HuntedScan& scan : test::HuntedScans()) {
        if (std::string_view(scan.right).empty()) {
            EXPECT_FALSE(FitText(scan.wave, scan.type, scan.length, scan.wrong).text) << scan.name;
        }
    }
}

// A heavily blurred symbol read with another length or as another symbology gives nothing.
TEST(LikelihoodStage, WrongLengthsAndSymbologiesGiveNothing) {
    for (Symbology symbology : kSymbologies) {
        const test::SweepCase c = test::MakeHardCase(Condition("blur 1.0"), symbology, 3, 0);
        const int step = symbology == Symbology::Code39 ? 1 : 2;
        for (int length : {c.length - step, c.length + step}) {
            EXPECT_FALSE(ReadByScanModel(c.wave, c.type, length).text)
                << c.settings << " " << length;
        }
        const int other = c.type % 3 + 1;
        EXPECT_FALSE(ReadByScanModel(c.wave, other, c.length).text)
            << c.settings << " as " << other;
    }
}

// Samples of any value, as a faulty reader may send them: nothing, and no access outside them
// (the sanitizer builds watch).
TEST(LikelihoodStage, WaveformsOfAnyValueGiveNothing) {
    const test::SweepCase c = test::MakeHardCase(Condition("blur 1.0"), Symbology::Code39, 3, 0);
    std::vector<RawWave> waves;
    RawWave withNan = c.wave;
    withNan[withNan.size() / 2] = std::numeric_limits<double>::quiet_NaN();
    waves.push_back(withNan);
    RawWave withInfinity = c.wave;
    withInfinity[3] = std::numeric_limits<double>::infinity();
    waves.push_back(withInfinity);
    RawWave huge = c.wave;
    for (double& v : huge) v = v * 1e300 - 1e302;
    waves.push_back(huge);
    std::mt19937 random(5);
    RawWave bytes(9999);
    for (double& v : bytes) v = static_cast<double>(random() % 256);
    waves.push_back(bytes);
    waves.push_back(RawWave(40, 0.0));
    for (const RawWave& wave : waves) {
        for (int type = 0; type <= 4; ++type) {
            EXPECT_FALSE(ReadByScanModel(wave, type, c.length).text) << type;
        }
    }
}

}  // namespace
}  // namespace kesvar::robust::model
