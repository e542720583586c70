// The conditioned waveform's cost against the number of raw samples: the resampling and the
// turning-point search should both grow linearly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "barcode/conditioning.h"
#include "barcode/turning_points.h"

namespace {

// A barcode-like waveform: bars and spaces of one to four modules, three samples a module,
// from a fixed linear congruential sequence.
kesvar::RawWave BarcodeLike(std::int64_t samples) {
    kesvar::RawWave wave;
    std::uint32_t state = 12345;
    bool bar = true;
    while (static_cast<std::int64_t>(wave.size()) < samples) {
        state = state * 1664525u + 1013904223u;
        const int width = 3 * (1 + static_cast<int>(state >> 30));
        for (int i = 0; i < width && static_cast<std::int64_t>(wave.size()) < samples; ++i) {
            wave.push_back(bar ? 40.0 + (state >> 28) : 200.0 - (state >> 27));
        }
        bar = !bar;
    }
    kesvar::SmoothWave(wave);
    return wave;
}

void InterpolateWave(benchmark::State& state) {
    const kesvar::RawWave raw = BarcodeLike(state.range(0));
    kesvar::FineWave fine;
    for (auto _ : state) {
        kesvar::InterpolateWave(raw, fine, 10);
        benchmark::DoNotOptimize(fine.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(InterpolateWave)->RangeMultiplier(10)->Range(100, 10000)->Arg(3000)->Complexity();

// The yardstick: the same values from SplineValue, whose FindSegment searches from the first
// sample every time (quadratic).
void SplineValueAtEveryStep(benchmark::State& state) {
    const kesvar::RawWave raw = BarcodeLike(state.range(0));
    const int n = static_cast<int>(raw.size());
    std::vector<float> x(raw.size());
    std::vector<float> y(raw.size());
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i);
        y[i] = static_cast<float>(raw[i]);
    }
    kesvar::FineWave fine;
    for (auto _ : state) {
        fine.clear();
        for (int k = 0; k <= 10 * (n - 1); ++k) {
            float value = 0.0f;
            kesvar::SplineValue(n, x.data(), y.data(), static_cast<float>(k / 10.0), value);
            fine.push_back(value);
        }
        benchmark::DoNotOptimize(fine.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(SplineValueAtEveryStep)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

void FindTurnPoints(benchmark::State& state) {
    kesvar::FineWave fine;
    kesvar::InterpolateWave(BarcodeLike(state.range(0)), fine, 10);
    kesvar::TurnList turns;
    for (auto _ : state) {
        kesvar::FindTurnPoints(fine, turns);
        benchmark::DoNotOptimize(turns.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FindTurnPoints)->RangeMultiplier(10)->Range(100, 10000)->Arg(3000)->Complexity();

// The smoothing alone, into a vector kept between the runs (its chains side by side).
void SmoothWave(benchmark::State& state) {
    const kesvar::RawWave raw = BarcodeLike(state.range(0));
    kesvar::RawWave smoothed;
    for (auto _ : state) {
        kesvar::SmoothWave(raw, smoothed);
        benchmark::DoNotOptimize(smoothed.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SmoothWave)->RangeMultiplier(10)->Range(100, 10000)->Arg(360)->Complexity();

}  // namespace
