// The barcode of a card: its waveform fetched from the reader, recognised, and merged into
// the card record that OmrG delivers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "barcode/recognition.h"
#include "platform/platform.h"
#include "protocol/omr_info.h"
#include "trace/trace.h"

namespace kesvar {

namespace {

// KESVAR_BARCODE_READER, read once when the library is loaded: "spec" (the default) or
// "robust". Any other value is reported on standard error and the default kept.
BarcodeReaderMode ReaderModeAtLoad() {
    const char* setting = std::getenv("KESVAR_BARCODE_READER");
    if (const std::optional<BarcodeReaderMode> mode = BarcodeReaderModeFromText(setting)) {
        return *mode;
    }
    std::fprintf(stderr,
                 "kesvar: KESVAR_BARCODE_READER=%s is neither spec nor robust; using spec\n",
                 setting);
    return BarcodeReaderMode::Spec;
}
const BarcodeReaderMode readerMode = ReaderModeAtLoad();

void WriteSuccessFlag(bool read) { platform::WriteOutputLine(SuccessFlagLine(read)); }

}  // namespace

int OmrInfo::RecognizeBarcode(char* out, int type, int /*fromLine*/, int /*toLine*/, int /*column*/,
                              int length) {
    // A type-1 recognition makes Code 128's patterns known, whether or not samples follow.
    if (type == kCode128) code128Seen = true;
    const PatternSymbols patternSymbols = ReadersPatterns(type, code128Seen);
    RawWave raw;
    if (AcquireWave(raw) <= 0) {
        if (trace::On()) trace::BarcodeDecoded(type, {}, false);  // no samples to read
        return 0;
    }

    const RecognitionOutcome outcome = RecognizeWave(
        std::move(raw), type, length, patternSymbols, WriteSuccessFlag, readerMode);
    if (outcome.error.clearPending) error.MarkCollected();
    if (outcome.error.code10) error.SetCode(OmrError::kTransmissionError);
    if (trace::On()) trace::BarcodeDecoded(type, outcome.text, outcome.decoded);
    std::memcpy(out, outcome.text.data(), outcome.text.size());
    out[outcome.text.size()] = '\0';
    return outcome.result;
}

int OmrInfo::MergeBarcode(char* buffer, int received) {
    // A negative length from the card format merges as no barcode text at all.
    const std::size_t n = static_cast<std::size_t>(std::max(cardFormat.barcodeLength, 0));
    // Dots stand in where the reader sent no samples (the recognition writes nothing then).
    std::vector<char> text(n + 5, '.');
    text[n] = '\0';
    const bool fetchPending = error.HasError();
    const std::string fetchCode(error.Code());
    RecognizeBarcode(text.data(), cardFormat.barcodeType, cardFormat.barcodeFromLine,
                     cardFormat.barcodeToLine, cardFormat.barcodeColumn, cardFormat.barcodeLength);
    text[n] = '\0';
    // The record's place does not move when a decoded text is shorter than the field.
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(std::strlen(text.data())),
              text.begin() + static_cast<std::ptrdiff_t>(n), '.');

    // A failed fetch merges as an empty record (cardData may still hold an earlier card, or
    // the bytes of a cut one), and its code stays pending as it would without a barcode.
    const bool fetched = received > 0;
    const std::size_t recordBytes = fetched ? static_cast<std::size_t>(received) : 0;
    if (!fetched && fetchPending) error.SetCode(fetchCode);

    std::size_t at = 0;
    const char* record = cardData.data();
    std::size_t rest = recordBytes;
    if (cardFormat.barcodeAfterFirst && rest > 0) {
        buffer[at++] = record[0];
        ++record;
        --rest;
    }
    std::memcpy(buffer + at, text.data(), n);
    at += n;
    std::memcpy(buffer + at, record, rest);
    buffer[at + rest] = '\0';
    return fetched ? static_cast<int>(n + recordBytes) : 0;
}

}  // namespace kesvar
