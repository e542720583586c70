/*
 * Turns a grey value into a one-byte reading between a channel's own black and white levels, which
 * are redrawn identically from the seed on each call, while the noise depends on the order of
 * calls.
 */
#include "reader/sensor_heads.h"

#include <algorithm>
#include <cmath>

namespace kesvar::emu {

namespace {

constexpr std::uint64_t kChannelStream = 0x5E50'0000;

}  // namespace

SensorHeads::SensorHeads(std::uint64_t readerSeed, int channelsPerSensor, double readingNoise,
                         std::uint64_t readingSeed)
    : seed(readerSeed),
      // Both sensors' readings fit a four-digit count.
      channels(std::clamp(channelsPerSensor, 1, kMostChannels)),
      noise(readingNoise),
      random(readingSeed) {}

char SensorHeads::Read(int channel, double grey) {
    SeededRandom levels(MixSeed(seed, kChannelStream + static_cast<std::uint64_t>(channel)));
    const double white = kWhite + kWhiteSpread * (2 * levels.Uniform() - 1);
    const double black = kBlack + kBlackSpread * (2 * levels.Uniform() - 1);
    // With levels 40 and 200, a grey of 0.5 gives 120 before noise.
    const double value = black + (white - black) * grey + noise * random.Gaussian();
    return static_cast<char>(std::lround(std::clamp(value, 0.0, 255.0)));
}

}  // namespace kesvar::emu
