// The sensor model. The printed symbol is a reflectance profile along the scan: paper level
// in the spaces and quiet zones, bar level over the bars, each bar widened by the ink spread.
// The optics blur the profile with a Gaussian; each sample is the mean of the blurred profile
// over its own pitch; then noise is added and the value quantised to 0..255.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "barcode/random.h"
#include "kesvar_emulator/sensor_model.h"

namespace kesvar::emu {

namespace {

struct Bar {
    double from, to;  // in modules from the start of the leading quiet zone
};

double TotalModules(const std::vector<double>& widths, const SensorSettings& s) {
    double total = 2 * s.quietZone;
    for (double w : widths) total += w;
    return total;
}

std::vector<Bar> BarsOf(const std::vector<double>& widths, const SensorSettings& s) {
    std::vector<Bar> bars;
    double x = s.quietZone;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i % 2 == 0) bars.push_back({x - s.inkSpread / 2, x + widths[i] + s.inkSpread / 2});
        x += widths[i];
    }
    return bars;
}

double NormalCdf(double u) { return 0.5 * std::erfc(-u / std::numbers::sqrt2); }
double NormalPdf(double u) { return std::exp(-0.5 * u * u) / std::sqrt(2 * std::numbers::pi); }

// The integral of the unit step at a, blurred by sigma, over [x0, x1].
double BlurredStepIntegral(double a, double x0, double x1, double sigma) {
    if (sigma <= 0) return std::max(0.0, x1 - std::max(x0, a));
    // The antiderivative of the normal distribution function: u F(u) + f(u).
    auto antiderivative = [](double u) { return u * NormalCdf(u) + NormalPdf(u); };
    return sigma * (antiderivative((x1 - a) / sigma) - antiderivative((x0 - a) / sigma));
}

// The share of [x0, x1] that the bars cover, after the blur.
double Coverage(const std::vector<Bar>& bars, double x0, double x1, double sigma) {
    const double reach = 8 * sigma;
    double covered = 0;
    for (const Bar& bar : bars) {
        if (bar.from > x1 + reach || bar.to < x0 - reach || bar.to <= bar.from) continue;
        covered += BlurredStepIntegral(bar.from, x0, x1, sigma) -
                   BlurredStepIntegral(bar.to, x0, x1, sigma);
    }
    return std::clamp(covered / (x1 - x0), 0.0, 1.0);  // overlapping ink is no darker
}

std::uint8_t Quantise(double value, int bits) {
    const double top = std::ldexp(1.0, bits) - 1;  // the highest level
    const double level = std::round(std::clamp(value, 0.0, 255.0) * top / 255.0);
    return static_cast<std::uint8_t>(std::lround(level * 255.0 / top));
}

bool Within(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

std::string SensorSettings::Check() const {
    if (!(samplesPerModule > 0 && samplesPerModule <= 100)) {
        return "samples-per-module must lie above 0 and at most 100";
    }
    if (!Within(blur, 0, 10)) return "blur must lie from 0 to 10 modules";
    if (!Within(inkSpread, -0.9, 0.9)) return "ink-spread must lie from -0.9 to 0.9 modules";
    if (!Within(noise, 0, 100)) return "noise must lie from 0 to 100";
    if (bits < 1 || bits > 8) return "bits must lie from 1 to 8";
    if (!Within(quietZone, 0, 100)) return "quiet-zone must lie from 0 to 100 modules";
    if (!Within(paperLevel, 0, 255) || !Within(barLevel, 0, 255)) {
        return "paper and bar levels must lie from 0 to 255";
    }
    if (!(phase >= 0 && phase < 1)) return "phase must lie from 0 up to 1";
    return "";
}

std::size_t SampleCount(const std::vector<double>& widths, const SensorSettings& settings) {
    return static_cast<std::size_t>(
        std::floor(TotalModules(widths, settings) * settings.samplesPerModule));
}

std::string SampleBarcode(const std::vector<double>& widths, const SensorSettings& settings) {
    const double total = TotalModules(widths, settings);
    const std::vector<Bar> bars = BarsOf(widths, settings);
    const std::size_t n = SampleCount(widths, settings);
    const double pitch = 1.0 / settings.samplesPerModule;
    SeededRandom random(settings.seed);
    std::string samples(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        double x0 = (static_cast<double>(i) + settings.phase) * pitch;
        double x1 = x0 + pitch;
        if (settings.reverse) {
            x0 = total - x0;
            x1 = total - x1;
            std::swap(x0, x1);
        }
        const double dark = Coverage(bars, x0, x1, settings.blur);
        const double clean = settings.paperLevel - (settings.paperLevel - settings.barLevel) * dark;
        const double noisy = clean + (settings.noise > 0 ? settings.noise * random.Gaussian() : 0);
        samples[i] = static_cast<char>(Quantise(noisy, settings.bits));
    }
    return samples;
}

}  // namespace kesvar::emu
