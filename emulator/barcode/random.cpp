/*
 * Steps a 64-bit state by a fixed amount and scrambles it into each output. Uniform uses one step
 * and Gaussian two, so an added or dropped call shifts every later value of the same object.
 */
#include "barcode/random.h"

#include <cmath>
#include <numbers>

namespace kesvar::emu {

std::uint64_t SeededRandom::Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, which a double holds exactly, so rounding cannot yield 1.
double SeededRandom::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

double SeededRandom::Gaussian() {
    const double u = 1.0 - Uniform();  // (0, 1]: the logarithm stays finite
    const double v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

std::uint64_t MixSeed(std::uint64_t seed, std::uint64_t stream) {
    SeededRandom random(seed ^ (stream * 0xD1B54A32D192ED03ull));
    return random.Next();
}

}  // namespace kesvar::emu
