#include "barcode/robust/robust_reader.h"

#include <array>
#include <utility>
#include <vector>

#include "barcode/robust/damage_signs.h"
#include "barcode/robust/model/likelihood_decoder.h"
#include "barcode/robust/scan_runs.h"
#include "barcode/robust/symbol_readers.h"

namespace kesvar {

namespace {

using robust::EdgeSettings;

// The edge settings tried on every waveform. The scan's middle level finds the edges of a
// blurred symbol where they are (a Gaussian blur moves no edge's half-way point); the local
// level, from the turning points nearby, does the same on a scan whose levels drift. A small
// hysteresis keeps the faint narrow elements of a blurred scan (a turning point must also lie
// on its own side of the middle, which noise in a wide element never does); the samples
// smoothed once or twice, and a larger hysteresis, ride over noise.
constexpr std::array<EdgeSettings, 8> kEdgeSettings = {{
    {1, 0.02, true, true},
    {1, 0.03, false, true},
    {0, 0.02, true, false},
    {0, 0.08, true, true},
    {0, 0.16, true, false},
    {2, 0.02, true, true},
    {1, 0.05, true, false},
    {0, 0.04, true, false},
}};

// Less than this between paper and bar, or fewer samples, is no barcode.
constexpr double kMinContrast = 20.0;
constexpr std::size_t kMinSamples = 16;
// Noise of more than this share of the contrast makes every width a guess.
constexpr double kMinSignalToNoise = 15.0;

bool LengthReadable(int type, int length) {
    switch (type) {
        case kCode128:
            return length >= 0 && length <= LongestField(kCode128);
        case kInterleaved2of5:
            return length >= 2 && length <= LongestField(kInterleaved2of5) && length % 2 == 0;
        case kCode39:
            return length >= 0 && length <= LongestField(kCode39);
        default:
            return false;
    }
}

void ReadRuns(const robust::ScanRuns& runs, int type, int length, robust::Readings& readings,
              const robust::Code128Tolerances& tolerances) {
    switch (type) {
        case kCode128:
            robust::ReadCode128Runs(runs, length / 2, readings, tolerances);
            break;
        case kInterleaved2of5:
            robust::ReadI2of5Runs(runs, length, readings);
            break;
        case kCode39:
            robust::ReadCode39Runs(runs, length, readings);
            break;
        default:
            break;
    }
}

enum class Scan { Unreadable, Noisy, Clean };

// The readings of every edge setting in both directions, each edge setting one source. None
// when the scan is no barcode the reader can measure (too short or too flat); a scan too noisy
// for the reader's own readings is read all the same.
Scan CollectReadings(const RawWave& raw, int type, int length, robust::Readings& readings,
                     const robust::Code128Tolerances& tolerances = robust::kCode128Strict,
                     robust::ScanLevels* measured = nullptr) {
    if (!LengthReadable(type, length) || raw.size() < kMinSamples) return Scan::Unreadable;
    const robust::ScanLevels levels = robust::MeasureLevels(raw);
    if (measured != nullptr) *measured = levels;
    if (levels.Contrast() < kMinContrast) return Scan::Unreadable;
    const Scan scan =
        levels.noise * kMinSignalToNoise > levels.Contrast() ? Scan::Noisy : Scan::Clean;
    const RawWave smooth = robust::SmoothSamples(raw);
    const RawWave smoother = robust::SmoothSamples(smooth);
    const std::array<const RawWave*, 3> samples = {&raw, &smooth, &smoother};
    for (std::size_t source = 0; source < kEdgeSettings.size(); ++source) {
        const EdgeSettings& settings = kEdgeSettings[source];
        readings.From(static_cast<int>(source));
        const RawWave& wave = *samples[static_cast<std::size_t>(settings.smoothing)];
        const std::vector<robust::Turn> turns =
            robust::FindTurns(wave, levels, settings.hysteresis);
        for (bool localLevel : {false, true}) {
            if (!(localLevel ? settings.localLevel : settings.scanLevel)) continue;
            const robust::ScanRuns runs = robust::RunsBetween(wave, turns, levels, localLevel);
            ReadRuns(runs, type, length, readings, tolerances);
            ReadRuns(runs.Reversed(), type, length, readings, tolerances);
        }
    }
    return scan;
}

// The bars of a symbol without a check character: Interleaved 2 of 5's start and stop two each
// and five a digit pair, Code 39's five a character with the two "*".
std::size_t SymbolBars(int type, int length) {
    const auto count = static_cast<std::size_t>(length);
    return type == kInterleaved2of5 ? 4 + 5 * (count / 2) : 5 * (count + 2);
}

// How far an edge reading can be taken. Code 128's check character guards it; a text without one
// rests on the widths alone, which an overwritten stretch of samples can change into another
// valid text: such a reading confirms nothing. So can print defects and faint narrow bars, and
// where they lie the dark runs of the scan are not the text's bars: fewer (a void that leaves a
// narrow bar faint, a spot that joins two bars, a longer symbol whose faint bar merged two spaces
// into a quiet zone, read in part) or more (a void that splits a bar, something dark besides
// the symbol). Such a reading is handed on only where the model of its text fits every sample;
// it may bear out another reader's text.
enum class EdgeTrust { Full, ConfirmationOnly, None };

EdgeTrust TrustInEdges(const RawWave& raw, const robust::ScanLevels& levels, int type,
                       int length) {
    if (type == kCode128) return EdgeTrust::Full;
    if (robust::ShowsDamage(raw, levels)) return EdgeTrust::None;
    return robust::CountDarkRuns(raw, levels) == SymbolBars(type, length)
               ? EdgeTrust::Full
               : EdgeTrust::ConfirmationOnly;
}

}  // namespace

RobustReading ReadRobustScan(const RawWave& raw, int type, int length) {
    // Code 128's check character guards a single reading; a text of the symbologies without
    // one must be read from two turning-point searches at least.
    robust::Readings readings(type == kCode128 ? 1 : 2);
    robust::ScanLevels levels;
    switch (CollectReadings(raw, type, length, readings, robust::kCode128Strict, &levels)) {
        case Scan::Unreadable:
            return {};
        case Scan::Noisy: {
            std::optional<std::string> once = readings.Unanimous();
            if (once && TrustInEdges(raw, levels, type, length) == EdgeTrust::None) once.reset();
            return {std::nullopt, std::move(once), std::nullopt};
        }
        case Scan::Clean:
            break;
    }
    std::optional<std::string> text = readings.Agreed();
    std::optional<std::string> once = readings.Unanimous();
    // An edge reading whose dark runs are not its symbol's bars is handed on only where the model
    // of its text fits every sample; one not handed on still vetoes a different text of the
    // likelihood stage.
    const EdgeTrust trust = once ? TrustInEdges(raw, levels, type, length) : EdgeTrust::Full;
    std::optional<double> margin;
    if (trust == EdgeTrust::None ||
        (trust == EdgeTrust::ConfirmationOnly && text &&
         !robust::model::FitText(raw, type, length, *text).text)) {
        text.reset();
    }
    // Where the edges blur into each other, the likelihood of the whole scan may still read it;
    // a single edge reading that differs vetoes it. Not a Code 128 scan over overwritten
    // samples: the model has no term for them, and a symbol read one character shifted may fit
    // them best, its check character valid by chance. (Without a check character the stage
    // refuses such a scan by its windows; the edge readings' signs of damage send it there.)
    if (!text && (type != kCode128 || !robust::ShowsDamage(raw, levels))) {
        robust::model::ModelReading model = robust::model::ReadByScanModel(raw, type, length);
        if (model.text && (!once || *once == *model.text)) {
            text = std::move(model.text);
            margin = model.margin;
        }
    }
    if (trust == EdgeTrust::None) once = text;
    return {std::move(text), std::move(once), margin};
}

std::optional<std::string> ReadCode128Loosely(const RawWave& raw, int length) {
    robust::Readings readings(1);
    if (CollectReadings(raw, kCode128, length, readings, robust::kCode128Loose) == Scan::Unreadable)
        return {};
    return readings.Unanimous();
}

std::optional<std::string> ReadRobust(const RawWave& raw, int type, int length) {
    return ReadRobustScan(raw, type, length).text;
}

}  // namespace kesvar
