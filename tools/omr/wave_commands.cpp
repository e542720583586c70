// omr decode and omr synth: the barcode recognition of a captured waveform without a reader,
// and waveforms made by the emulator's encoders and sensor model.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "card_format.h"
#include "commands.h"
#include "decode_wave.h"
#include "kesvar_library.h"
#include "plot.h"
#include "waveform.h"

namespace omr {
namespace {

// All series share one x axis, counted in raw samples. Positions in the conditioned wave are
// finer, so they are divided by kInterpolationFactor and shifted by result.start before they are
// drawn. With no conditioned wave the plot holds the raw line alone.
Plot WavePlot(const std::vector<double>& raw, const DecodeResult& result,
              const std::string& title) {
    Plot plot;
    plot.title = title;
    plot.xLabel = "raw sample";
    PlotSeries samples{"raw samples", {}, raw, PlotSeries::Style::Line, 0.55, 0.55, 0.55};
    for (std::size_t i = 0; i < raw.size(); ++i) samples.x.push_back(static_cast<double>(i));
    if (!result.conditioned.empty()) {
        // Under the conditioned line the raw samples show as dots.
        samples.style = PlotSeries::Style::Points;
    }
    plot.series.push_back(samples);
    if (!result.conditioned.empty()) {
        PlotSeries fine{"conditioned", {}, result.conditioned, PlotSeries::Style::Line, 0.1,
                        0.3,           0.8};
        for (std::size_t i = 0; i < fine.y.size(); ++i)
            fine.x.push_back(result.start + static_cast<double>(i) / kesvar::kInterpolationFactor);
        plot.series.push_back(fine);
        PlotSeries turns{"turning points", {}, {}, PlotSeries::Style::Points, 0.85, 0.2, 0.1};
        for (const double turn : result.turns) {
            const auto index = static_cast<std::size_t>(turn);
            // A turn is a fractional index into the conditioned wave. Its whole part picks the
            // height, while x keeps the fraction; a turn past the end has no height to show and is
            // dropped.
            if (index >= result.conditioned.size()) continue;
            turns.x.push_back(result.start + turn / kesvar::kInterpolationFactor);
            turns.y.push_back(result.conditioned[index]);
        }
        plot.series.push_back(turns);
    }
    return plot;
}

}  // namespace

// Takes the number or the exact name, so "2" and BarcodeTypeName(2) both give 2, while "02" gives
// 0. Callers treat 0 as unknown and must check it before they use the type.
int ParseBarcodeType(const std::string& text) {
    for (int type = 1; type <= 3; ++type) {
        if (text == std::to_string(type) || text == BarcodeTypeName(type)) return type;
    }
    return 0;
}

int RunDecode(const DecodeOptions& options) {
    const int type = ParseBarcodeType(options.type);
    if (type == 0)
        return Fail("--type " + options.type + ": use 1, 2, 3, code128, i2of5 or code39",
                    kExitBadInput);
    // Checked after the type, since the longest field depends on it. Zero is accepted here and
    // handed on to DecodeWave as it is.
    if (options.length < 0 || options.length > kesvar::LongestField(type)) {
        return Fail("--length " + std::to_string(options.length) + ": " + BarcodeTypeName(type) +
                        " takes 0 to " + std::to_string(kesvar::LongestField(type)) +
                        " characters",
                    kExitBadInput);
    }
    ParsedWave wave;
    if (options.input == "-") {
        wave = ParseWave(std::cin);
    } else {
        std::ifstream in(options.input, std::ios::binary);
        if (!in) return Fail("cannot read " + options.input, kExitBadInput);
        wave = ParseWave(in);
    }
    const std::string source = options.input == "-" ? "standard input" : options.input;
    if (!wave.Ok()) return Fail(source + ": " + wave.error, kExitBadInput);

    // Without line numbers the samples are taken as they stand, as for a field read from a
    // higher line to a lower one.
    kesvar::RawWave raw;
    // The two line numbers go together: toLine is read whenever fromLine is set, so it must hold a
    // value then.
    if (options.fromLine) {
        kesvar::AppendInReadingOrder(raw, wave.samples, *options.fromLine, *options.toLine);
    } else {
        raw = wave.samples;
    }
    // The command line admits only the mode names.
    const kesvar::BarcodeReaderMode mode =
        kesvar::BarcodeReaderModeFromText(options.reader.c_str()).value_or(
            kesvar::BarcodeReaderMode::Spec);
    const DecodeResult result = DecodeWave(raw, type, options.length, mode);
    // The plot is written for a failed decode as well, with "not decoded" in its title, so that
    // the wave can be looked at. If the plot cannot be written, the command ends here and prints
    // no result.
    if (!options.plot.empty()) {
        const std::string title =
            std::string(BarcodeTypeName(type)) + ", " + std::to_string(raw.size()) +
            " samples: " + (result.ok ? "\"" + result.text + "\"" : "not decoded");
        if (std::string why = WritePlot(options.plot, WavePlot(raw, result, title)); !why.empty()) {
            return Fail(why, kExitBadInput);
        }
    }
    // The reason goes to standard error, which keeps standard output to the one result line that a
    // script reads.
    if (!result.ok && !result.note.empty())
        std::fprintf(stderr, "omr: not decoded: %s\n", result.note.c_str());
    std::fflush(stderr);
    if (options.json) {
        nlohmann::json out = {{"text", result.text},           {"ok", result.ok},
                              {"type", BarcodeTypeName(type)}, {"length", options.length},
                              {"samples", raw.size()},         {"reader", options.reader}};
        // The replace handler puts U+FFFD for bytes that are not valid UTF-8; with the default
        // handler dump would throw on them. The indent of -1 keeps the object on one line.
        std::printf("%s\n",
                    out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        std::printf("%s\n", result.text.c_str());
    }
    std::fflush(stdout);
    // The text is printed whether or not the decode succeeded, so in plain output only the exit
    // status tells the two apart.
    return result.ok ? kExitOk : kExitFailed;
}

int RunSynth(const SynthOptions& options) {
    const int type = ParseBarcodeType(options.type);
    if (type == 0)
        return Fail("--type " + options.type + ": use 1, 2, 3, code128, i2of5 or code39",
                    kExitBadInput);
    kesvar::emu::SensorSettings sensor = options.sensor;
    // The direction option decides this field, whatever options.sensor held. Any value other than
    // "reverse" means forward.
    sensor.reverse = options.direction == "reverse";
    const EmulatorModules emulator = OpenEmulator();
    if (!emulator.control) return Fail(emulator.error, kExitFailed);
    const SynthResult synth =
        emulator.control->Synthesize(type, options.text, options.wideRatio, sensor);
    if (!synth.error.empty()) return Fail(synth.error, kExitBadInput);
    // Holds a synthesized wave to the reader's own limit. The size is known only after synthesis,
    // as it depends on the text and the sensor settings.
    if (synth.samples.size() > kMaxSamples) {
        return Fail(std::to_string(synth.samples.size()) + " samples: a reader sends at most " +
                        std::to_string(kMaxSamples) + "; lower --samples-per-module",
                    kExitBadInput);
    }
    const std::string text = FormatWave(synth.samples);
    if (options.output.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Output is buffered, so a write error such as a full disk may show only at the flush; its
        // result becomes the exit status.
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }
    std::ofstream out(options.output, std::ios::binary);
    out << text;
    // Flushing before the test brings out write errors that the destructor would swallow. A file
    // that could not be opened ends here too, because the stream stays failed through the write.
    return out.flush() ? kExitOk : Fail("cannot write " + options.output, kExitFailed);
}

}  // namespace omr
