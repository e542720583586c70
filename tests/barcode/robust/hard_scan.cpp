/*
 * Builds a scan in four steps: the elements are painted as reflectance on a grid of twenty cells a
 * module, folded with the kernel of SpreadKernel, averaged over each sample's stretch, then mapped
 * to levels with noise added. One engine, seeded from the settings, places the defects first and
 * then feeds the noise, so equal settings repeat a scan, and one more defect placed also shifts
 * the noise after it. Positions stay in modules until paint or seenAt turns them into grid steps.
 */
#include "hard_scan.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace kesvar::test {

namespace {

constexpr int kGridPerModule = 20;
constexpr int kSubSamples = 8;

// The top 53 bits scaled by 2^-53 fit a double exactly, so the result lies in [0, 1) and never
// rounds up to 1.
double Uniform(std::mt19937_64& random) { return static_cast<double>(random() >> 11) * 0x1.0p-53; }

double Gaussian(std::mt19937_64& random) {
    // Uniform can return 0, whose logarithm is infinite; 1 minus it lies in (0, 1]. This is the
    // cosine half of a Box-Muller pair, so each value costs two draws.
    const double u = 1.0 - Uniform(random);
    const double v = Uniform(random);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

// The optics' spread on the grid: the Gaussian and its halo, through the aperture's box.
std::vector<double> SpreadKernel(const HardScanSettings& s) {
    const double step = 1.0 / kGridPerModule;
    // Four sigmas of the widest Gaussian in use, plus the aperture: blur 1 alone reaches 80 steps,
    // so half is 81 and the kernel has 163 entries.
    const double reach = 4 * std::max(s.blur, s.haloShare > 0 ? s.haloWidth : 0.0) + s.aperture;
    const int half = static_cast<int>(std::ceil(reach / step)) + 1;
    std::vector<double> gauss(static_cast<std::size_t>(2 * half + 1));
    for (int k = -half; k <= half; ++k) {
        const double x = k * step;
        double value = 0;
        // Dividing by sigma gives a narrow and a wide Gaussian the same area, so haloShare splits
        // the light and not the peak height.
        if (s.blur > 0)
            value += (1 - s.haloShare) * std::exp(-0.5 * x * x / (s.blur * s.blur)) / s.blur;
        if (s.haloShare > 0) {
            value +=
                s.haloShare * std::exp(-0.5 * x * x / (s.haloWidth * s.haloWidth)) / s.haloWidth;
        }
        // A sigma of 0 cannot be divided by, so one centre entry stands for it; without a halo the
        // kernel is then the aperture's box alone.
        if (s.blur <= 0 && k == 0) value += (1 - s.haloShare) / step;
        gauss[static_cast<std::size_t>(k + half)] = value;
    }
    // At least one step, so that an aperture of 0 copies gauss unchanged; 1 module makes 20 steps.
    const int box = std::max(1, static_cast<int>(std::lround(s.aperture / step)));
    std::vector<double> kernel(gauss.size(), 0.0);
    for (std::size_t k = 0; k < gauss.size(); ++k) {
        for (int b = 0; b < box; ++b) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) + b - box / 2;
            if (at >= 0 && at < static_cast<std::ptrdiff_t>(gauss.size())) {
                kernel[static_cast<std::size_t>(at)] += gauss[k];
            }
        }
    }
    // Entries that sum to 1 keep plain paper at 1, although the tails are cut off.
    double sum = 0;
    for (double v : kernel) sum += v;
    for (double& v : kernel) v /= sum;
    return kernel;
}

}  // namespace

