// Interleaved 2 of 5 through the whole chain, from waveforms of the emulated reader's encoder
// and sensor model: conditioning, turning points, thinning, the reading, the second attempt on
// the reversed waveform, the text assembly and the length check of the recognition.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "barcode/conditioning.h"
#include "barcode/i2of5/i2of5_reader.h"
#include "barcode/pattern_tables.h"
#include "barcode/turning_points.h"
#include "chain_sweep.h"

namespace kesvar::testing {
namespace {

// The recognition's Interleaved 2 of 5 path, as the reader state runs it for a barcode of
// count digits. attempts counts the readings (2 when the first one failed).
test::ChainResult DecodeI2of5(RawWave raw, int count, int* attempts = nullptr) {
    PatternTables tables;
    BuildSymbolPatterns(tables.symbolPatterns, kInterleaved2of5);
    InvertPatterns(tables.patternSymbols, tables.symbolPatterns);
    SmoothWave(raw);
    TrimFlatEnds(raw);
    if (raw.size() < 2) return {};
    PatternList patterns;
    bool accepted = false;
    for (int attempt = 1; attempt <= 2 && !accepted; ++attempt) {
        // The second attempt reads the smoothed and trimmed samples backwards.
        if (attempt == 2) std::reverse(raw.begin(), raw.end());
        if (attempts != nullptr) *attempts = attempt;
        FineWave fine;
        InterpolateWave(raw, fine, 10);
        TurnList turns;
        FindTurnPoints(fine, turns);
        patterns.clear();
        ReduceTurnsI2of5(fine, turns, count);
        accepted = ReadI2of5(fine, turns, patterns, count);
    }
    return test::AssembleChainText(tables.patternSymbols, patterns, count, accepted);
}

test::ChainResult Decode(const RawWave& raw, int count) { return DecodeI2of5(raw, count); }

std::string Expected(const std::string& content) { return content; }

const std::vector<std::string> kContents{"12", "1234", "0123456789", "987654", "00"};

TEST(I2of5Chain, DecodesTheEmulatedReadersWaveformsAReversedScanOnTheSecondAttempt) {
    for (const std::string& content : kContents) {
        for (const bool reverse : {false, true}) {
            emu::SensorSettings settings;
            settings.reverse = reverse;
            const RawWave raw = test::SynthWave(emu::Symbology::Interleaved2of5, content, settings);
            ASSERT_FALSE(raw.empty()) << content;
            int attempts = 0;
            const test::ChainResult result =
                DecodeI2of5(raw, static_cast<int>(content.size()), &attempts);
            EXPECT_EQ(result.text, content) << content << (reverse ? " reversed" : "");
            EXPECT_TRUE(result.readerAccepted) << content << (reverse ? " reversed" : "");
            EXPECT_EQ(attempts, reverse ? 2 : 1) << content << (reverse ? " reversed" : "");
        }
    }
}

TEST(I2of5Chain, AnOddCountReadsOneDigitMoreAndFailsTheLengthCheck) {
    // Three digits are read as four: the reading is accepted, the text has four digits.
    const RawWave raw = test::SynthWave(emu::Symbology::Interleaved2of5, "1234");
    const test::ChainResult result = DecodeI2of5(raw, 3);
    EXPECT_TRUE(result.readerAccepted);
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_EQ(DecodeI2of5(raw, 4).text, "1234");
}

TEST(I2of5Chain, SweepOfSensorSettings) {
    test::CheckOneAtATime("Interleaved 2 of 5", emu::Symbology::Interleaved2of5, kContents,
                          Expected, Decode);
}

// A table only: it asserts nothing.
TEST(I2of5Chain, GridOfSensorSettings) {
    test::CheckGrid("Interleaved 2 of 5", emu::Symbology::Interleaved2of5, kContents, Expected,
                    Decode);
}

}  // namespace
}  // namespace kesvar::testing
