#include "barcode/robust/damage_signs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

namespace kesvar::robust {

namespace {

// A run of equal samples is a sign when a scan of the paper's noise would show one as long with
// less than this chance; below this noise (levels) equal samples are the rule.
constexpr double kFlatRunChance = 0.01;
constexpr double kMinNoiseForRuns = 0.3;
// Samples of 8 bits saturate here, where equal samples tell nothing.
constexpr double kDarkest = 0;
constexpr double kLightest = 255;
// Beyond the levels by this many times the noise, and at least this share of the contrast.
constexpr double kBeyondNoise = 6.0;
constexpr double kBeyondContrast = 0.1;
// A step counts as too steep beyond this factor of the fifth steepest (a symbol has many edges as
// steep as its steepest, an overwritten stretch two), plus this many times the noise and levels.
constexpr std::size_t kSteepEdges = 5;
constexpr double kSteepFactor = 1.5;
constexpr double kSteepNoise = 5.0;
constexpr double kSteepLevels = 2.0;
// The swing, as a share of the contrast, from a dark run's lowest point to the light on both
// sides.
constexpr double kRunSwing = 0.12;

// The length of the longest run of equal samples between the saturated levels, 0 when no run
// of three or more lies there: one pass without a branch on the samples.
std::size_t LongestFlatRun(const RawWave& raw) {
    std::size_t run = 1;
    std::size_t longest = 0;
    for (std::size_t t = 1; t < raw.size(); ++t) {
        run = raw[t] == raw[t - 1] ? run + 1 : 1;
        const bool between = raw[t] > kDarkest && raw[t] < kLightest;
        longest = std::max(longest, between && run >= 3 ? run : 0);
    }
    return longest;
}

// Whether a run of equal samples as long as one of the scan's is improbable at its noise.
bool ImprobableFlatRun(const RawWave& raw, double noise) {
    if (!(noise >= kMinNoiseForRuns)) return false;
    // Two samples of the same level round alike with about this chance.
    const double same = std::min(1.0, 1 / (2 * std::sqrt(std::numbers::pi) * noise));
    if (same >= 1) return false;
    // The shortest improbable run: (run - 1) x log(same) below log(chance / samples).
    const double limit = std::log(kFlatRunChance / static_cast<double>(raw.size()));
    const double longest = limit / std::log(same);  // improbable beyond this many repeats
    const std::size_t run = LongestFlatRun(raw);
    return run > 0 && static_cast<double>(run - 1) > longest;
}

bool BeyondLevels(const RawWave& raw, const ScanLevels& levels) {
    const double margin = std::max(kBeyondNoise * levels.noise, kBeyondContrast * levels.Contrast());
    const double above = levels.high + margin;
    const double below = levels.low - margin;
    bool beyond = false;  // without an early exit: a pass the compiler can do several at a time
    for (const double v : raw) beyond |= (v > above) | (v < below);
    return beyond;
}

bool TooSteepStep(const RawWave& raw, const ScanLevels& levels) {
    if (raw.size() <= 2 * kSteepEdges) return false;
    // The steepest steps, steepest first.
    std::array<double, kSteepEdges> steepest{};
    for (std::size_t t = 1; t < raw.size(); ++t) {
        const double step = std::fabs(raw[t] - raw[t - 1]);
        // A step that is not a number (a sample that is none) never ranks: it has no place in
        // the list, and the shift below must not run past its end.
        if (!(step > steepest.back())) continue;
        auto at = std::upper_bound(steepest.begin(), steepest.end(), step, std::greater<double>());
        std::copy_backward(at, steepest.end() - 1, steepest.end());
        *at = step;
    }
    return steepest.front() >
           kSteepFactor * steepest.back() + kSteepNoise * levels.noise + kSteepLevels;
}

}  // namespace

bool ShowsDamage(const RawWave& raw, const ScanLevels& levels) {
    return ImprobableFlatRun(raw, levels.noise) || BeyondLevels(raw, levels) ||
           TooSteepStep(raw, levels);
}

std::size_t CountDarkRuns(const RawWave& raw, const ScanLevels& levels) {
    const double swing = kRunSwing * levels.Contrast();
    std::size_t runs = 0;
    bool falling = false;
    double extreme = raw.empty() ? 0 : raw[0];
    for (std::size_t t = 0; t < raw.size(); ++t) {
        // The samples smoothed with the weights 1, 2, 1, the ends kept (as SmoothSamples).
        const double x = t == 0 || t + 1 == raw.size()
                             ? raw[t]
                             : (raw[t - 1] + 2 * raw[t] + raw[t + 1]) / 4;
        if (falling) {
            if (x < extreme) {
                extreme = x;
            } else if (x > extreme + swing) {
                ++runs;  // the lowest point of a dark run
                falling = false;
                extreme = x;
            }
        } else if (x > extreme) {
            extreme = x;
        } else if (x < extreme - swing) {
            falling = true;
            extreme = x;
        }
    }
    return runs;
}

}  // namespace kesvar::robust
