// Code 39 through the library's recognition, from waveforms of the emulated reader's encoder
// and sensor model: a reversed scan reads on the second, backward reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chain_sweep.h"

namespace kesvar::testing {
namespace {

test::ChainResult DecodeCode39(const RawWave& raw, int count) {
    return test::Recognize(kCode39, raw, count);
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
            EXPECT_EQ(DecodeCode39(raw, static_cast<int>(content.size())), Expected(content))
                << content << (reverse ? " reversed" : "");
        }
    }
}

TEST(Code39Chain, AnotherCharacterCountFails) {
    const RawWave raw = test::SynthWave(emu::Symbology::Code39, "CODE39");
    EXPECT_EQ(DecodeCode39(raw, 5), std::nullopt);
    EXPECT_EQ(DecodeCode39(raw, 7), std::nullopt);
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
