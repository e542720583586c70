// A small seeded random source whose sequence is the same with every compiler and standard
// library (the distributions of <random> are not), so that a seed always gives the same
// samples and the same faults.
#pragma once

#include <cstdint>

namespace kesvar::emu {

class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state(seed) {}

    std::uint64_t Next();  // SplitMix64
    double Uniform();      // [0, 1)
    double Gaussian();     // mean 0, sigma 1 (Box-Muller)

private:
    std::uint64_t state;
};

// One seed from two, for independent streams of the same seed.
std::uint64_t MixSeed(std::uint64_t seed, std::uint64_t stream);

}  // namespace kesvar::emu
