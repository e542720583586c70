// The thinning of the turning points and the element measurement against the length of a
// noisy waveform: a thinning pass packs the list in one sweep, so the cost should grow with
// the number of entries times the number of passes, not with its square.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "barcode/code39/code39_reader.h"
#include "barcode/i2of5/i2of5_reader.h"
#include "barcode/turning_points.h"

namespace {

// Bars and spaces of 30 to 120 samples (three to twelve raw samples) with a small ripple of
// every few samples on top, from a fixed linear congruential sequence: a turning point every
// few samples, most of them to be thinned out.
kesvar::FineWave NoisyBars(std::int64_t samples) {
    kesvar::FineWave wave;
    std::uint32_t state = 12345;
    bool bar = true;
    while (static_cast<std::int64_t>(wave.size()) < samples) {
        state = state * 1664525u + 1013904223u;
        const int width = 30 * (1 + static_cast<int>(state >> 30));
        for (int i = 0; i < width && static_cast<std::int64_t>(wave.size()) < samples; ++i) {
            state = state * 1664525u + 1013904223u;
            wave.push_back((bar ? 40.0 : 200.0) + static_cast<double>(state >> 29));
        }
        bar = !bar;
    }
    return wave;
}

void ReduceTurnsCode39(benchmark::State& state) {
    const kesvar::FineWave wave = NoisyBars(state.range(0));
    kesvar::TurnList found;
    kesvar::FindTurnPoints(wave, found);
    kesvar::TurnList turns;
    for (auto _ : state) {
        turns = found;
        kesvar::ReduceTurnsCode39(wave, turns, 10);
        benchmark::DoNotOptimize(turns.data());
    }
    state.counters["turns"] = static_cast<double>(found.size());
    state.SetComplexityN(state.range(0));
}

void MeasureI2of5(benchmark::State& state) {
    const kesvar::FineWave wave = NoisyBars(state.range(0));
    kesvar::TurnList turns;
    kesvar::FindTurnPoints(wave, turns);
    kesvar::ReduceTurnsI2of5(wave, turns, static_cast<int>(state.range(0) / 500));
    kesvar::PatternList patterns;
    for (auto _ : state) {
        patterns.clear();
        benchmark::DoNotOptimize(kesvar::MeasureI2of5(wave, turns, patterns));
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(ReduceTurnsCode39)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
BENCHMARK(MeasureI2of5)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
