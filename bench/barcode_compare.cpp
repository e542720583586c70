// The library's barcode readers side by side with zbar and ZXing-C++, on identical waveforms
// from the emulated reader's encoders and sensor model, swept over samples per module, blur,
// noise and ink spread in both scan directions. Every reader decodes every waveform in the
// same run, one after the other, so that the machine's load weighs on all of them alike.
//
//   barcode_compare [--seeds N] [--repeats N] [--rows N] [--reader NAME]...
//
// --reader keeps only the readers of the names given, as the tables spell them (zbar's 1-D
// scanner, the yardstick, always runs), for a profile of one of them.
//
// Prints the decode rate, the misreads and the median time per decode of each reader and
// symbology, the rates by sensor parameter, the lines "time ratio robust reader/zbar: R" and
// "time ratio robust mode/zbar: R", and ends with the lines
// "time ratio ours (SSE2 only)/zbar: R" and "time ratio ours/zbar: R": the specified chain's
// median time per decode (held to its SSE2 path, and on the best path the processor has) over
// that of zbar's 1-D scanner and decoder, over every waveform of the run (the robust reader
// alone and robust mode likewise).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/pattern_tables.h"
#include "barcode/recognition.h"
#include "barcode/robust/robust_reader.h"
#include "barcode/vector_path.h"
#include "barcode/wave.h"
#include "kesvar_emulator/barcode.h"
#include "kesvar_emulator/sensor_model.h"
#include "peer_readers.h"

