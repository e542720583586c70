/*
 * Runs the recognition on one waveform and gives its text, or nothing when the waveform is empty
 * or the outcome is not decoded.
 */
#include "spec_chain.h"

#include "barcode/pattern_tables.h"

namespace kesvar::test {

std::optional<std::string> ReadRecognition(const RawWave& raw, int type, int length,
                                           BarcodeReaderMode mode) {
    if (raw.empty()) return std::nullopt;
    RecognitionOutcome outcome =
        RecognizeWave(raw, type, length, ReadersPatterns(type, false), {}, mode);
    if (!outcome.decoded) return std::nullopt;
    return std::move(outcome.text);
}

}  // namespace kesvar::test
