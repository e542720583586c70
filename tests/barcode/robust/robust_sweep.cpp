// Runs the robust reader over the whole sweep (every setting, several seeds) and prints the
// decoded and misread counts per symbology and setting as Markdown tables.
//   robust_sweep [seeds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "barcode/robust/robust_reader.h"
#include "sweep.h"

namespace {

using kesvar::test::SweepSetting;
using kesvar::test::Tally;

void PrintRow(const char* label, const Tally& tally) {
    std::printf("| %s | %d | %d (%.1f %%) | %d |\n", label, tally.total, tally.decoded,
                100.0 * tally.decoded / (tally.total > 0 ? tally.total : 1), tally.misread);
}

}  // namespace

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 4;
    using kesvar::emu::Symbology;
    double readSeconds = 0;
    long reads = 0;
    for (Symbology symbology :
         {Symbology::Code128, Symbology::Interleaved2of5, Symbology::Code39}) {
        std::map<std::tuple<double, double>, Tally> byPitchBlur;
        std::map<std::tuple<double, double>, Tally> byNoiseInk;
        std::map<double, Tally> byRatio;
        Tally all;
        for (const SweepSetting& setting : kesvar::test::SweepSettings(symbology)) {
            for (int seed = 0; seed < seeds; ++seed) {
                const auto sweepCase =
                    kesvar::test::MakeSweepCase(setting, static_cast<std::uint32_t>(seed));
                const auto start = std::chrono::steady_clock::now();
                const auto text =
                    kesvar::ReadRobust(sweepCase.wave, sweepCase.type, sweepCase.length);
                readSeconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++reads;
                Tally one;
                one.Count(text, sweepCase.expected);
                if (one.misread > 0) {
                    std::fprintf(stderr,
                                 "misread %s spm %.1f blur %.1f noise %.1f ink %.1f ratio %.1f %s "
                                 "seed %d: %s -> %s\n",
                                 kesvar::emu::SymbologyName(symbology), setting.samplesPerModule,
                                 setting.blur, setting.noise, setting.inkSpread, setting.wideRatio,
                                 setting.reverse ? "rev" : "fwd", seed, sweepCase.expected.c_str(),
                                 text->c_str());
                }
                byPitchBlur[{setting.samplesPerModule, setting.blur}] += one;
                byNoiseInk[{setting.noise, setting.inkSpread}] += one;
                byRatio[setting.wideRatio] += one;
                all += one;
            }
        }
        std::printf("\n### %s\n\n| setting | waveforms | decoded | misread |\n|---|---|---|---|\n",
                    kesvar::emu::SymbologyName(symbology));
        char label[96];
        for (const auto& [key, tally] : byPitchBlur) {
            std::snprintf(label, sizeof label, "%.1f samples/module, blur %.1f", std::get<0>(key),
                          std::get<1>(key));
            PrintRow(label, tally);
        }
        for (const auto& [key, tally] : byNoiseInk) {
            std::snprintf(label, sizeof label, "noise %.1f, ink spread %+.1f", std::get<0>(key),
                          std::get<1>(key));
            PrintRow(label, tally);
        }
        if (symbology != Symbology::Code128) {
            for (const auto& [ratio, tally] : byRatio) {
                std::snprintf(label, sizeof label, "wide ratio %.1f", ratio);
                PrintRow(label, tally);
            }
        }
        PrintRow("all", all);
    }
    std::printf("\nmean read time: %.1f us over %ld waveforms\n", 1e6 * readSeconds / reads, reads);
    return 0;
}
