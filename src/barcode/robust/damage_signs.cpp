#include "barcode/robust/damage_signs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

// The longest run of equal samples as probable at the noise as kFlatRunChance allows, in
// repeats (samples - 1); without a limit below the noise at which equal samples are the rule.
double LongestProbableRun(std::size_t samples, double noise) {
    constexpr double kNoLimit = std::numeric_limits<double>::infinity();
    if (!(noise >= kMinNoiseForRuns)) return kNoLimit;
    // Two samples of the same level round alike with about this chance.
    const double same = std::min(1.0, 1 / (2 * std::sqrt(std::numbers::pi) * noise));
    if (same >= 1) return kNoLimit;
    // The shortest improbable run: (run - 1) x log(same) below log(chance / samples).
    const double limit = std::log(kFlatRunChance / static_cast<double>(samples));
    return limit / std::log(same);
}

// The steepest steps, steepest first; one more goes in by its rank, moved up past every step less
// steep, the list in registers.
struct SteepestSteps {
    std::array<double, kSteepEdges> steps{};

    void Add(double step) {
        // A step that is not a number (a sample that is none) never ranks.
        if (!(step > steps.back())) return;
        steps.back() = step;
        for (std::size_t k = kSteepEdges - 1; k > 0; --k) {
            const double higher = std::max(steps[k - 1], steps[k]);
            steps[k] = std::min(steps[k - 1], steps[k]);
            steps[k - 1] = higher;
        }
    }
};

}  // namespace

// One pass over the samples for all three signs, none of them left early: the longest run of
// equal samples between the saturated levels (of three at least), whether a sample lies beyond
// the levels, and the steepest steps.
bool ShowsDamage(const RawWave& raw, const ScanLevels& levels) {
    const double margin =
        std::max(kBeyondNoise * levels.noise, kBeyondContrast * levels.Contrast());
    const double above = levels.high + margin;
    const double below = levels.low - margin;
    bool beyond = false;
    std::size_t run = 1;
    std::size_t longestRun = 0;
    SteepestSteps steepest;
    for (std::size_t t = 0; t < raw.size(); ++t) {
        const double v = raw[t];
        beyond |= (v > above) | (v < below);
        if (t == 0) continue;
        run = v == raw[t - 1] ? run + 1 : 1;
        const bool between = v > kDarkest && v < kLightest;
        longestRun = std::max(longestRun, between && run >= 3 ? run : 0);
        steepest.Add(std::fabs(v - raw[t - 1]));
    }
    const bool flatRun = longestRun > 0 && static_cast<double>(longestRun - 1) >
                                               LongestProbableRun(raw.size(), levels.noise);
    const std::array<double, kSteepEdges>& steps = steepest.steps;
    const bool steepStep =
        raw.size() > 2 * kSteepEdges &&
        steps.front() > kSteepFactor * steps.back() + kSteepNoise * levels.noise + kSteepLevels;
    return flatRun || beyond || steepStep;
}

std::size_t CountDarkRuns(const RawWave& raw, const ScanLevels& levels) {
    if (raw.empty()) return 0;
    const double swing = kRunSwing * levels.Contrast();
    std::size_t runs = 0;
    bool falling = false;
    double extreme = raw[0];
    const auto step = [&](double x) {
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
    };
    // The samples smoothed with the weights 1, 2, 1, the ends kept (as SmoothSamples); the ends
    // are taken outside the walk over the rest, which then asks no sample where it lies.
    const std::size_t n = raw.size();
    step(raw[0]);
    for (std::size_t t = 1; t + 1 < n; ++t) step((raw[t - 1] + 2 * raw[t] + raw[t + 1]) / 4);
    if (n > 1) step(raw[n - 1]);
    return runs;
}

}  // namespace kesvar::robust