namespace kesvar::bench {
namespace {

struct Options {
    int seeds = 2;    // waveforms per content, setting and direction (noise and sample phase)
    int repeats = 3;  // timed decodes of each waveform by each reader; the median counts
    int rows = 4;     // height of the images made for the image scanners
    // Only the readers of these names (zbar's 1-D scanner, the yardstick, always runs); every
    // reader when empty. For a profile of one reader.
    std::vector<std::string> only;
};

// Contents of realistic size: about 400 samples at 4 samples a module, with quiet zones.
// zbar reads Interleaved 2 of 5 from 6 digits on (its default minimum length).
const std::map<emu::Symbology, std::vector<std::string>> kContents{
    {emu::Symbology::Code128, {"123456", "20261223", "0042"}},
    {emu::Symbology::Interleaved2of5, {"123456", "00987654", "24681357"}},
    {emu::Symbology::Code39, {"A-12", "CODE39", "KV 7"}},
};

struct Wave {
    emu::Symbology symbology;
    std::string content;
    emu::SensorSettings settings;
    std::string samples;  // as the reader sends them
    RawWave raw;          // the same samples as the chain receives them after acquisition
};

std::vector<Wave> MakeWaves(const Options& options) {
    std::vector<Wave> waves;
    for (const auto& [symbology, contents] : kContents) {
        for (const double spm : {2.0, 2.5, 3.0, 4.0, 5.0, 6.0}) {
            for (const double blur : {0.2, 0.4, 0.6, 0.8}) {
                for (const double noise : {0.0, 1.5, 4.0, 8.0}) {
                    for (const double ink : {-0.2, 0.0, 0.2}) {
                        for (const bool reverse : {false, true}) {
                            for (int seed = 1; seed <= options.seeds; ++seed) {
                                for (const std::string& content : contents) {
                                    emu::SensorSettings s;
                                    s.samplesPerModule = spm;
                                    s.blur = blur;
                                    s.noise = noise;
                                    s.inkSpread = ink;
                                    s.reverse = reverse;
                                    s.seed = static_cast<std::uint64_t>(seed);
                                    s.phase = (seed - 1) / static_cast<double>(options.seeds);
                                    Wave wave{symbology, content, s, {}, {}};
                                    const emu::BarcodeElements elements =
                                        emu::Encode(symbology, content);
                                    wave.samples = emu::SampleBarcode(elements.widths, s);
                                    for (const char sample : wave.samples) {
                                        wave.raw.push_back(static_cast<unsigned char>(sample));
                                    }
                                    waves.push_back(std::move(wave));
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    return waves;
}

int TypeOf(emu::Symbology symbology) { return static_cast<int>(symbology); }

// The text our recognition hands on for a correct reading: the content, with Code 39's hyphen
// as "_" (the key of its pattern in the symbol table).
std::string OurExpected(const Wave& wave) {
    std::string text = wave.content;
    if (wave.symbology == emu::Symbology::Code39) std::replace(text.begin(), text.end(), '-', '_');
    return text;
}

// What the peers give for a correct reading: the content. Code 128 with a leading FNC1 is
// GS1-128 to them; a peer that prefixes the symbology identifier "]C1" or writes FNC1 as the
// group separator has the digits compared.
std::string PeerText(emu::Symbology symbology, std::string text) {
    if (symbology != emu::Symbology::Code128) return text;
    if (text.rfind("]C1", 0) == 0) text.erase(0, 3);
    std::erase(text, '\x1d');
    return text;
}

std::optional<std::string> Recognize(const Wave& wave, BarcodeReaderMode mode) {
    const RecognitionOutcome outcome = RecognizeWave(
        wave.raw, TypeOf(wave.symbology), static_cast<int>(wave.content.size()),
        PatternSymbolsOf(TypeOf(wave.symbology)),
        [](bool) {}, mode);
    if (!outcome.decoded) return std::nullopt;
    return outcome.text;
}

std::optional<std::string> SpecChain(const Wave& wave) {
    return Recognize(wave, BarcodeReaderMode::Spec);
}

// The robust reader's text as the recognition hands it on: Code 128's joined symbol texts
// start with "FNC1" and end with the check character's text; the length characters after the
// first four remain.
std::optional<std::string> RobustReader(const Wave& wave) {
    const int length = static_cast<int>(wave.content.size());
    std::optional<std::string> text = ReadRobust(wave.raw, TypeOf(wave.symbology), length);
    if (text && wave.symbology == emu::Symbology::Code128) {
        *text = text->size() > 4 ? text->substr(4, static_cast<std::size_t>(length)) : "";
    }
    return text;
}

// The recognition in robust mode: the robust reader first, the specified chain when it finds
// nothing, the chain's reading kept where the robust reader bears it out.
std::optional<std::string> RobustMode(const Wave& wave) {
    return Recognize(wave, BarcodeReaderMode::Robust);
}

// The specified chain held to its SSE2 path, as on a processor without AVX2.
std::optional<std::string> SpecChainOnSse2(const Wave& wave) {
    ForceVectorPath(VectorPath::Sse2);
    std::optional<std::string> text = SpecChain(wave);
    ForceVectorPath(VectorPath::Avx2);
    return text;
}

constexpr const char* kYardstick = "zbar 1-D scanner+decoder";

struct Reader {
    std::string name;
    bool ours = false;
    std::function<std::optional<std::string>(const Wave&)> decode;
};

std::vector<Reader> MakeReaders(const Options& options) {
    std::vector<Reader> readers{
        {"kesvar spec chain", true, SpecChain},
        {"kesvar spec chain, SSE2", true, SpecChainOnSse2},
        {"kesvar robust mode", true, RobustMode},
        {"kesvar robust reader alone", true, RobustReader},
    };
    const auto peer = [&readers](std::string name, auto make) {
        auto byType = std::make_shared<std::map<emu::Symbology, std::unique_ptr<PeerReader>>>();
        for (const auto& entry : kContents) (*byType)[entry.first] = make(entry.first);
        readers.push_back({std::move(name), false, [byType](const Wave& wave) {
                               std::optional<std::string> text =
                                   byType->at(wave.symbology)->Decode(wave.samples);
                               if (text) *text = PeerText(wave.symbology, *text);
                               return text;
                           }});
    };
    peer("zbar 1-D scanner+decoder", MakeZbarScanline);
    peer("zbar image scanner", [&](emu::Symbology s) { return MakeZbarImage(s, options.rows); });
    peer("ZXing-C++ ReadBarcode",
         [&](emu::Symbology s) { return MakeZxingImage(s, options.rows); });
    if (!options.only.empty()) {
        std::erase_if(readers, [&options](const Reader& reader) {
            return reader.name != kYardstick &&
                   std::none_of(options.only.begin(), options.only.end(),
                                [&reader](const std::string& name) { return reader.name == name; });
        });
    }
    return readers;
}

struct Tally {
    int waves = 0;
    int decoded = 0;
    int misread = 0;
    std::vector<double> microseconds;

    void Add(const Tally& other) {
        waves += other.waves;
        decoded += other.decoded;
        misread += other.misread;
        microseconds.insert(microseconds.end(), other.microseconds.begin(),
                            other.microseconds.end());
    }
    double Rate() const { return waves == 0 ? 0.0 : 100.0 * decoded / waves; }
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    return (upper + *std::max_element(values.begin(),
                                      values.begin() + static_cast<std::ptrdiff_t>(middle))) /
           2.0;
}

// One reader on one waveform: its text from a first, untimed run and the median time of the
// timed runs after it. The untimed run leaves every reader in the same state on this waveform
// (its code, tables and buffers warm, its branches learnt), whichever reader ran before it:
// without it a reader timed after one that shares its code (the robust mode after the robust
// reader alone, or the other way round) starts warmer than the one before it.
struct Outcome {
    std::optional<std::string> text;
    double microseconds = 0.0;
};

Outcome Run(const Reader& reader, const Wave& wave, int repeats) {
    using Clock = std::chrono::steady_clock;
    Outcome outcome;
    outcome.text = reader.decode(wave);
    std::vector<double> times;
    for (int run = 0; run < repeats; ++run) {
        const auto start = Clock::now();
        [[maybe_unused]] const std::optional<std::string> text = reader.decode(wave);
        const auto stop = Clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    outcome.microseconds = Median(times);
    return outcome;
}

std::string Label(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The sensor parameters by which the rates are broken down.
struct Parameter {
    const char* name;
    std::function<double(const emu::SensorSettings&)> value;
};
const Parameter kParameters[] = {
    {"samples/module", [](const emu::SensorSettings& s) { return s.samplesPerModule; }},
    {"blur (modules)", [](const emu::SensorSettings& s) { return s.blur; }},
    {"noise (sigma)", [](const emu::SensorSettings& s) { return s.noise; }},
    {"ink spread (modules)", [](const emu::SensorSettings& s) { return s.inkSpread; }},
};

bool Nominal(const emu::SensorSettings& s) {
    return s.samplesPerModule == 4.0 && s.blur == 0.4 && s.noise == 1.5 && s.inkSpread == 0.0;
}

int Main(const Options& options) {
    const std::vector<Wave> waves = MakeWaves(options);
    const std::vector<Reader> readers = MakeReaders(options);
    const std::size_t n = readers.size();

    // tallies[reader][symbology], and by parameter value: byValue[parameter][value][reader]
    std::vector<std::map<emu::Symbology, Tally>> tallies(n);
    std::vector<Tally> nominal(n);
    std::vector<std::map<double, std::vector<Tally>>> byValue(std::size(kParameters));
    std::vector<double> sampleCounts;
    std::vector<double> nominalCounts;

    for (const Wave& wave : waves) {
        sampleCounts.push_back(static_cast<double>(wave.samples.size()));
        if (Nominal(wave.settings))
            nominalCounts.push_back(static_cast<double>(wave.samples.size()));
        for (std::size_t r = 0; r < n; ++r) {
            const Outcome outcome = Run(readers[r], wave, options.repeats);
            const std::string expected = readers[r].ours ? OurExpected(wave) : wave.content;
            Tally one;
            one.waves = 1;
            one.decoded = outcome.text == expected ? 1 : 0;
            one.misread = outcome.text && *outcome.text != expected ? 1 : 0;
            one.microseconds.push_back(outcome.microseconds);
            tallies[r][wave.symbology].Add(one);
            if (Nominal(wave.settings)) nominal[r].Add(one);
            for (std::size_t p = 0; p < std::size(kParameters); ++p) {
                std::vector<Tally>& row = byValue[p][kParameters[p].value(wave.settings)];
                row.resize(n);
                row[r].Add(one);
            }
        }
    }

    std::printf(
        "Waveforms: %zu (median %.0f samples; %.0f at the nominal setting), %d timed "
        "decodes per reader and waveform, images %d rows high\n\n",
        waves.size(), Median(sampleCounts), Median(nominalCounts), options.repeats, options.rows);

    // The 1-D scanner: the yardstick of the time ratios.
    const std::size_t zbar = static_cast<std::size_t>(
        std::find_if(readers.begin(), readers.end(),
                     [](const Reader& r) { return r.name == kYardstick; }) -
        readers.begin());
    std::vector<Tally> totals(n);
    std::printf("| %-10s | %-26s | waves | decoded | misreads | median us | time / zbar 1-D |\n",
                "symbology", "reader");
    std::printf(
        "|------------|----------------------------|-------|---------|----------|---------"
        "--|-----------------|\n");
    for (const auto& entry : kContents) {
        const emu::Symbology symbology = entry.first;
        const double zbarTime = Median(tallies[zbar][symbology].microseconds);
        for (std::size_t r = 0; r < n; ++r) {
            const Tally& t = tallies[r][symbology];
            totals[r].Add(t);
            const double time = Median(t.microseconds);
            std::printf("| %-10s | %-26s | %5d | %6.1f%% | %8d | %9.2f | %15.2f |\n",
                        emu::SymbologyName(symbology), readers[r].name.c_str(), t.waves, t.Rate(),
                        t.misread, time, time / zbarTime);
        }
    }
    const double zbarTotal = Median(totals[zbar].microseconds);
    for (std::size_t r = 0; r < n; ++r) {
        const Tally& t = totals[r];
        const double time = Median(t.microseconds);
        std::printf("| %-10s | %-26s | %5d | %6.1f%% | %8d | %9.2f | %15.2f |\n", "all",
                    readers[r].name.c_str(), t.waves, t.Rate(), t.misread, time, time / zbarTotal);
    }

    std::printf(
        "\nAt the nominal setting (4 samples a module, blur 0.4, noise 1.5, no ink "
        "spread), all symbologies:\n\n");
    std::printf("| %-26s | waves | decoded | misreads | median us | time / zbar 1-D |\n", "reader");
    std::printf(
        "|----------------------------|-------|---------|----------|-----------|---------"
        "--------|\n");
    const double zbarNominal = Median(nominal[zbar].microseconds);
    for (std::size_t r = 0; r < n; ++r) {
        const Tally& t = nominal[r];
        const double time = Median(t.microseconds);
        std::printf("| %-26s | %5d | %6.1f%% | %8d | %9.2f | %15.2f |\n", readers[r].name.c_str(),
                    t.waves, t.Rate(), t.misread, time, time / zbarNominal);
    }

    std::printf("\nDecoded %% (misreads) by sensor parameter, all symbologies:\n");
    for (std::size_t p = 0; p < std::size(kParameters); ++p) {
        std::printf("\n| %-20s |", kParameters[p].name);
        for (const Reader& reader : readers) std::printf(" %-26s |", reader.name.c_str());
        std::printf("\n|----------------------|");
        for (std::size_t r = 0; r < n; ++r) std::printf("----------------------------|");
        std::printf("\n");
        for (const auto& [value, row] : byValue[p]) {
            std::printf("| %-20s |", Label(value).c_str());
            for (const Tally& t : row) {
                const std::string cell =
                    Label(static_cast<double>(static_cast<int>(t.Rate() * 10 + 0.5)) / 10) +
                    " % (" + std::to_string(t.misread) + ")";
                std::printf(" %-26s |", cell.c_str());
            }
            std::printf("\n");
        }
    }

    // The ratio lines of the readers that ran, the specified chain's two last.
    const auto ratio = [&](const char* label, const char* reader, const char* lead) {
        for (std::size_t r = 0; r < n; ++r) {
            if (readers[r].name == reader) {
                std::printf("%stime ratio %s/zbar: %.2f\n", lead, label,
                            Median(totals[r].microseconds) / zbarTotal);
                return;
            }
        }
    };
    std::printf("\n");
    ratio("robust reader", "kesvar robust reader alone", "");
    ratio("robust mode", "kesvar robust mode", "");
    ratio("ours (SSE2 only)", "kesvar spec chain, SSE2", "");
    ratio("ours", "kesvar spec chain", "");
    return 0;
}

}  // namespace
}  // namespace kesvar::bench

int main(int argc, char** argv) {
    kesvar::bench::Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seeds") == 0 && value > 0) {
            options.seeds = value;
        } else if (std::strcmp(argv[i], "--repeats") == 0 && value > 0) {
            options.repeats = value;
        } else if (std::strcmp(argv[i], "--rows") == 0 && value > 0) {
            options.rows = value;
        } else if (std::strcmp(argv[i], "--reader") == 0) {
            options.only.emplace_back(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: %s [--seeds N] [--repeats N] [--rows N] [--reader NAME]...\n",
                         argv[0]);
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s [--seeds N] [--repeats N] [--rows N] [--reader NAME]...\n",
                         argv[0]);
        return 2;
    }
    return kesvar::bench::Main(options);
}
