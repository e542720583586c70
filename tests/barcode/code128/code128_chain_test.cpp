// Code 128 through the library's recognition, on waveforms of the emulated reader's encoder
// and sensor model: the reading in both directions and the text the record receives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "barcode/recognition.h"
#include "kesvar_emulator/barcode.h"
#include "wave_synth.h"

namespace kesvar {
namespace {

struct Decoded {
    bool read = false;
    bool forwardRead = false;  // the first, forward attempt read the symbol
    std::string text;          // as the recognition hands it on: barcodeLength characters or dots
};

// The library's recognition of a Code 128 waveform; its successFlag tells the first
// attempt's outcome.
Decoded DecodeCode128(const RawWave& raw, int barcodeLength) {
    std::vector<bool> flags;
    const RecognitionOutcome outcome =
        RecognizeWave(raw, kCode128, barcodeLength, PatternSymbolsOf(kCode128),
                      [&flags](bool read) { flags.push_back(read); });
    return {outcome.decoded, !flags.empty() && flags.front(), outcome.text};
}

std::string RandomDigits(std::mt19937_64& random, int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) digits.push_back(static_cast<char>('0' + random() % 10));
    return digits;
}

// The outcomes of one sensor setting over many symbols, per scan direction.
struct Tally {
    int scans[2] = {0, 0};  // [0] start end first, [1] stop end first
    int read[2] = {0, 0};   // decoded to the printed digits
    // Decoded to other digits with a passing check: the forward reading of a stop-first scan
    // that passed every step, or another character that the check search let through.
    int forwardMisread[2] = {0, 0};
    int otherMisread[2] = {0, 0};
};

// Symbols of 2 to 12 random digits, each scanned in both directions with its own noise seed
// and sample phase.
Tally Sweep(emu::SensorSettings settings, int symbols) {
    Tally tally;
    std::mt19937_64 random(12345);
    for (int symbol = 1; symbol <= symbols; ++symbol) {
        const int length = 2 * (1 + static_cast<int>(random() % 6));
        const std::string digits = RandomDigits(random, length);
        settings.seed = static_cast<std::uint64_t>(symbol);
        settings.phase = static_cast<double>(random() % 1000) / 1000.0;
        for (const bool stopFirst : {false, true}) {
            settings.reverse = stopFirst;
            const Decoded d =
                DecodeCode128(test::SynthWave(emu::Symbology::Code128, digits, settings), length);
            const int i = stopFirst ? 1 : 0;
            ++tally.scans[i];
            if (!d.read) continue;
            if (d.text == digits) {
                ++tally.read[i];
            } else if (stopFirst && d.forwardRead) {
                ++tally.forwardMisread[i];
            } else {
                ++tally.otherMisread[i];
            }
        }
    }
    return tally;
}

emu::SensorSettings Setting(double samplesPerModule, double blur, double noise, double inkSpread) {
    emu::SensorSettings settings;
    settings.samplesPerModule = samplesPerModule;
    settings.blur = blur;
    settings.noise = noise;
    settings.inkSpread = inkSpread;
    return settings;
}

// Noise-free symbols decode from every start-first scan, and from every stop-first scan
// that the forward reading does not take first, at 2 to 6 samples per module with blur up to
// 0.4 modules, and from 3 samples per module on with blur 0.6.
TEST(Code128Chain, CleanScansDecode) {
    for (const double samplesPerModule : {2.0, 2.5, 3.0, 4.0, 5.0, 6.0}) {
        for (const double blur : {0.2, 0.4, 0.6}) {
            if (blur > 0.5 && samplesPerModule < 3.0) continue;
            for (const double inkSpread : {-0.2, 0.0, 0.2}) {
                const Tally t = Sweep(Setting(samplesPerModule, blur, 0.0, inkSpread), 10);
                SCOPED_TRACE(::testing::Message()
                             << samplesPerModule << " samples per module, blur " << blur << ", ink "
                             << inkSpread);
                EXPECT_EQ(t.read[0], t.scans[0]);
                EXPECT_EQ(t.read[1] + t.forwardMisread[1], t.scans[1]);
                EXPECT_EQ(t.otherMisread[0] + t.otherMisread[1], 0);
            }
        }
    }
}

// The text of the check character as the table names it.
std::string CheckText(int value) {
    const char* const named[] = {"CODEB", "CODEA", "FNC1"};
    if (value >= 100) return named[value - 100];
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// An odd barcodeLength keeps the first character of the check text: 13 gives the twelve
// digits and one more. With 61 pairs (length 123) the joined text, "FNC1", 122 digits and the
// check text, is longer than the work text and is cut at 127 characters.
TEST(Code128Chain, AnOddLengthTakesTheFirstCharacterOfTheCheckText) {
    std::mt19937_64 random(7);
    for (const int length : {13, 123}) {
        const std::string digits = RandomDigits(random, length - 1);
        const std::vector<int> values = emu::Code128SymbolValues(digits);
        const int checkValue = values[values.size() - 2];
        emu::SensorSettings settings = Setting(4.0, 0.4, 0.0, 0.0);
        for (const bool stopFirst : {false, true}) {
            settings.reverse = stopFirst;
            const Decoded d =
                DecodeCode128(test::SynthWave(emu::Symbology::Code128, digits, settings), length);
            SCOPED_TRACE(::testing::Message() << length << (stopFirst ? " stop first" : ""));
            ASSERT_TRUE(d.read);
            EXPECT_EQ(d.text, digits + CheckText(checkValue).substr(0, 1));
        }
    }
}

// The decode rate per sensor setting, misreads counted apart, as a table on standard output
// (run with --gtest_also_run_disabled_tests; KESVAR_SWEEP_SYMBOLS symbols per setting, 10 by
// default). It asserts nothing: CleanScansDecode holds what the chain does reliably.
TEST(Code128Chain, DISABLED_SweepOfSensorSettings) {
    const int symbols = std::getenv("KESVAR_SWEEP_SYMBOLS") != nullptr
                            ? std::atoi(std::getenv("KESVAR_SWEEP_SYMBOLS"))
                            : 10;
    std::printf("spm  blur noise  ink   start-first  stop-first  misread(fwd/other)\n");
    for (const double samplesPerModule : {2.0, 2.5, 3.0, 4.0, 5.0, 6.0}) {
        for (const double blur : {0.2, 0.4, 0.6, 0.8}) {
            for (const double noise : {0.0, 1.5, 3.0}) {
                for (const double inkSpread : {-0.2, 0.0, 0.2}) {
                    const Tally t =
                        Sweep(Setting(samplesPerModule, blur, noise, inkSpread), symbols);
                    std::printf("%.1f  %.1f  %.1f  %+.1f   %3d/%-3d      %3d/%-3d     %d/%d\n",
                                samplesPerModule, blur, noise, inkSpread, t.read[0], t.scans[0],
                                t.read[1], t.scans[1], t.forwardMisread[1],
                                t.otherMisread[0] + t.otherMisread[1]);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kesvar
