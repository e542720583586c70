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

std::string OmrInfo::RecognizeBarcode() {
    const int type = cardFormat.barcodeType;
    // A type-1 recognition makes Code 128's patterns known, whether or not samples follow.
    if (type == kCode128) code128Seen = true;
    const PatternSymbols patternSymbols = ReadersPatterns(type, code128Seen);
    RawWave raw;
    if (AcquireWave(raw) <= 0) {
        if (trace::On()) trace::BarcodeDecoded(type, {}, false);  // no samples to read
        return {};
    }

    RecognitionOutcome outcome = RecognizeWave(std::move(raw), type, cardFormat.barcodeLength,
                                               patternSymbols, WriteSuccessFlag, readerMode);
    if (outcome.error.clearPending) error.MarkCollected();
    if (outcome.error.transmissionError) error.SetCode(OmrError::kTransmissionError);
    if (trace::On())
        trace::BarcodeDecoded(type, outcome.text, outcome.decoded, outcome.modelMargin);
    return std::move(outcome.text);
}

int OmrInfo::MergeBarcode(char* buffer, int received) {
    // A negative length from the card format merges as no barcode text at all.
    const std::size_t n = static_cast<std::size_t>(std::max(cardFormat.barcodeLength, 0));
    const bool fetchPending = error.HasError();
    const std::string fetchCode(error.Code());
    // The record's place does not move when a decoded text is shorter than the field: dots
    // fill it, and the whole field where the reader sent no samples.
    std::string text = RecognizeBarcode();
    text.resize(n, '.');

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
