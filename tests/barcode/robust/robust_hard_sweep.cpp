// The robust reader (its edge readings and its likelihood stage) over the harder part of the
// sweep, as a Markdown table of decoded and misread waveforms per condition and symbology, with
// the mean time per waveform; or the hunt for misreads over random settings of every kind.
//   robust_hard_sweep [seeds]             (default 2)
//   robust_hard_sweep hunt count [seed]   (default seed 1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "barcode/robust/model/likelihood_decoder.h"
#include "barcode/robust/robust_reader.h"
#include "hard_sweep.h"
#include "spec_chain.h"

namespace {

using kesvar::emu::Symbology;
using kesvar::test::Tally;

std::string Cell(const Tally& tally) {
    char text[64];
    std::snprintf(text, sizeof text, "%d (%.1f %%) | %d", tally.decoded,
                  100.0 * tally.decoded / (tally.total > 0 ? tally.total : 1), tally.misread);
    return text;
}

// What the reader hands on: for Code 128 the length characters after the first data symbol.
std::optional<std::string> Reading(const kesvar::test::SweepCase& c) {
    auto text = kesvar::ReadRobust(c.wave, c.type, c.length);
    if (text && c.type == 1) text = kesvar::Code128FieldText(*text, c.length);
    return text;
}

std::string Expected(const kesvar::test::SweepCase& c) {
    if (c.expected.empty() || c.type != 1) return c.expected;
    return kesvar::Code128FieldText(c.expected, c.length);
}

constexpr long kProgressEvery = 5000;

int Hunt(long count, std::uint32_t seed) {
    std::mt19937 random(seed);
    Tally all;
    std::map<int, Tally> byType;
    long byModel = 0;
    for (long i = 0; i < count; ++i) {
        const kesvar::test::SweepCase c = kesvar::test::MakeHuntCase(random);
        const auto text = Reading(c);
        Tally one;
        const std::string expected = Expected(c);
        if (expected.empty()) {
            ++one.total;
            if (text) ++one.misread;
        } else {
            one.Count(text, expected);
        }
        if (one.misread > 0) {
            // Which stage read it: an edge reading of the same text, or the likelihood stage
            // alone (with its measures).
            const auto edges = kesvar::ReadRobustScan(c.wave, c.type, c.length).unanimous;
            const auto model = kesvar::robust::model::ReadByScanModel(c.wave, c.type, c.length);
            if (!edges) ++byModel;
            std::printf(
                "misread by %s: \"%s\" read \"%s\" (margin %.1f, other direction %.1f, fit "
                "%.2f, worst window %.2f, erased %d, blur %.2f, halo %.2f; waveform %ld: %s)\n",
                edges ? "the edges" : "the model", expected.c_str(), text->c_str(), model.margin,
                model.reverseMargin, model.fitRatio, model.worstWindow, model.erased,
                model.geometry.blur, model.geometry.halo, i, c.settings.c_str());
            std::fflush(stdout);
        }
        all += one;
        byType[c.type] += one;
        // The counts so far, so that a hunt cut short still tells what it read.
        if ((i + 1) % kProgressEvery == 0) {
            std::printf("after %ld: %s misread\n", i + 1, Cell(all).c_str());
            std::fflush(stdout);
        }
    }
    for (const auto& [type, tally] : byType) {
        std::printf("type %d: %d waveforms, %s misread\n", type, tally.total, Cell(tally).c_str());
    }
    std::printf("all: %d waveforms, %s misread (%ld by the likelihood stage, %ld by the edges)\n",
                all.total, Cell(all).c_str(), byModel, all.misread - byModel);
    return all.misread == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "hunt") {
        return Hunt(argc > 2 ? std::atol(argv[2]) : 30000,
                    argc > 3 ? static_cast<std::uint32_t>(std::atoll(argv[3])) : 1);
    }
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 2;
    std::printf(
        "| condition | symbology | waveforms | decoded | misread |\n|---|---|---|---|---|\n");
    Tally all;
    double seconds = 0;
    for (const kesvar::test::HardCondition& condition : kesvar::test::HardConditions()) {
        for (Symbology symbology :
             {Symbology::Code128, Symbology::Interleaved2of5, Symbology::Code39}) {
            Tally tally;
            for (std::size_t point = 0; point < kesvar::test::HardGridSize(symbology); ++point) {
                for (int seed = 0; seed < seeds; ++seed) {
                    const auto c = kesvar::test::MakeHardCase(condition, symbology, point,
                                                              static_cast<std::uint32_t>(seed));
                    const auto start = std::chrono::steady_clock::now();
                    const auto text = Reading(c);
                    seconds +=
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count();
                    Tally one;
                    one.Count(text, Expected(c));
                    if (one.misread > 0) {
                        std::fprintf(stderr, "misread \"%s\" as \"%s\": %s\n", Expected(c).c_str(),
                                     text->c_str(), c.settings.c_str());
                    }
                    tally += one;
                }
            }
            std::printf("| %s | %s | %d | %s |\n", condition.name,
                        kesvar::emu::SymbologyName(symbology), tally.total, Cell(tally).c_str());
            all += tally;
        }
    }
    std::printf("| **all** | | %d | %s |\n", all.total, Cell(all).c_str());
    std::printf("\nmean time per waveform: %.1f ms\n",
                1e3 * seconds / (all.total > 0 ? all.total : 1));
    return 0;
}