RawWave HardScan(const std::vector<double>& widths, const HardScanSettings& s) {
    std::mt19937_64 random(s.seed);
    double total = 2 * s.quietZone;
    for (double w : widths) total += w;
    const std::size_t cells = static_cast<std::size_t>(std::ceil(total * kGridPerModule)) + 1;
    // The printed reflectance: 1 paper, 0 ink.
    std::vector<double> printed(cells, 1.0);
    struct Run {
        double from, to;
    };
    std::vector<Run> bars, spaces;
    double x = s.quietZone;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i % 2 == 0) {
            // Half the spread goes to each edge: at 0.15 a one-module bar becomes 1.15 wide and a
            // one-module space between bars 0.85.
            bars.push_back({x - s.inkSpread / 2, x + widths[i] + s.inkSpread / 2});
        } else {
            spaces.push_back({x + s.inkSpread / 2, x + widths[i] - s.inkSpread / 2});
        }
        x += widths[i];
    }
    // Cell k covers k to k + 1 in grid steps; a cell the run covers in part takes its share.
    auto paint = [&](double from, double to, double value) {
        // A bar from 9.925 modules starts at step 198.5, so cell 198 keeps half its paper and
        // holds 0.5.
        const double a = std::clamp(from * kGridPerModule, 0.0, double(cells));
        const double b = std::clamp(to * kGridPerModule, 0.0, double(cells));
        for (auto k = static_cast<std::size_t>(a); k < cells && static_cast<double>(k) < b; ++k) {
            const double lo = std::max(a, static_cast<double>(k));
            const double hi = std::min(b, static_cast<double>(k + 1));
            const double share = std::max(0.0, hi - lo);
            printed[k] = share * value + (1 - share) * printed[k];
        }
    };
    // Ink goes down before the defects, since a void painted first would be covered again.
    for (const Run& bar : bars) paint(bar.from, bar.to, 0.0);
    auto defect = [&](const std::vector<Run>& runs, double value) {
        if (runs.empty()) return;
        const Run& run = runs[random() % runs.size()];
        // The defect stays inside its run; a run narrower than defectWidth leaves no room and is
        // covered whole.
        const double room = std::max(0.0, run.to - run.from - s.defectWidth);
        const double from = run.from + room * Uniform(random);
        paint(from, from + std::min(s.defectWidth, run.to - run.from), value);
    };
    for (int v = 0; v < s.voids; ++v) defect(bars, s.defectDepth);
    for (int v = 0; v < s.spots; ++v) defect(spaces, 1 - s.defectDepth);
    // Through the optics.
    const std::vector<double> kernel = SpreadKernel(s);
    const std::ptrdiff_t half = static_cast<std::ptrdiff_t>(kernel.size() / 2);
    std::vector<double> seen(cells, 0.0);
    for (std::size_t k = 0; k < cells; ++k) {
        double sum = 0;
        for (std::ptrdiff_t j = -half; j <= half; ++j) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) - j;
            const double value = at >= 0 && at < static_cast<std::ptrdiff_t>(cells)
                                     ? printed[static_cast<std::size_t>(at)]
                                     : 1.0;
            sum += kernel[static_cast<std::size_t>(j + half)] * value;
        }
        seen[k] = sum;
    }
    auto seenAt = [&](double module) {
        const double g = std::clamp(module * kGridPerModule, 0.0, double(cells - 1));
        // Stopping at cells - 2 keeps k + 1 inside the grid at the very last point, where f
        // becomes 1.
        const auto k = std::min(static_cast<std::size_t>(g), cells - 2);
        const double f = g - static_cast<double>(k);
        return (1 - f) * seen[k] + f * seen[k + 1];
    };
    // Sample coordinate to module: u(q) = total (q + drift q (q - 1) / 2), q the share of the scan.
    const double span = total * s.samplesPerModule;
    auto moduleAt = [&](double sample) {
        const double q = sample / span;
        // Both ends stay in place and only the pitch between them changes: with a drift of 0.03, 3
        // samples a module run from about 3.05 at the start to 2.96 at the end.
        return total * (q + 0.5 * s.drift * q * (q - 1));
    };
    // Only samples whose whole pitch fits the scan count: 60 modules at 3 samples with phase 0.5
    // give 179. The phase must not exceed the span, as the count is unsigned.
    const std::size_t count = static_cast<std::size_t>(std::floor(span - s.phase));
    RawWave wave(count);
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0;
        for (int k = 0; k < kSubSamples; ++k) {
            sum += seenAt(moduleAt(static_cast<double>(i) + s.phase + (k + 0.5) / kSubSamples));
        }
        const double reflectance = sum / kSubSamples;
        const double value = s.barLevel + (s.paperLevel - s.barLevel) * reflectance +
                             (s.noise > 0 ? s.noise * Gaussian(random) : 0);
        wave[i] = std::round(std::clamp(value, 0.0, 255.0));
    }
    // Turned round after the noise, so a reversed scan is the exact mirror of the forward one with
    // the same seed.
    if (s.reverse) std::reverse(wave.begin(), wave.end());
    return wave;
}

}  // namespace kesvar::test
