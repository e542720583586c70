#include "barcode/robust/robust_reader.h"

#include <utility>

#include "barcode/robust/damage_signs.h"
#include "barcode/robust/edge_readings.h"
#include "barcode/robust/model/likelihood_decoder.h"

namespace kesvar {

namespace {

using robust::CollectReadings;
using robust::Scan;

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
    const robust::ScanSigns signs = robust::ReadScanSigns(raw, levels);
    if (signs.damage) return EdgeTrust::None;
    return signs.darkRuns == SymbolBars(type, length) ? EdgeTrust::Full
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
