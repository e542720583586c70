// Interleaved 2 of 5 through the library's recognition, from waveforms of the emulated
// reader's encoder and sensor model: a reversed scan reads on the second attempt, over the
// reversed samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chain_sweep.h"

namespace kesvar::testing {
namespace {

test::ChainResult Decode(const RawWave& raw, int count) {
    return test::Recognize(kInterleaved2of5, raw, count);
}

std::string Expected(const std::string& content) { return content; }

const std::vector<std::string> kContents{"12", "1234", "0123456789", "987654", "00"};

TEST(I2of5Chain, DecodesTheEmulatedReadersWaveformsInBothDirections) {
    for (const std::string& content : kContents) {
        for (const bool reverse : {false, true}) {
            emu::SensorSettings settings;
            settings.reverse = reverse;
            const RawWave raw = test::SynthWave(emu::Symbology::Interleaved2of5, content, settings);
            ASSERT_FALSE(raw.empty()) << content;
            EXPECT_EQ(Decode(raw, static_cast<int>(content.size())), content)
                << content << (reverse ? " reversed" : "");
        }
    }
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
