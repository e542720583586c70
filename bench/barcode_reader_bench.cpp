// The robust reader against the specified chain, per symbology, on a waveform of the nominal
// sensor setting (4 samples a module, blur 0.4, noise 1.5) and of a hard one (2 samples a
// module, blur 0.6, noise 5): the robust reader should take no longer than the chain. Then the
// robust reader's likelihood stage on heavy blur, where it alone reads.
#include <benchmark/benchmark.h>

#include "barcode/robust/model/likelihood_decoder.h"
#include "barcode/robust/robust_reader.h"
#include "hard_sweep.h"
#include "spec_chain.h"
#include "sweep.h"

namespace {

using kesvar::emu::Symbology;

kesvar::test::SweepCase Case(Symbology symbology, bool hard) {
    const kesvar::test::SweepSetting setting{
        symbology, hard ? 2.0 : 4.0, hard ? 0.6 : 0.4, hard ? 5.0 : 1.5, 0.0, 3.0, false};
    return kesvar::test::MakeSweepCase(setting, 1);
}

void Label(benchmark::State& state, const kesvar::test::SweepCase& c, bool read) {
    state.SetLabel(std::to_string(c.wave.size()) + " samples" + (read ? "" : ", not read"));
}

void RobustReader(benchmark::State& state, Symbology symbology, bool hard) {
    const kesvar::test::SweepCase c = Case(symbology, hard);
    bool read = false;
    for (auto _ : state) {
        const auto text = kesvar::ReadRobust(c.wave, c.type, c.length);
        read = text.has_value();
        benchmark::DoNotOptimize(text);
    }
    Label(state, c, read);
}

void SpecifiedChain(benchmark::State& state, Symbology symbology, bool hard) {
    const kesvar::test::SweepCase c = Case(symbology, hard);
    bool read = false;
    for (auto _ : state) {
        const auto text = kesvar::test::ReadSpecChain(c.wave, c.type, c.length);
        read = text.has_value();
        benchmark::DoNotOptimize(text);
    }
    Label(state, c, read);
}

// The likelihood stage alone on a scan of blur 1.0 (3 samples a module, noise 2), which only it
// reads, and on the wrong length of the same scan, which it refuses.
void LikelihoodStage(benchmark::State& state, Symbology symbology, bool wrongLength) {
    const kesvar::test::SweepCase c =
        kesvar::test::MakeHardCase(kesvar::test::HardConditions()[1], symbology, 1, 0);
    const int length = wrongLength ? c.length + 2 : c.length;
    bool read = false;
    for (auto _ : state) {
        const auto reading = kesvar::robust::model::ReadByScanModel(c.wave, c.type, length);
        read = reading.text.has_value();
        benchmark::DoNotOptimize(reading);
    }
    Label(state, c, read);
}

BENCHMARK_CAPTURE(LikelihoodStage, code128_blur1, Symbology::Code128, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LikelihoodStage, i2of5_blur1, Symbology::Interleaved2of5, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LikelihoodStage, code39_blur1, Symbology::Code39, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LikelihoodStage, code128_blur1_wrong_length, Symbology::Code128, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RobustReader, code128, Symbology::Code128, false);
BENCHMARK_CAPTURE(SpecifiedChain, code128, Symbology::Code128, false);
BENCHMARK_CAPTURE(RobustReader, i2of5, Symbology::Interleaved2of5, false);
BENCHMARK_CAPTURE(SpecifiedChain, i2of5, Symbology::Interleaved2of5, false);
BENCHMARK_CAPTURE(RobustReader, code39, Symbology::Code39, false);
BENCHMARK_CAPTURE(SpecifiedChain, code39, Symbology::Code39, false);
BENCHMARK_CAPTURE(RobustReader, code128_hard, Symbology::Code128, true);
BENCHMARK_CAPTURE(SpecifiedChain, code128_hard, Symbology::Code128, true);
BENCHMARK_CAPTURE(RobustReader, i2of5_hard, Symbology::Interleaved2of5, true);
BENCHMARK_CAPTURE(SpecifiedChain, i2of5_hard, Symbology::Interleaved2of5, true);
BENCHMARK_CAPTURE(RobustReader, code39_hard, Symbology::Code39, true);
BENCHMARK_CAPTURE(SpecifiedChain, code39_hard, Symbology::Code39, true);

}  // namespace
