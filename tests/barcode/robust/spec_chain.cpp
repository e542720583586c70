#include "spec_chain.h"

#include "barcode/pattern_tables.h"

namespace kesvar::test {

namespace {

constexpr std::size_t kSkipped = 4;  // the recognition's cut of a Code 128 text

}  // namespace

std::string CutCode128Text(const std::string& joined, int length) {
    if (joined.size() <= kSkipped) return {};
    return joined.substr(kSkipped, static_cast<std::size_t>(length));
}

std::optional<std::string> ReadRecognition(const RawWave& raw, int type, int length,
                                           BarcodeReaderMode mode) {
    if (raw.empty()) return std::nullopt;
    PatternTables tables;
    PrepareTables(tables, type);
    RecognitionOutcome outcome = RecognizeWave(raw, type, length, tables.patternSymbols, {}, mode);
    if (!outcome.decoded) return std::nullopt;
    return std::move(outcome.text);
}

}  // namespace kesvar::test
