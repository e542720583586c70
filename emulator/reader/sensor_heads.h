// The reader's two contact sensors, A and B, each a row of channels across the card. Every
// channel has its own response: a white level (blank paper) and a black level (a full mark)
// drawn once from the reader's seed; a reading adds noise.
#pragma once

#include <cstdint>
#include <string>

#include "barcode/random.h"

namespace kesvar::emu {

class SensorHeads {
public:
    // readingSeed seeds the noise of this set of readings.
    SensorHeads(std::uint64_t seed, int channelsPerSensor, double noise, std::uint64_t readingSeed);

    int ChannelsPerSensor() const { return channels; }
    // Channel k counts over sensor A (0 .. channels - 1), then sensor B. The grey is 0 for
    // a full mark and 1 for blank paper.
    char Read(int channel, double grey);

    static constexpr double kWhite = 200, kWhiteSpread = 12;  // white level 200 +- 12
    static constexpr double kBlack = 40, kBlackSpread = 6;    // black level 40 +- 6
    static constexpr int kMostChannels = 4999;

private:
    std::uint64_t seed;
    int channels;
    double noise;
    SeededRandom random;
};

}  // namespace kesvar::emu
