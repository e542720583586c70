// The recognition of one waveform: the chain of each type, its retry in the other direction,
// the failure texts and results, and what it asks of the error state.
#include "barcode/recognition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/robust/robust_reader.h"
#include "spec_chain.h"
#include "sweep.h"
#include "wave_synth.h"

namespace kesvar {
namespace {

using emu::Symbology;

struct Recognizer {
    bool code128Seen = false;  // as after a type-1 recognition in the library
    std::vector<bool> flags;   // the successFlag lines, in order

    RecognitionOutcome Run(const RawWave& raw, int type, int length,
                           BarcodeReaderMode mode = BarcodeReaderMode::Spec) {
        return RecognizeWave(
            raw, type, length, ReadersPatterns(type, code128Seen),
            [this](bool ok) { flags.push_back(ok); }, mode);
    }
};

emu::SensorSettings Clean(bool reverse = false) {
    emu::SensorSettings settings;
    settings.reverse = reverse;
    return settings;
}

TEST(RecognitionTest, EachTypeDecodesItsSymbolInBothDirectionsAndModes) {
    struct Case {
        int type;
        Symbology symbology;
        std::string content;
        int length;
        std::string text;  // what the card record carries
        int result;
    };
    const Case cases[] = {
        // FNC1, six digit pairs and the check character: the text after "FNC1".
        {1, Symbology::Code128, "202400000017", 12, "202400000017", 0},
        {3, Symbology::Code39, "AB-12", 5, "AB_12", 5},
        {2, Symbology::Interleaved2of5, "123456", 6, "123456", 6},
        // Every type but 2 and 3 reads Code 128.
        {7, Symbology::Code128, "202400000017", 12, "202400000017", 0},
    };
    for (const Case& c : cases) {
        for (const bool reverse : {false, true}) {
            for (const BarcodeReaderMode mode :
                 {BarcodeReaderMode::Spec, BarcodeReaderMode::Robust}) {
                SCOPED_TRACE(c.content + " type " + std::to_string(c.type) +
                             (reverse ? " reversed" : "") +
                             (mode == BarcodeReaderMode::Robust ? " robust" : ""));
                Recognizer recognizer;
                recognizer.code128Seen = c.type == 7;
                const RecognitionOutcome outcome =
                    recognizer.Run(test::SynthWave(c.symbology, c.content, Clean(reverse)), c.type,
                                   c.length, mode);
                EXPECT_TRUE(outcome.decoded);
                EXPECT_EQ(outcome.text, c.text);
                EXPECT_EQ(outcome.driverResult, c.result);
                EXPECT_FALSE(outcome.error.transmissionError);
            }
        }
    }
}

TEST(RecognitionTest, Code128KeepsTheCharactersAfterTheFirstFourUpToTheLength) {
    // 13 characters of a 12-digit symbol: the digits and the check character's first digit.
    const std::vector<int> values = emu::Code128SymbolValues("202400000017");
    const std::string check =
        (values[values.size() - 2] < 10 ? "0" : "") + std::to_string(values[values.size() - 2]);
    Recognizer recognizer;
    const RecognitionOutcome outcome =
        recognizer.Run(test::SynthWave(Symbology::Code128, "202400000017"), 1, 13);
    EXPECT_EQ(outcome.text, "202400000017" + check.substr(0, 1));
    EXPECT_EQ(outcome.driverResult, 0);
}

TEST(RecognitionTest, Code128ReadsAReversedScanOnTheSecondAttempt) {
    Recognizer recognizer;
    const RecognitionOutcome outcome =
        recognizer.Run(test::SynthWave(Symbology::Code128, "123456", Clean(true)), 1, 6);
    EXPECT_EQ(outcome.text, "123456");
    // The forward attempt fails and says so; the reverse attempt reads the symbol.
    EXPECT_EQ(recognizer.flags, (std::vector<bool>{false, true}));
    EXPECT_TRUE(outcome.error.clearPending);
}

TEST(RecognitionTest, FailuresGiveDotsAndTheResultOfTheType) {
    struct Case {
        int type;
        int result;
        bool transmissionError;
    };
    const Case cases[] = {{1, 0, true}, {2, -1, false}, {3, -1, false}, {7, 0, true}};
    // Paper with a little noise: no symbol at all.
    RawWave noise;
    for (int i = 0; i < 400; ++i) noise.push_back(200 + (i * 7919 % 13));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Recognizer recognizer;
        const RecognitionOutcome outcome = recognizer.Run(noise, c.type, 6);
        EXPECT_FALSE(outcome.decoded);
        EXPECT_EQ(outcome.text, "......");
        EXPECT_EQ(outcome.driverResult, c.result);
        EXPECT_EQ(outcome.error.transmissionError, c.transmissionError);
    }
}

TEST(RecognitionTest, ATooShortOrFlatWaveFailsCleanly) {
    const std::vector<RawWave> waves = {{}, {120}, {120, 121}, RawWave(300, 200.0)};
    for (const RawWave& wave : waves) {
        for (const int type : {1, 2, 3}) {
            Recognizer recognizer;
            const RecognitionOutcome outcome = recognizer.Run(wave, type, 4);
            EXPECT_FALSE(outcome.decoded);
            EXPECT_EQ(outcome.text, "....");
        }
    }
}

TEST(RecognitionTest, Code39WithADamagedStartIsNotReadAsOtherCharacters) {
    // The start character's wide first space printed narrow and its first bar wide: the
    // element count still fits, but neither reading direction finds "*" at both ends. The
    // characters between would assemble to "1234"; the rejected reading must not count.
    emu::BarcodeElements elements = emu::EncodeCode39("1234");
    ASSERT_TRUE(elements.Ok());
    elements.widths[0] = 3.0;
    elements.widths[1] = 1.0;
    RawWave raw;
    for (const char sample : emu::SampleBarcode(elements.widths, Clean())) {
        raw.push_back(static_cast<unsigned char>(sample));
    }
    Recognizer recognizer;
    const RecognitionOutcome outcome = recognizer.Run(raw, 3, 4);
    EXPECT_FALSE(outcome.decoded);
    EXPECT_EQ(outcome.text, "....");
    EXPECT_EQ(outcome.driverResult, -1);
}

TEST(RecognitionTest, LengthsBeyondTheWorkTextNeverOverrun) {
    const RawWave raw = test::SynthWave(Symbology::Code39, "AB");
    for (const int type : {1, 2, 3}) {
        for (const int length : {-5, 0, 126, 127, 128, 500}) {
            SCOPED_TRACE(std::to_string(type) + " " + std::to_string(length));
            Recognizer recognizer;
            const RecognitionOutcome outcome = recognizer.Run(raw, type, length);
            EXPECT_LE(outcome.text.size(), static_cast<std::size_t>(std::max(length, 0)));
            if (!outcome.decoded) {
                EXPECT_EQ(outcome.text,
                          std::string(static_cast<std::size_t>(std::max(length, 0)), '.'));
            }
        }
    }
}

TEST(RecognitionTest, Code39OfLengthZeroNeedsOnlyStartAndStop) {
    Recognizer recognizer;
    const RecognitionOutcome outcome = recognizer.Run(test::SynthWave(Symbology::Code39, ""), 3, 0);
    EXPECT_TRUE(outcome.decoded);
    EXPECT_EQ(outcome.text, "");
    EXPECT_EQ(outcome.driverResult, 0);
}

// A type other than 1, 2 and 3 reads as Code 128, with its patterns only once a type-1
// barcode was recognised; types 1, 2 and 3 always read with their own.
TEST(RecognitionTest, AnotherTypeReadsCode128OnceCode128WasSeen) {
    const RawWave raw = test::SynthWave(Symbology::Code128, "202400000017");
    for (const bool seen : {false, true}) {
        Recognizer recognizer;
        recognizer.code128Seen = seen;
        const RecognitionOutcome outcome = recognizer.Run(raw, 7, 12);
        EXPECT_EQ(outcome.decoded, seen);
        EXPECT_EQ(outcome.text, seen ? "202400000017" : "............");
        EXPECT_EQ(outcome.error.transmissionError, !seen);
        for (const int type : {1, 2, 3}) {
            EXPECT_EQ(ReadersPatterns(type, seen).byPattern.data(),
                      PatternSymbolsOf(type).byPattern.data());
        }
    }
}

TEST(RecognitionTest, RobustModeReadsHardScansWithTheResultsOfTheType) {
    struct Case {
        Symbology symbology;
        std::string content;
        int length;
        std::string text;
        int result;
        emu::SensorSettings settings;
        double wideRatio;
    };
    emu::SensorSettings fine;  // a fine pitch with noise: the chain finds no Code 128 start
    fine.samplesPerModule = 6;
    fine.noise = 3;
    fine.blur = 0.2;
    emu::SensorSettings coarse;  // coarse, blurred and noisy
    coarse.samplesPerModule = 2;
    coarse.noise = 4;
    coarse.blur = 0.6;
    const Case cases[] = {
        {Symbology::Code128, "202400000017", 12, "202400000017", 0, fine, 3.0},
        {Symbology::Code128, "202400000017", 13, "202400000017" /* + check digit */, 0, fine, 3.0},
        {Symbology::Interleaved2of5, "12345678", 8, "12345678", 8, coarse, 2.5},
        {Symbology::Code39, "CODE39", 6, "CODE39", 6, coarse, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content + " length " + std::to_string(c.length));
        const RawWave raw = test::SynthWave(c.symbology, c.content, c.settings, c.wideRatio);
        const int type = static_cast<int>(c.symbology);
        Recognizer spec;
        EXPECT_FALSE(spec.Run(raw, type, c.length).decoded);

        Recognizer robust;
        const RecognitionOutcome outcome =
            robust.Run(raw, type, c.length, BarcodeReaderMode::Robust);
        EXPECT_TRUE(outcome.decoded);
        EXPECT_EQ(outcome.text.substr(0, c.text.size()), c.text);
        EXPECT_EQ(outcome.text.size(), static_cast<std::size_t>(c.length));
        EXPECT_EQ(outcome.driverResult, c.result);
        EXPECT_EQ(outcome.error.clearPending, type == 1);
        EXPECT_FALSE(outcome.error.transmissionError);
        EXPECT_TRUE(robust.flags.empty());  // the chain's Code 128 readers never ran
    }
}

// Where the edges blur into each other, the likelihood stage reads the scan and its margin
// comes with the outcome for the trace; a reading of the edges has none.
TEST(RecognitionTest, RobustModeTellsTheMarginOfAReadingByTheScanModel) {
    emu::SensorSettings blurred;
    blurred.samplesPerModule = 4;
    blurred.blur = 0.9;
    blurred.noise = 1;
    Recognizer recognizer;
    const RecognitionOutcome model = recognizer.Run(
        test::SynthWave(Symbology::Code128, "202400000017", blurred), 1, 12,
        BarcodeReaderMode::Robust);
    EXPECT_TRUE(model.decoded);
    EXPECT_EQ(model.text, "202400000017");
    ASSERT_TRUE(model.modelMargin.has_value());
    EXPECT_GE(*model.modelMargin, 15.0);

    const RecognitionOutcome edges = recognizer.Run(
        test::SynthWave(Symbology::Code128, "202400000017", Clean()), 1, 12,
        BarcodeReaderMode::Robust);
    EXPECT_TRUE(edges.decoded);
    EXPECT_FALSE(edges.modelMargin.has_value());
}

TEST(RecognitionTest, RobustModeGivesTheChainsFailureWhereNeitherReads) {
    // Noise only: neither reader finds anything, and the chain's failure stands.
    RawWave noise;
    for (int i = 0; i < 400; ++i) noise.push_back(200 + (i * 7919 % 13));
    Recognizer recognizer;
    const RecognitionOutcome outcome = recognizer.Run(noise, 1, 6, BarcodeReaderMode::Robust);
    EXPECT_FALSE(outcome.decoded);
    EXPECT_EQ(outcome.text, "......");
    EXPECT_TRUE(outcome.error.transmissionError);
}

// Scans of the sweep whose edges the robust reader does not validate alone (blurred, noisy,
// printed with a wide ratio of 2) and the chain reads: robust mode keeps the chain's reading
// only where the robust reader's readings give it too, so the chain's misreads become the type's
// failure, or the printed text where the robust reader's likelihood stage reads it.
TEST(RecognitionTest, RobustModeKeepsOnlyTheChainsReadingsThatTheRobustReaderBearsOut) {
    struct Case {
        Symbology symbology;
        double samplesPerModule;
        double inkSpread;
        double wideRatio;
        bool reverse;
        std::uint32_t seed;
        const char* chainText;  // the chain's reading, in spec mode
        bool borneOut;          // whether it is the printed text, and robust mode gives it
    };
    const Case cases[] = {
        {Symbology::Interleaved2of5, 4, -0.2, 2.0, false, 7, "7738045154", false},
        {Symbology::Interleaved2of5, 2.5, 0.2, 2.0, false, 2, "6321", false},
        {Symbology::Interleaved2of5, 6, 0.2, 2.0, true, 7, "4247697733", false},
        {Symbology::Code39, 5, 0.2, 2.0, true, 18, "9BW", false},
        {Symbology::Interleaved2of5, 5, 0.2, 2.0, false, 3, "96510366", true},
        {Symbology::Interleaved2of5, 5, 0.2, 2.5, false, 7, "7738015154", true},
        {Symbology::Code39, 3, -0.2, 2.0, true, 33, "SDEF", true},
        // Code 128 at 2 samples a module: borne out by the robust reader's readings with looser
        // width tolerances, its check character still verified.
        {Symbology::Code128, 2, -0.2, 3.0, true, 4, "427629354022", true},
        {Symbology::Code128, 2, 0.0, 3.0, false, 7, "223918", true},
        {Symbology::Code128, 2, 0.2, 3.0, true, 3, "51070414", true},
    };
    for (const Case& c : cases) {
        const test::SweepSetting setting{c.symbology, c.samplesPerModule, 0.6,      5.0,
                                         c.inkSpread, c.wideRatio,        c.reverse};
        const test::SweepCase scan = test::MakeSweepCase(setting, c.seed);
        const bool code128 = c.symbology == Symbology::Code128;
        // What the record receives of a right reading, and its result.
        const std::string expected =
            code128 ? Code128FieldText(scan.expected, scan.length) : scan.expected;
        const int result = code128 ? 0 : scan.length;
        SCOPED_TRACE(expected);
        ASSERT_EQ(std::string(c.chainText) == expected, c.borneOut);
        // The robust reader's likelihood stage reads some of these where its edge readings give
        // out, and then only the printed text, which robust mode hands on; the chain's reading
        // is then moot.
        const std::optional<std::string> robustText =
            ReadRobust(scan.wave, scan.type, scan.length);
        if (robustText) {
            EXPECT_EQ(*robustText, scan.expected);
        }
        const bool handedOn = c.borneOut || robustText.has_value();

        Recognizer spec;
        const RecognitionOutcome chain = spec.Run(scan.wave, scan.type, scan.length);
        ASSERT_TRUE(chain.decoded);
        EXPECT_EQ(chain.text, c.chainText);

        Recognizer robust;
        const RecognitionOutcome outcome =
            robust.Run(scan.wave, scan.type, scan.length, BarcodeReaderMode::Robust);
        EXPECT_EQ(outcome.decoded, handedOn);
        if (handedOn) {
            EXPECT_EQ(outcome.text, expected);
            EXPECT_EQ(outcome.driverResult, result);
        } else {
            EXPECT_EQ(outcome.text, std::string(static_cast<std::size_t>(scan.length), '.'));
            EXPECT_EQ(outcome.driverResult, -1);
        }
    }
}

// Scans noisier than a fifteenth of their contrast, which the robust reader does not read on
// its own: its readings still confirm the chain's right readings and refuse its misreads.
TEST(RecognitionTest, RobustModeConfirmsTheChainOnScansTooNoisyForTheRobustReaderAlone) {
    struct Case {
        Symbology symbology;
        const char* content;
        emu::SensorSettings settings;
        double wideRatio;
        const char* chainText;
    };
    const Case cases[] = {
        {Symbology::Interleaved2of5, "8336",
         emu::SensorSettings{.samplesPerModule = 3.78768,
                             .blur = 0.41859,
                             .inkSpread = -0.020104,
                             .noise = 11.6222,
                             .quietZone = 14.0204,
                             .paperLevel = 205.184,
                             .barLevel = 60.7606,
                             .reverse = true,
                             .phase = 0.643016,
                             .seed = 2945115089},
         2.19971, "8336"},
        {Symbology::Code39, "2 L",
         emu::SensorSettings{.samplesPerModule = 2.96022,
                             .blur = 0.025497,
                             .inkSpread = 0.041368,
                             .noise = 11.8094,
                             .quietZone = 6.549,
                             .paperLevel = 211.549,
                             .barLevel = 77.2627,
                             .reverse = true,
                             .phase = 0.106114,
                             .seed = 3623405941},
         2.37404, "2 L"},
        {Symbology::Interleaved2of5, "7911",
         emu::SensorSettings{.samplesPerModule = 5.06724,
                             .blur = 0.437814,
                             .inkSpread = -0.256176,
                             .noise = 3.86592,
                             .quietZone = 8.99364,
                             .paperLevel = 167.262,
                             .barLevel = 130.337,
                             .reverse = true,
                             .phase = 0.634445,
                             .seed = 3507039059},
         2.2453, "7912"},
        {Symbology::Interleaved2of5, "130222",
         emu::SensorSettings{.samplesPerModule = 3.89634,
                             .blur = 0.236349,
                             .inkSpread = 0.231872,
                             .noise = 9.92148,
                             .quietZone = 6.771,
                             .paperLevel = 239.719,
                             .barLevel = 194.924,
                             .reverse = false,
                             .phase = 0.516613,
                             .seed = 2851021230},
         2.19691, "139222"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const RawWave raw = test::SynthWave(c.symbology, c.content, c.settings, c.wideRatio);
        const int type = static_cast<int>(c.symbology);
        const int length = static_cast<int>(std::string(c.content).size());
        EXPECT_EQ(ReadRobust(raw, type, length), std::nullopt);

        Recognizer spec;
        const RecognitionOutcome chain = spec.Run(raw, type, length);
        ASSERT_TRUE(chain.decoded);
        EXPECT_EQ(chain.text, c.chainText);

        Recognizer robust;
        const RecognitionOutcome outcome = robust.Run(raw, type, length, BarcodeReaderMode::Robust);
        const bool right = std::string(c.chainText) == c.content;
        EXPECT_EQ(outcome.decoded, right);
        EXPECT_EQ(outcome.text,
                  right ? c.content : std::string(static_cast<std::size_t>(length), '.'));
    }
}

TEST(RecognitionTest, TheModeSettingsText) {
    EXPECT_EQ(BarcodeReaderModeFromText(nullptr), BarcodeReaderMode::Spec);
    EXPECT_EQ(BarcodeReaderModeFromText(""), BarcodeReaderMode::Spec);
    EXPECT_EQ(BarcodeReaderModeFromText("spec"), BarcodeReaderMode::Spec);
    EXPECT_EQ(BarcodeReaderModeFromText("robust"), BarcodeReaderMode::Robust);
    EXPECT_EQ(BarcodeReaderModeFromText("Robust"), std::nullopt);
    EXPECT_EQ(BarcodeReaderModeFromText("fast"), std::nullopt);
}

}  // namespace
}  // namespace kesvar
