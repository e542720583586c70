// Waveform conditioning. The spline works in single precision and its roundings are part of
// the decode: t, u, the four weights and the running sum are rounded to float as they are
// formed, while the products and the extrapolated end points are formed in double.
#include "barcode/conditioning.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace kesvar {

namespace {

constexpr double kFlatTolerance = 5.0;

bool Flat(double reference, double sample) {
    return std::fabs(reference - sample) <= kFlatTolerance;
}

// The B-spline's value on the segment (lower, upper) at t.
float SegmentValue(int n, const float* x, const float* y, int lower, int upper, float t) {
    const float u = static_cast<float>((static_cast<double>(t) - x[lower]) /
                                       (static_cast<double>(x[upper]) - x[lower]));
    const double p0 = lower == 0 ? 2.0 * y[0] - y[1] : y[lower - 1];
    const double p1 = y[lower];
    const double p2 = y[upper];
    const double p3 = upper + 1 >= n ? 2.0 * y[n - 1] - y[n - 2] : y[upper + 1];

    const double v = u;
    const float b0 = static_cast<float>((v * (v * (3.0 - v) - 3.0) + 1.0) / 6.0);
    const float b1 = static_cast<float>((v * v * (3.0 * v - 6.0) + 4.0) / 6.0);
    const float b2 = static_cast<float>((v * (v * (3.0 - 3.0 * v) + 3.0) + 1.0) / 6.0);
    const float b3 = static_cast<float>(v * v * v / 6.0);

    float sum = 0.0f;
    sum = static_cast<float>(sum + static_cast<double>(b0) * p0);
    sum = static_cast<float>(sum + static_cast<double>(b1) * p1);
    sum = static_cast<float>(sum + static_cast<double>(b2) * p2);
    sum = static_cast<float>(sum + static_cast<double>(b3) * p3);
    return sum;
}

}  // namespace

void SmoothWave(RawWave& wave) {
    for (std::size_t i = 1; i + 1 < wave.size(); ++i) {
        wave[i] = (3.0 * wave[i] + wave[i - 1] + wave[i + 1]) / 5.0;
    }
}

void TrimFlatEnds(RawWave& wave) {
    if (wave.empty()) return;
    // Lead-in: keep the last sample that is flat with the first.
    std::size_t k = 1;
    while (k < wave.size() && Flat(wave[0], wave[k])) ++k;
    wave.erase(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(k - 1));

    // Lead-out: keep the first sample of the run flat with the last; the first sample is never
    // compared. A single sample has no lead-out.
    if (wave.size() < 2) return;
    const std::size_t last = wave.size() - 1;
    std::size_t q = last - 1;
    while (q > 0 && Flat(wave[last], wave[q])) --q;
    wave.erase(wave.begin() + static_cast<std::ptrdiff_t>(q + 2), wave.end());
}

void FindSegment(int n, const float* x, float t, int& lower, int& upper) {
    if (n < 2) {
        lower = 0;
        upper = 0;
        return;
    }
    for (int i = 1; i <= n - 2; ++i) {
        if (t < x[i]) {
            lower = i - 1;
            upper = i;
            return;
        }
    }
    lower = n - 2;
    upper = n - 1;
}

void SplineValue(int n, const float* x, const float* y, float t, float& result) {
    // Fewer than two control points make no spline: the one sample, or nothing.
    if (n < 2) {
        result = n == 1 ? y[0] : 0.0f;
        return;
    }
    int lower = 0;
    int upper = 0;
    FindSegment(n, x, t, lower, upper);
    result = SegmentValue(n, x, y, lower, upper, t);
}

void InterpolateWave(const RawWave& source, FineWave& destination, int factor) {
    destination.clear();
    // The spline needs two control points; a factor below 1 has no step.
    if (source.size() < 2 || factor < 1) return;
    const int n = static_cast<int>(source.size());
    std::vector<float> x(source.size());
    std::vector<float> y(source.size());
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i);
        y[i] = static_cast<float>(source[i]);
    }

    const std::int64_t count = static_cast<std::int64_t>(factor) * (n - 1) + 1;
    destination.reserve(static_cast<std::size_t>(count));
    // t only grows, so the segment that FindSegment would pick, the first i from 1 to n - 2
    // with t < x[i] (else n - 1), is found by walking on from the previous one.
    int upper = 1;
    for (std::int64_t k = 0; k < count; ++k) {
        const float t = static_cast<float>(static_cast<double>(k) / factor);
        while (upper < n - 1 && !(t < x[upper])) ++upper;
        destination.push_back(SegmentValue(n, x.data(), y.data(), upper - 1, upper, t));
    }
}

}  // namespace kesvar
