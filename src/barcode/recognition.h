// The recognition of one acquired barcode waveform: the chain of the card format's barcode
// type with its retry in the other reading direction, and the text and result the card
// record receives. The reader state fetches the waveform and applies the outcome to its
// error state; everything here works on arrays.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "barcode/pattern_tables.h"
#include "barcode/wave.h"

namespace kesvar {

// What the recognition asks of the error state, in this order.
struct ErrorEffect {
    // The Code 128 path starts by marking the pending code collected, then records code "10"
    // for no start character, or for no reading.
    bool clearPending = false;
    bool transmissionError = false;
};

struct RecognitionOutcome {
    // The recognition driver's result: types 2 and 3 the text's length, or -1 when nothing was
    // read; every other type 0 (the error effect tells).
    int driverResult = 0;
    std::string text;      // the barcode text: at most `length` characters, dots on failure
    bool decoded = false;  // a reading was accepted (the text is not the failure text)
    ErrorEffect error;
    // Robust mode, where the robust reader's likelihood stage read the text: by how much, in
    // nats, the text explains the samples better than the best different valid text.
    std::optional<double> modelMargin;
};

// Which reader decodes: the reader's own chain (the default), or the robust reader first and
// that chain only when the robust reader validates nothing, the chain's reading then kept only
// where one of the robust reader's readings gives the record the same text (else the type's
// failure: a robust mode misreads no more than the robust reader).
enum class BarcodeReaderMode { Spec, Robust };

// The mode a setting's text names: "robust", or "spec" for that, an empty or a missing text;
// nothing for any other text.
std::optional<BarcodeReaderMode> BarcodeReaderModeFromText(const char* text);

// The line that tells the result of a Code 128 reading attempt: "successFlag: 1" when it
// read the symbol, "successFlag: 0" when not.
const char* SuccessFlagLine(bool read);

// The recognition interpolates its waveforms ten-fold: kInterpolationFactor values a sample.
constexpr int kInterpolationFactor = 10;

// The waveform of a recognition's first reading attempt, as it is made from the samples as
// acquired: smoothed, trimmed (leadIn samples from the front), interpolated ten-fold (fine),
// and its turning points; fine and turns are empty when fewer than two samples are left.
struct ConditionedWave {
    std::size_t leadIn = 0;
    FineWave fine;
    TurnList turns;
};
ConditionedWave ConditionWave(RawWave raw);

// The number of symbols the readers look for: digit pairs for Code 128 (and any type other
// than 2 and 3), characters for Interleaved 2 of 5 and Code 39.
int SymbolCount(int type, int length);

// The barcode text of a Code 128 reading: of the joined symbol texts, as far as the work text
// holds them, the length characters after the first four (FNC1), fewer where they end earlier.
std::string Code128FieldText(std::string_view joined, int length);

// The patterns the readers of a type look symbols up in: the type's own. Every type but 2 and
// 3 reads as Code 128; a type other than 1, 2 and 3 finds Code 128's patterns only once the
// library has recognised a type-1 barcode since it was loaded (code128Seen), none before.
PatternSymbols ReadersPatterns(int type, bool code128Seen);

// Recognises a waveform of at least one sample, looking patterns up in patternSymbols
// (ReadersPatterns for the type). successFlag is told the result of every Code 128 reading
// attempt that had enough element centres. A negative length counts as 0. The robust mode
// gives the same texts, results and error effects for what it reads.
RecognitionOutcome RecognizeWave(const RawWave& raw, int type, int length,
                                 const PatternSymbols& patternSymbols,
                                 const std::function<void(bool)>& successFlag,
                                 BarcodeReaderMode mode = BarcodeReaderMode::Spec);

}  // namespace kesvar
