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

// The three signs, sample by sample, none of them left early: the longest run of equal samples
// between the saturated levels (of three at least), whether a sample lies beyond the levels, and
// the steepest steps.
class DamageWalk {
public:
    explicit DamageWalk(const ScanLevels& levels) {
        const double margin =
            std::max(kBeyondNoise * levels.noise, kBeyondContrast * levels.Contrast());
        above_ = levels.high + margin;
        below_ = levels.low - margin;
    }

    void First(double v) { beyond_ |= (v > above_) | (v < below_); }

    void Next(double v, double previous) {
        beyond_ |= (v > above_) | (v < below_);
        run_ = v == previous ? run_ + 1 : 1;
        const bool between = v > kDarkest && v < kLightest;
        longestRun_ = std::max(longestRun_, between && run_ >= 3 ? run_ : 0);
        steepest_.Add(std::fabs(v - previous));
    }

    bool Shows(std::size_t samples, const ScanLevels& levels) const {
        const bool flatRun = longestRun_ > 0 && static_cast<double>(longestRun_ - 1) >
                                                    LongestProbableRun(samples, levels.noise);
        const std::array<double, kSteepEdges>& steps = steepest_.steps;
        const bool steepStep = samples > 2 * kSteepEdges &&
                               steps.front() > kSteepFactor * steps.back() +
                                                   kSteepNoise * levels.noise + kSteepLevels;
        return flatRun || beyond_ || steepStep;
    }

private:
    double above_ = 0;
    double below_ = 0;
    bool beyond_ = false;
    std::size_t run_ = 1;
    std::size_t longestRun_ = 0;
    SteepestSteps steepest_;
};

// The dark runs, smoothed sample by smoothed sample.
class DarkRunWalk {
public:
    DarkRunWalk(const ScanLevels& levels, double first)
        : swing_(kRunSwing * levels.Contrast()), extreme_(first) {}

    void Step(double x) {
        if (falling_) {
            if (x < extreme_) {
                extreme_ = x;
            } else if (x > extreme_ + swing_) {
                ++runs_;  // the lowest point of a dark run
                falling_ = false;
                extreme_ = x;
            }
        } else if (x > extreme_) {
            extreme_ = x;
        } else if (x < extreme_ - swing_) {
            falling_ = true;
            extreme_ = x;
        }
    }

    std::size_t Runs() const { return runs_; }

private:
    double swing_;
    std::size_t runs_ = 0;
    bool falling_ = false;
    double extreme_;
};

// The samples smoothed with the weights 1, 2, 1, the ends kept (as SmoothSamples).
double Smoothed(const RawWave& raw, std::size_t t) {
    return (raw[t - 1] + 2 * raw[t] + raw[t + 1]) / 4;
}

}  // namespace

bool ShowsDamage(const RawWave& raw, const ScanLevels& levels) {
    DamageWalk walk(levels);
    if (!raw.empty()) walk.First(raw[0]);
    for (std::size_t t = 1; t < raw.size(); ++t) walk.Next(raw[t], raw[t - 1]);
    return walk.Shows(raw.size(), levels);
}

// The ends are taken outside the walk over the rest, which then asks no sample where it lies.
std::size_t CountDarkRuns(const RawWave& raw, const ScanLevels& levels) {
    if (raw.empty()) return 0;
    const std::size_t n = raw.size();
    DarkRunWalk walk(levels, raw[0]);
    walk.Step(raw[0]);
    for (std::size_t t = 1; t + 1 < n; ++t) walk.Step(Smoothed(raw, t));
    if (n > 1) walk.Step(raw[n - 1]);
    return walk.Runs();
}

ScanSigns ReadScanSigns(const RawWave& raw, const ScanLevels& levels) {
    if (raw.empty()) return {ShowsDamage(raw, levels), 0};
    const std::size_t n = raw.size();
    DamageWalk damage(levels);
    DarkRunWalk dark(levels, raw[0]);
    damage.First(raw[0]);
    dark.Step(raw[0]);
    for (std::size_t t = 1; t + 1 < n; ++t) {
        damage.Next(raw[t], raw[t - 1]);
        dark.Step(Smoothed(raw, t));
    }
    if (n > 1) {
        damage.Next(raw[n - 1], raw[n - 2]);
        dark.Step(raw[n - 1]);
    }
    return {damage.Shows(n, levels), dark.Runs()};
}

}  // namespace kesvar::robust
