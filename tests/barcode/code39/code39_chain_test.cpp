// Code 39 through the whole chain, from waveforms of the emulated reader's encoder and sensor
// model: conditioning, turning points, thinning, the reading forward and then backward, the
// text assembly and the length check of the recognition.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "barcode/code39/code39_reader.h"
#include "barcode/conditioning.h"
#include "barcode/pattern_tables.h"
#include "barcode/turning_points.h"
#include "chain_sweep.h"

namespace kesvar::testing {
namespace {

// The recognition's Code 39 path, as the reader state runs it for a barcode of count
// characters.
test::ChainResult DecodeCode39(RawWave raw, int count) {
    PatternTables tables;
    BuildSymbolPatterns(tables.symbolPatterns, kCode39);
    InvertPatterns(tables.patternSymbols, tables.symbolPatterns);
    SmoothWave(raw);
    TrimFlatEnds(raw);
    if (raw.size() < 2) return {};
    FineWave fine;
    InterpolateWave(raw, fine, 10);
    TurnList turns;
    FindTurnPoints(fine, turns);
    ReduceTurnsCode39(fine, turns, count);
    PatternList patterns;
    bool accepted = ReadCode39(fine, turns, patterns, count, true);
    if (!accepted) accepted = ReadCode39(fine, turns, patterns, count, false);
    return test::AssembleChainText(tables.patternSymbols, patterns, count, accepted);
}

// A hyphen decodes as "_": the table's key for its pattern.
std::string Expected(const std::string& content) {
    std::string text = content;
    std::replace(text.begin(), text.end(), '-', '_');
    return text;
}

const std::vector<std::string> kContents{"CODE39", "A-1", "0123456789", "X", "$/+%. Z"};

TEST(Code39Chain, DecodesTheEmulatedReadersWaveformsInBothDirections) {
    for (const std::string& content : kContents) {
        for (const bool reverse : {false, true}) {
            emu::SensorSettings settings;
            settings.reverse = reverse;
            const RawWave raw = test::SynthWave(emu::Symbology::Code39, content, settings);
            ASSERT_FALSE(raw.empty()) << content;
            const test::ChainResult result = DecodeCode39(raw, static_cast<int>(content.size()));
            EXPECT_EQ(result.text, Expected(content)) << content << (reverse ? " reversed" : "");
            EXPECT_TRUE(result.readerAccepted) << content << (reverse ? " reversed" : "");
        }
    }
}

TEST(Code39Chain, AnotherCharacterCountFails) {
    const RawWave raw = test::SynthWave(emu::Symbology::Code39, "CODE39");
    EXPECT_EQ(DecodeCode39(raw, 5).text, std::nullopt);
    EXPECT_EQ(DecodeCode39(raw, 7).text, std::nullopt);
}

TEST(Code39Chain, SweepOfSensorSettings) {
    test::CheckOneAtATime("Code 39", emu::Symbology::Code39, kContents, Expected, DecodeCode39);
}

TEST(Code39Chain, GridOfSensorSettings) {
    test::CheckGrid("Code 39", emu::Symbology::Code39, kContents, Expected, DecodeCode39,
                    test::CombinedWithinReach);
}

}  // namespace
}  // namespace kesvar::testing
