// The front end on waveforms of the emulated reader's sensor: after the recognition's
// conditioning, every bar shows as valleys and every space between bars as peaks.
// Single-precision rounding leaves ripples of a few millionths on the flat middle of wide
// elements, which count as turning points too; the symbologies' reductions thin them out.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barcode/recognition.h"
#include "kesvar_emulator/barcode.h"
#include "wave_synth.h"

namespace kesvar {
namespace {

// The field's lines choose the order of the samples: as received from a higher first line to a
// lower last one, else reversed (equal lines too); they are appended to what the wave holds.
TEST(FrontEnd, TheFieldsLinesChooseTheReadingOrder) {
    const std::vector<unsigned char> received{10, 20, 30};
    const struct {
        int fromLine, toLine;
        RawWave wave;
    } cases[] = {
        {120, 40, {10, 20, 30}},
        {40, 120, {30, 20, 10}},
        {40, 40, {30, 20, 10}},
        {-1, -2, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        RawWave wave;
        AppendInReadingOrder(wave, received, c.fromLine, c.toLine);
        EXPECT_EQ(wave, c.wave) << c.fromLine << " " << c.toLine;
    }
    RawWave wave{5};
    AppendInReadingOrder(wave, std::vector<double>{1, 2}, 1, 2);
    EXPECT_EQ(wave, (RawWave{5, 2, 1}));
}

TEST(FrontEnd, OneTurningPointPerElementOfACleanSymbol) {
    struct Case {
        emu::Symbology symbology;
        const char* content;
    };
    const Case cases[] = {
        {emu::Symbology::Code128, "1234"},
        {emu::Symbology::Interleaved2of5, "0123456789"},
        {emu::Symbology::Code39, "AB-12"},
    };
    emu::SensorSettings settings;
    settings.noise = 0.0;
    settings.samplesPerModule = 6.0;
    settings.blur = 0.3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const std::size_t elements = emu::Encode(c.symbology, c.content).widths.size();
        const RawWave raw = test::SynthWave(c.symbology, c.content, settings);
        ASSERT_FALSE(raw.empty());
        // The recognition's conditioning: the quiet zones are trimmed at both ends.
        const ConditionedWave conditioned = ConditionWave(raw);
        const FineWave& fine = conditioned.fine;
        const TurnList& turns = conditioned.turns;
        ASSERT_GT(conditioned.leadIn, 0u);
        ASSERT_LT(fine.size(), kInterpolationFactor * (raw.size() - conditioned.leadIn - 1) + 1);
        ASSERT_EQ((fine.size() - 1) % kInterpolationFactor, 0u);
        ASSERT_GE(turns.size(), elements + 2);
        EXPECT_EQ(turns.front(), 0.0);
        EXPECT_EQ(turns.back(), static_cast<double>(fine.size() - 1));
        // Runs of turning points below and above mid-level, one run per element.
        std::size_t runs = 0;
        bool dark = false;
        for (std::size_t i = 1; i + 1 < turns.size(); ++i) {
            const double level = fine[static_cast<std::size_t>(turns[i])];
            if (runs == 0 || (level < 120.0) != dark) ++runs;
            dark = level < 120.0;
            if (runs == 1) {
                EXPECT_TRUE(dark) << "the first element is a bar";
            }
            const double swing = std::fabs(level - fine[static_cast<std::size_t>(turns[i - 1])]);
            EXPECT_TRUE(swing > 20.0 || swing < 1e-4) << "turn " << i << " swing " << swing;
        }
        EXPECT_EQ(runs, elements);
    }
}

}  // namespace
}  // namespace kesvar
