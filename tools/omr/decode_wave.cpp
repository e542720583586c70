#include "decode_wave.h"

#include <cstdio>

#include "barcode/conditioning.h"
#include "barcode/recognition.h"
#include "barcode/turning_points.h"

namespace omr {

namespace {

// The library's own recognition, with its successFlag lines on standard
// output, as a card read would print them.
kesvar::RecognitionOutcome Recognize(const std::vector<double>& raw, int type, int length,
                                     BarcodeReader reader) {
    const kesvar::BarcodeReaderMode mode = reader == BarcodeReader::Robust
                                               ? kesvar::BarcodeReaderMode::Robust
                                               : kesvar::BarcodeReaderMode::Spec;
    return kesvar::RecognizeWave(
        raw, type, length, kesvar::PatternSymbolsOf(type),
        [](bool read) {
            std::printf("successFlag: %d\n", read ? 1 : 0);
            std::fflush(stdout);
        },
        mode);
}

// The conditioned waveform and its turning points, for the plot.
void Condition(const std::vector<double>& raw, DecodeResult& result) {
    kesvar::RawWave wave = raw;
    kesvar::SmoothWave(wave);
    // The conditioned waveform begins where the trimming leaves the smoothed one.
    result.start = static_cast<double>(kesvar::FlatLeadIn(wave));
    kesvar::TrimFlatEnds(wave);
    kesvar::InterpolateWave(wave, result.conditioned, 10);
    kesvar::FindTurnPoints(result.conditioned, result.turns);
}

}  // namespace

DecodeResult DecodeWave(const std::vector<double>& raw, int type, int length,
                        BarcodeReader reader) {
    DecodeResult result;
    Condition(raw, result);
    if (raw.empty()) {
        result.text.assign(static_cast<std::size_t>(length > 0 ? length : 0), '.');
        result.note = "no samples";
        return result;
    }
    const kesvar::RecognitionOutcome outcome = Recognize(raw, type, length, reader);
    result.ok = outcome.decoded;
    result.text = outcome.text;
    if (!outcome.decoded) result.note = "no reading of the symbol was accepted";
    return result;
}

}  // namespace omr
