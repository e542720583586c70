/*
 * Conditions a captured waveform to fill the plot data, then hands the raw samples, not the
 * conditioned ones, to the recognition for the text and the verdict.
 */
#include "decode_wave.h"

#include <cstdio>

#include "barcode/pattern_tables.h"

namespace omr {

namespace {

// The library's own recognition, with its successFlag lines on standard output, as a card
// read would print them.
kesvar::RecognitionOutcome Recognize(const std::vector<double>& raw, int type, int length,
                                     kesvar::BarcodeReaderMode mode) {
    return kesvar::RecognizeWave(
        raw, type, length, kesvar::PatternSymbolsOf(type),
        [](bool read) {
            // Flushed line by line, so the flag is out before the recognition goes on.
            std::printf("%s\n", kesvar::SuccessFlagLine(read));
            std::fflush(stdout);
        },
        mode);
}

}  // namespace

DecodeResult DecodeWave(const std::vector<double>& raw, int type, int length,
                        kesvar::BarcodeReaderMode mode) {
    DecodeResult result;
    kesvar::ConditionedWave conditioned = kesvar::ConditionWave(raw);
    result.start = static_cast<double>(conditioned.leadIn);
    result.conditioned.assign(conditioned.fine.begin(), conditioned.fine.end());
    result.turns = std::move(conditioned.turns);
    if (raw.empty()) {
        // Keeps the field's width as a record would: length 5 gives five dots, a negative length
        // an empty text. The recognition is not run, so no flag line is printed.
        result.text.assign(static_cast<std::size_t>(length > 0 ? length : 0), '.');
        result.note = "no samples";
        return result;
    }
    const kesvar::RecognitionOutcome outcome = Recognize(raw, type, length, mode);
    result.ok = outcome.decoded;
    result.text = outcome.text;
    if (!outcome.decoded) result.note = "no reading of the symbol was accepted";
    return result;
}

}  // namespace omr
