// Runs the specified chain, the robust reader and the robust mode (the robust reader first,
// the specified chain when it finds nothing, kept where the robust reader bears it out) over the
// whole sweep and prints, per symbology and setting, how many waveforms each decoded and misread,
// as Markdown tables; then the mean time per waveform of each reader. With "random", waveforms of
// random settings far beyond the sweep instead, a third of them per symbology: the hunt for
// misreads.
//   robust_sweep [seeds]                     (default 4: 6,048 waveforms)
//   robust_sweep random [count [seed]]       (default 30,000, seed 1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "barcode/robust/robust_reader.h"
#include "spec_chain.h"
#include "sweep.h"

namespace {

using kesvar::emu::Symbology;
using kesvar::test::SweepSetting;
using kesvar::test::Tally;

// One tally per reader over the same waveforms, so the three totals stay equal as long as every
// waveform is counted once in each.
struct Row {
    Tally spec, robust, mode;
    Row& operator+=(const Row& other) {
        spec += other.spec;
        robust += other.robust;
        mode += other.mode;
        return *this;
    }
};

// Sums wall time over many calls of one reader. The steady clock cannot be set back, so no call
// adds a negative time.
struct Clock {
    double seconds = 0;
    long calls = 0;

    // Runs the call, adds its duration and hands its result on, so a reading can be timed inside
    // the expression that uses it. The call must return a value, as the result is held while the
    // clock is stopped.
    template <typename Call>
    auto Time(Call call) {
        const auto start = std::chrono::steady_clock::now();
        auto result = call();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++calls;
        return result;
    }
    // Mean in microseconds: 0.002 s over 4 calls gives 500. Without a call it is 0 rather than a
    // division by zero, as with a sweep of 0 seeds.
    double Micros() const { return calls == 0 ? 0 : 1e6 * seconds / static_cast<double>(calls); }
};

// Fills two table columns at once, as the text carries the bar between them: 45 decoded of 60 with
// 1 misread becomes "45 (75.0 %) | 1". An empty tally divides by 1 and shows 0.0 %.
std::string Cell(const Tally& tally) {
    char text[64];
    std::snprintf(text, sizeof text, "%d (%.1f %%) | %d", tally.decoded,
                  100.0 * tally.decoded / (tally.total > 0 ? tally.total : 1), tally.misread);
    return text;
}

// The waveform count is taken from the spec tally but stands for all three readers, which holds
// only while each waveform is counted for each of them.
void PrintRow(const std::string& label, const Row& row) {
    std::printf("| %s | %d | %s | %s | %s |\n", label.c_str(), row.spec.total,
                Cell(row.spec).c_str(), Cell(row.robust).c_str(), Cell(row.mode).c_str());
}

// The format may take one or two doubles. With one, b is still passed, and printf formatting
// ignores arguments left over.
std::string Label(const char* format, double a, double b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

// Draws count / 3 waveforms per symbology, reads each in all three ways and prints one table row
// per symbology. One generator is set up for the whole run, so to come back to a reported
// waveform, repeat both seed and count.
int Hunt(int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::printf(
        "| symbology | waveforms | robust decoded | robust misread | spec decoded | spec "
        "misread | robust mode decoded | robust mode misread |\n|---|---|---|---|---|---|---|---|"
        "\n");
    for (Symbology symbology :
         {Symbology::Code128, Symbology::Interleaved2of5, Symbology::Code39}) {
        Row row;
        // Whole division: a count of 100 gives 33 waveforms per symbology, 99 in all.
        for (int i = 0; i < count / 3; ++i) {
            const auto c = kesvar::test::MakeRandomCase(symbology, random);
            auto robust = kesvar::ReadRobust(c.wave, c.type, c.length);
            // A tally of this waveform alone, since the row's running sum could not tell which
            // waveform was misread.
            Tally one;
            one.Count(robust, c.expected);
            if (one.misread > 0) {
                // Misreads go to stderr, so the tables on stdout can be redirected to a file
                // without them. Dereferencing the result relies on a misread being counted only
                // where a text was read.
                std::fprintf(stderr, "robust misread: %s \"%s\" read \"%s\" (waveform %d: %s)\n",
                             kesvar::emu::SymbologyName(symbology), c.expected.c_str(),
                             robust->c_str(), i, c.settings.c_str());
            }
            row.robust += one;
            std::string expected = c.expected;
            // The robust reader's own text was held against the expected text as it stands. The
            // other two are held against its field text for Code 128.
            if (symbology == Symbology::Code128) {
                expected = kesvar::Code128FieldText(c.expected, c.length);
            }
            row.spec.Count(kesvar::test::ReadSpecChain(c.wave, c.type, c.length), expected);
            Tally mode;
            const auto modeText = kesvar::test::ReadRecognition(c.wave, c.type, c.length,
                                                                kesvar::BarcodeReaderMode::Robust);
            mode.Count(modeText, expected);
            if (mode.misread > 0) {
                std::fprintf(stderr,
                             "robust mode misread: %s \"%s\" read \"%s\" (waveform %d: %s)\n",
                             kesvar::emu::SymbologyName(symbology), expected.c_str(),
                             modeText->c_str(), i, c.settings.c_str());
            }
            row.mode += mode;
        }
        // Written out rather than through PrintRow, because the robust columns come before the
        // spec ones here.
        std::printf("| %s | %d | %s | %s | %s |\n", kesvar::emu::SymbologyName(symbology),
                    row.robust.total, Cell(row.robust).c_str(), Cell(row.spec).c_str(),
                    Cell(row.mode).c_str());
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "random") {
        // A count that is not a number becomes 0 and gives rows without waveforms. The seed is cut
        // to 32 bits, so 4294967297 is the same as 1.
        return Hunt(argc > 2 ? std::atoi(argv[2]) : 30000,
                    argc > 3 ? static_cast<std::uint32_t>(std::atoll(argv[3])) : 1);
    }
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 4;
    // Declared outside the symbology loop, so the means at the end are over all three symbologies
    // together.
    Clock specClock, robustClock;
    for (Symbology symbology :
         {Symbology::Code128, Symbology::Interleaved2of5, Symbology::Code39}) {
        // Each waveform goes into every one of these groupings, so the rows of any one grouping
        // add up to the "all" row. Being ordered maps, they print with rising settings. The
        // doubles serve as exact keys because they are copied from the settings and never computed
        // here.
        std::map<std::pair<double, double>, Row> byPitchBlur, byNoiseInk, byBlurNoise;
        std::map<double, Row> byRatio;
        Row all;
        for (const SweepSetting& setting : kesvar::test::SweepSettings(symbology, true)) {
            for (int seed = 0; seed < seeds; ++seed) {
                const auto c =
                    kesvar::test::MakeSweepCase(setting, static_cast<std::uint32_t>(seed));
                const bool code128 = symbology == Symbology::Code128;
                const std::string expected =
                    code128 ? kesvar::Code128FieldText(c.expected, c.length) : c.expected;
                // Only the reading is inside the clock: making the waveform and turning the result
                // into field text would otherwise weigh on the mean.
                auto robust =
                    robustClock.Time([&] { return kesvar::ReadRobust(c.wave, c.type, c.length); });
                // Brings the robust text into the form the expected text has, so that all three
                // readers are compared alike. A reading that found nothing stays empty.
                if (robust && code128) robust = kesvar::Code128FieldText(*robust, c.length);
                const auto spec = specClock.Time(
                    [&] { return kesvar::test::ReadSpecChain(c.wave, c.type, c.length); });
                // A row for this one waveform: it shows whether this waveform was misread, then is
                // added to each grouping.
                Row row;
                row.spec.Count(spec, expected);
                row.robust.Count(robust, expected);
                row.mode.Count(kesvar::test::ReadRecognition(c.wave, c.type, c.length,
                                                             kesvar::BarcodeReaderMode::Robust),
                               expected);
                // One line per waveform even when both misread. It then names the robust reader,
                // and the mode only when it alone was wrong.
                if (row.robust.misread > 0 || row.mode.misread > 0) {
                    std::fprintf(
                        stderr,
                        "%s misread: %s spm %g blur %g noise %g ink %g wide %g %s seed %d\n",
                        row.robust.misread > 0 ? "robust" : "robust mode",
                        kesvar::emu::SymbologyName(symbology), setting.samplesPerModule,
                        setting.blur, setting.noise, setting.inkSpread, setting.wideRatio,
                        setting.reverse ? "reversed" : "forward", seed);
                }
                byPitchBlur[{setting.samplesPerModule, setting.blur}] += row;
                byNoiseInk[{setting.noise, setting.inkSpread}] += row;
                byBlurNoise[{setting.blur, setting.noise}] += row;
                byRatio[setting.wideRatio] += row;
                all += row;
            }
        }
        std::printf("\n### %s\n\n", kesvar::emu::SymbologyName(symbology));
        std::printf(
            "| setting | waveforms | spec decoded | spec misread | robust decoded | "
            "robust misread | robust mode decoded | robust mode misread |\n");
        std::printf("|---|---|---|---|---|---|---|---|\n");
        for (const auto& [key, row] : byPitchBlur) {
            PrintRow(Label("%g samples/module, blur %g", key.first, key.second), row);
        }
        for (const auto& [key, row] : byBlurNoise) {
            PrintRow(Label("blur %g, noise %g", key.first, key.second), row);
        }
        for (const auto& [key, row] : byNoiseInk) {
            PrintRow(Label("noise %g, ink spread %+g", key.first, key.second), row);
        }
        // Code 128 has no wide and narrow elements in a ratio, so its ratio rows are gathered but
        // not printed.
        if (symbology != Symbology::Code128) {
            for (const auto& [ratio, row] : byRatio) PrintRow(Label("wide ratio %g", ratio), row);
        }
        PrintRow("**all**", all);
    }
    // Both clocks run once per waveform, so either one's calls are the number of waveforms. The
    // robust mode is not timed.
    std::printf(
        "\nmean time per waveform: specified chain %.1f us, robust reader %.1f us (%ld "
        "waveforms)\n",
        specClock.Micros(), robustClock.Micros(), robustClock.calls);
    return 0;
}
