// The sensor model: sampling, blur, ink spread, noise, quantisation, direction, seeds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "kesvar_emulator/barcode.h"
#include "kesvar_emulator/sensor_model.h"
#include "support/matchers.h"

namespace kesvar::testing {
namespace {

// A sharp, noiseless sensor with one-module quiet zones, paper 200 and bars 40.
emu::SensorSettings Sharp(double samplesPerModule) {
    // Fields not set here keep the defaults of SensorSettings, so each test overrides just the
    // ones it is about.
    emu::SensorSettings s;
    s.samplesPerModule = samplesPerModule;
    s.blur = 0;
    s.noise = 0;
    s.quietZone = 1;
    return s;
}

std::vector<int> Values(const std::string& samples) {
    std::vector<int> out;
    // Going through unsigned char matters where char is signed: a paper byte of 200 would
    // otherwise come out as -56.
    for (unsigned char c : samples) out.push_back(c);
    return out;
}

TEST(SensorModel, ASharpSensorSamplesTheModules) {
    // The widths alternate bar and space, starting with a bar. With a quiet module at each end
    // this makes 1 + 1 + 2 + 1 + 1 = 6 modules, hence 6 samples at one per module and 12 at two.
    const std::vector<double> widths = {1, 2, 1};  // bar, space, bar
    EXPECT_THAT(Values(emu::SampleBarcode(widths, Sharp(1))),
                ElementsAreArray({200, 40, 200, 200, 40, 200}));
    EXPECT_THAT(Values(emu::SampleBarcode(widths, Sharp(2))),
                ElementsAreArray({200, 200, 40, 40, 200, 200, 200, 200, 40, 40, 200, 200}));
}

TEST(SensorModel, ASampleIsTheMeanOverItsPitch) {
    emu::SensorSettings s = Sharp(2);
    // The phase counts in samples, so 0.5 shifts each window by a quarter module. The second
    // sample covers 0.75 to 1.25, half paper and half bar: (200 + 40) / 2 = 120. The last reaches
    // past the quiet zone and still reads paper.
    s.phase = 0.5;  // samples straddle the module edges
    EXPECT_THAT(Values(emu::SampleBarcode({1}, s)),
                ElementsAreArray({200, 120, 40, 120, 200, 200}));
    // 1.5 samples per module over 3 modules: 4 samples of 2/3 module each.
    EXPECT_THAT(Values(emu::SampleBarcode({1}, Sharp(1.5))), ElementsAreArray({200, 120, 40, 200}));
    EXPECT_EQ(emu::SampleCount({1, 1, 1}, Sharp(2.5)), 12u);  // floor(5 x 2.5)
}

TEST(SensorModel, InkSpreadWidensEachBarOnBothSides) {
    emu::SensorSettings s = Sharp(2);
    // The spread is the total growth of the bar, half of it at each edge. The bar from 1 to 2
    // becomes 0.75 to 2.25, which covers half of the samples next to it and gives 120. With -0.5
    // it shrinks to 1.25 to 1.75, and the two samples inside it are half paper.
    s.inkSpread = 0.5;
    EXPECT_THAT(Values(emu::SampleBarcode({1}, s)), ElementsAreArray({200, 120, 40, 40, 120, 200}));
    s.inkSpread = -0.5;
    EXPECT_THAT(Values(emu::SampleBarcode({1}, s)),
                ElementsAreArray({200, 200, 120, 120, 200, 200}));
}

TEST(SensorModel, BlurSoftensNarrowBarsMoreThanWideOnes) {
    emu::SensorSettings s = Sharp(4);
    s.blur = 0.5;
    s.quietZone = 5;
    const std::vector<int> narrow = Values(emu::SampleBarcode({1}, s));
    const std::vector<int> wide = Values(emu::SampleBarcode({6}, s));
    const int narrowDarkest = *std::min_element(narrow.begin(), narrow.end());
    const int wideDarkest = *std::min_element(wide.begin(), wide.end());
    // A one-module bar under a Gaussian of half a module keeps about 68% of its contrast.
    EXPECT_NEAR(narrowDarkest, 200 - 160 * 0.66, 4);
    // The middle of a six-module bar is 3 modules from either edge, six times the blur, so it
    // reaches the full bar level of 40, with one level allowed for rounding.
    EXPECT_LE(wideDarkest, 41);
    EXPECT_EQ(narrow.front(), 200);  // far from the bar the paper is untouched
    // The blurred profile is symmetric about the bar.
    EXPECT_THAT(narrow, ElementsAreArray(std::vector<int>(narrow.rbegin(), narrow.rend())));
}

TEST(SensorModel, TheReverseScanReadsTheSymbolFromItsEnd) {
    const emu::BarcodeElements symbol = emu::EncodeCode128("2024");
    emu::SensorSettings forward = Sharp(3);
    forward.blur = 0.3;
    emu::SensorSettings reverse = forward;
    reverse.reverse = true;
    const std::string ahead = emu::SampleBarcode(symbol.widths, forward);
    const std::string back = emu::SampleBarcode(symbol.widths, reverse);
    // The comparison is exact, byte for byte, so blur has to act the same in both directions.
    EXPECT_EQ(back, std::string(ahead.rbegin(), ahead.rend()));
    // A symbol that reads the same both ways would pass the check above even if the reverse
    // setting did nothing.
    EXPECT_NE(back, ahead);
}

TEST(SensorModel, QuantisationKeepsTheLevelsOfItsBits) {
    emu::SensorSettings s = Sharp(4);
    // Blur puts levels between 40 and 200 at the bar edges, so the quantiser gets more than two
    // different inputs.
    s.blur = 0.4;
    s.bits = 2;  // 0, 85, 170, 255
    for (int value : Values(emu::SampleBarcode(emu::EncodeCode39("AB").widths, s))) {
        EXPECT_EQ(value % 85, 0) << value;
    }
}

TEST(SensorModel, NoiseIsGaussianAndSeeded) {
    emu::SensorSettings s = Sharp(4);
    s.quietZone = 100;  // 800 samples of paper
    s.noise = 4;
    s.seed = 11;
    // Without widths only the two quiet zones remain: 2 x 100 modules x 4 samples = 800, the count
    // by which the statistics below divide.
    const std::string first = emu::SampleBarcode({}, s);
    EXPECT_EQ(emu::SampleBarcode({}, s), first);
    s.seed = 12;
    EXPECT_NE(emu::SampleBarcode({}, s), first);

    const std::vector<int> values = Values(first);
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / 800;
    double variance = 0;
    for (int v : values) variance += (v - mean) * (v - mean) / 800;
    // The mean of 800 samples with deviation 4 itself varies by about 4 / sqrt(800) = 0.14, so 0.6
    // leaves room for an ordinary seed while still catching a biased noise source.
    EXPECT_NEAR(mean, 200, 0.6);
    EXPECT_NEAR(std::sqrt(variance), 4, 0.5);
}

TEST(SensorModel, SamplesStayWithinTheByteRange) {
    emu::SensorSettings s = Sharp(2);
    s.paperLevel = 252;
    s.barLevel = 3;
    // Both levels lie 3 steps from an end of the range, so a deviation of 20 pushes many samples
    // past 0 and 255.
    s.noise = 20;
    const std::vector<int> values = Values(emu::SampleBarcode(emu::EncodeCode39("X").widths, s));
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 255);  // clamped, not wrapped
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), 0);
}

