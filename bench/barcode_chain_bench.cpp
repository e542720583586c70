// The recognition of one acquired waveform, per symbology and reader mode, on the emulated
// reader's waveforms at the nominal sensor setting (4 samples a module, blur 0.4 modules,
// noise 1.5) and of about 400 samples: everything after the acquisition.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "barcode/pattern_tables.h"
#include "barcode/recognition.h"
#include "barcode/robust/robust_reader.h"
#include "barcode/wave.h"
#include "kesvar_emulator/barcode.h"
#include "nominal_barcodes.h"

namespace {

using kesvar::bench::Barcode;

// Indexed by the benchmark's argument.
constexpr const auto& kBarcodes = kesvar::bench::kNominalBarcodes;

void Label(benchmark::State& state, const Barcode& barcode, const kesvar::RawWave& raw) {
    state.SetLabel(std::string(kesvar::emu::SymbologyName(barcode.symbology)) + ", " +
                   std::to_string(raw.size()) + " samples");
}

// The recognition of the waveform in the mode given.
void Recognize(benchmark::State& state, kesvar::BarcodeReaderMode mode) {
    const Barcode& barcode = kBarcodes[state.range(0)];
    const kesvar::RawWave raw = kesvar::bench::NominalWave(barcode);
    const int type = barcode.Type();
    const int length = barcode.Length();
    const kesvar::PatternSymbols patternSymbols = kesvar::PatternSymbolsOf(type);
    bool decoded = true;
    for (auto _ : state) {
        const kesvar::RecognitionOutcome outcome = kesvar::RecognizeWave(
            raw, type, length, patternSymbols, [](bool) {}, mode);
        decoded = decoded && outcome.decoded;
        benchmark::DoNotOptimize(outcome.text.data());
    }
    if (!decoded) state.SkipWithError("the waveform did not decode");
    Label(state, barcode, raw);
}

// The specified chain: the default mode.
void SpecChain(benchmark::State& state) { Recognize(state, kesvar::BarcodeReaderMode::Spec); }
BENCHMARK(SpecChain)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Robust mode: on these waveforms the robust reader reads, and the chain does not run.
void RobustMode(benchmark::State& state) { Recognize(state, kesvar::BarcodeReaderMode::Robust); }
BENCHMARK(RobustMode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void RobustReader(benchmark::State& state) {
    const Barcode& barcode = kBarcodes[state.range(0)];
    const kesvar::RawWave raw = kesvar::bench::NominalWave(barcode);
    const int type = barcode.Type();
    const int length = barcode.Length();
    bool decoded = true;
    for (auto _ : state) {
        const std::optional<std::string> text = kesvar::ReadRobust(raw, type, length);
        decoded = decoded && text.has_value();
        benchmark::DoNotOptimize(text);
    }
    if (!decoded) state.SkipWithError("the waveform did not decode");
    Label(state, barcode, raw);
}
BENCHMARK(RobustReader)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