TEST(SensorModel, SettingsOutsideTheirRangesAreNamed) {
    struct Case {
        void (*change)(emu::SensorSettings&);
        const char* named;
    };
    // Each change breaks one setting only. Ink spread 1 and phase 1 lie exactly on a limit that is
    // itself excluded.
    const Case cases[] = {
        {[](emu::SensorSettings& s) { s.samplesPerModule = 0; }, "samples-per-module"},
        {[](emu::SensorSettings& s) { s.blur = -1; }, "blur"},
        {[](emu::SensorSettings& s) { s.inkSpread = 1; }, "ink-spread"},
        {[](emu::SensorSettings& s) { s.noise = -0.5; }, "noise"},
        {[](emu::SensorSettings& s) { s.bits = 9; }, "bits"},
        {[](emu::SensorSettings& s) { s.quietZone = -1; }, "quiet-zone"},
        {[](emu::SensorSettings& s) { s.paperLevel = 300; }, "levels"},
        {[](emu::SensorSettings& s) { s.phase = 1; }, "phase"},
    };
    EXPECT_EQ(emu::SensorSettings{}.Check(), "");
    for (const auto& c : cases) {
        // Fresh settings for each case keep an earlier bad value from being the one that Check
        // names.
        emu::SensorSettings s;
        c.change(s);
        EXPECT_THAT(s.Check(), HasSubstr(c.named));
    }
}

}  // namespace
}  // namespace kesvar::testing
