#include "barcode/recognition.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "barcode/code128/code128_reader.h"
#include "barcode/code39/code39_reader.h"
#include "barcode/conditioning.h"
#include "barcode/i2of5/i2of5_reader.h"
#include "barcode/robust/robust_reader.h"
#include "barcode/text_assembly.h"
#include "barcode/turning_points.h"

namespace kesvar {

namespace {

void FillDots(WorkText& text) {
    std::fill(text.begin(), text.end() - 1, '.');
    text.back() = '\0';
}

// Ends the work text at position `at`, when the work text has that position.
void CutAt(WorkText& text, std::size_t at) {
    if (at < text.size()) text[at] = '\0';
}

std::string Dots(int length) { return std::string(static_cast<std::size_t>(length), '.'); }

// Trims the smoothed samples; the number of samples trimmed from the front.
std::size_t Trim(RawWave& smoothed) {
    const std::size_t leadIn = FlatLeadIn(smoothed);
    TrimFlatEnds(smoothed);
    return leadIn;
}

// Smooths, then trims the samples as acquired, once per recognition; the number of samples
// trimmed from the front.
std::size_t SmoothAndTrim(RawWave& raw) {
    SmoothWave(raw);
    return Trim(raw);
}

// The conditioned waveform and its turning points, for one reading attempt.
void Condition(const RawWave& raw, FineWave& fine, TurnList& turns) {
    if (raw.size() < 2) {  // nothing to interpolate: every reader rejects the empty lists
        fine.clear();
        turns.clear();
        return;
    }
    InterpolateWave(raw, fine, kInterpolationFactor);
    FindTurnPoints(fine, turns);
}

// The samples, conditioned waveform, turning points and patterns of the reading attempts,
// kept per thread from one recognition to the next: a decode then neither allocates them anew
// nor writes to fresh memory.
struct WaveBuffers {
    RawWave samples;
    FineWave fine;
    TurnList turns;
    PatternList patterns;
};

WaveBuffers& ThreadWaveBuffers() {
    static thread_local WaveBuffers buffers;
    return buffers;
}

template <typename List>
void GiveBack(List& borrowed, List& kept) {
    if (borrowed.capacity() > kept.capacity()) borrowed.swap(kept);
}

// The thread's buffers, borrowed for one recognition (one made while another holds them, from
// a callback, starts with empty ones).
struct BorrowedBuffers : WaveBuffers {
    BorrowedBuffers() {
        WaveBuffers& kept = ThreadWaveBuffers();
        samples.swap(kept.samples);
        fine.swap(kept.fine);
        turns.swap(kept.turns);
        patterns.swap(kept.patterns);
    }
    ~BorrowedBuffers() {
        WaveBuffers& kept = ThreadWaveBuffers();
        GiveBack(samples, kept.samples);
        GiveBack(fine, kept.fine);
        GiveBack(turns, kept.turns);
        GiveBack(patterns, kept.patterns);
    }
    BorrowedBuffers(const BorrowedBuffers&) = delete;
    BorrowedBuffers& operator=(const BorrowedBuffers&) = delete;
};

// One reading attempt on the samples: their fine wave and turning points, and the patterns read.
struct Attempt {
    FineWave& fine;
    TurnList& turns;
    PatternList& patterns;

    Attempt(const RawWave& raw, WaveBuffers& buffers)
        : fine(buffers.fine), turns(buffers.turns), patterns(buffers.patterns) {
        Redo(raw);
    }

    // The attempt on the samples anew, its patterns cleared.
    void Redo(const RawWave& raw) {
        patterns.clear();
        Condition(raw, fine, turns);
    }
};

// In robust mode, whether the samples bear out a reading of the chain; empty in spec mode,
// where every reading stands.
using Confirmation = std::function<bool(std::string_view text)>;

bool Confirmed(const Confirmation& confirm, std::string_view text) {
    return !confirm || confirm(text);
}

// Types 2 and 3: the text counts only when a reading was accepted and it has exactly the
// expected number of characters (and, in robust mode, the samples bear it out).
RecognitionOutcome CheckedText(bool accepted, const PatternSymbols& patternSymbols,
                               const PatternList& patterns, int count, int length,
                               const Confirmation& confirm) {
    RecognitionOutcome outcome;
    if (accepted) {
        WorkText text;
        FillDots(text);
        // The whole assembled text is measured, before the cut at the field's length: an
        // Interleaved 2 of 5 field of odd length reads one digit more, which must fail.
        const int assembled = AssembleText(patternSymbols, patterns, text);
        CutAt(text, static_cast<std::size_t>(length));
        if (assembled == count && Confirmed(confirm, text.data())) {
            outcome.text = text.data();
            outcome.driverResult = static_cast<int>(outcome.text.size());
            outcome.decoded = true;
            return outcome;
        }
    }
    outcome.text = Dots(length);
    outcome.driverResult = -1;
    return outcome;
}

RecognitionOutcome RecognizeCode39(WaveBuffers& buffers, int count, int length,
                                   const PatternSymbols& patternSymbols,
                                   const Confirmation& confirm) {
    Attempt attempt(buffers.samples, buffers);
    ReduceTurnsCode39(attempt.fine, attempt.turns, count);
    const bool accepted = ReadCode39EitherWay(attempt.fine, attempt.turns, attempt.patterns, count);
    return CheckedText(accepted, patternSymbols, attempt.patterns, count, length, confirm);
}

RecognitionOutcome RecognizeI2of5(WaveBuffers& buffers, int count, int length,
                                  const PatternSymbols& patternSymbols,
                                  const Confirmation& confirm) {
    RawWave& raw = buffers.samples;
    Attempt attempt(raw, buffers);
    ReduceTurnsI2of5(attempt.fine, attempt.turns, count);
    bool accepted = ReadFramedI2of5(attempt.fine, attempt.turns, attempt.patterns, count);
    if (!accepted) {
        // Read backwards once: the reversed waveform is interpolated anew; smoothing and
        // trimming are not repeated.
        std::reverse(raw.begin(), raw.end());
        attempt.Redo(raw);
        ReduceTurnsI2of5(attempt.fine, attempt.turns, count);
        accepted = ReadFramedI2of5(attempt.fine, attempt.turns, attempt.patterns, count);
    }
    return CheckedText(accepted, patternSymbols, attempt.patterns, count, length, confirm);
}

RecognitionOutcome RecognizeCode128(WaveBuffers& buffers, int pairCount, int length,
                                    const PatternSymbols& patternSymbols,
                                    const std::function<void(bool)>& successFlag,
                                    const Confirmation& confirm) {
    RecognitionOutcome outcome;
    outcome.error.clearPending = true;
    Attempt attempt(buffers.samples, buffers);
    ReduceTurnsCode128(attempt.fine, attempt.turns, pairCount);

    const Code128Readings readings = ReadCode128EitherWay(attempt.turns, attempt.patterns,
                                                          patternSymbols, pairCount, successFlag);
    if (readings.noStart) outcome.error.transmissionError = true;
    const bool read = readings.read;
    WorkText text;
    if (read) {
        FillDots(text);
        AssembleCode128Text(patternSymbols, attempt.patterns, text);
    }
    if (!read || !Confirmed(confirm, text.data())) {
        outcome.error.transmissionError = true;
        outcome.text = Dots(length);
        return outcome;
    }
    outcome.text = Code128FieldText(text.data(), length);
    outcome.decoded = true;
    return outcome;
}

// What the robust reader's validated text gives: the same text, result and error effect as a
// reading of the reader's own chain that found it.
RecognitionOutcome RobustOutcome(const std::string& read, int type, int length) {
    RecognitionOutcome outcome;
    outcome.decoded = true;
    if (CountsCharacters(type)) {
        outcome.text = read;
        outcome.driverResult = static_cast<int>(read.size());
        return outcome;
    }
    outcome.error.clearPending = true;
    outcome.text = Code128FieldText(read, length);
    return outcome;
}

}  // namespace

std::string Code128FieldText(std::string_view joined, int length) {
    const std::size_t held = std::min(joined.size(), kWorkTextSize - 1);
    const std::size_t end = std::min(held, static_cast<std::size_t>(length) + kCode128Skipped);
    if (end <= kCode128Skipped) return {};
    return std::string(joined.substr(kCode128Skipped, end - kCode128Skipped));
}

const char* SuccessFlagLine(bool read) { return read ? "successFlag: 1" : "successFlag: 0"; }

ConditionedWave ConditionWave(RawWave raw) {
    ConditionedWave conditioned;
    conditioned.leadIn = SmoothAndTrim(raw);
    Condition(raw, conditioned.fine, conditioned.turns);
    return conditioned;
}

std::optional<BarcodeReaderMode> BarcodeReaderModeFromText(const char* text) {
    if (text == nullptr || *text == '\0' || std::strcmp(text, "spec") == 0) {
        return BarcodeReaderMode::Spec;
    }
    if (std::strcmp(text, "robust") == 0) return BarcodeReaderMode::Robust;
    return std::nullopt;
}

int SymbolCount(int type, int length) { return CountsCharacters(type) ? length : length / 2; }

PatternSymbols ReadersPatterns(int type, bool code128Seen) {
    if (type != kCode128 && !CountsCharacters(type) && code128Seen) {
        return PatternSymbolsOf(kCode128);
    }
    return PatternSymbolsOf(type);
}

RecognitionOutcome RecognizeWave(const RawWave& raw, int type, int length,
                                 const PatternSymbols& patternSymbols,
                                 const std::function<void(bool)>& successFlag,
                                 BarcodeReaderMode mode) {
    length = std::max(length, 0);
    Confirmation confirm;
    if (mode == BarcodeReaderMode::Robust) {
        // The robust reader reads the three types; for every other type, which the chain reads
        // as Code 128, it confirms as Code 128.
        const bool readable = type == kCode128 || CountsCharacters(type);
        RobustReading robust = ReadRobustScan(raw, readable ? type : kCode128, length);
        if (robust.text && readable) {
            RecognitionOutcome outcome = RobustOutcome(*robust.text, type, length);
            outcome.modelMargin = robust.margin;
            return outcome;
        }
        // The chain reads what the robust reader could not validate alone; its reading stands
        // only where the robust reader's readings, if only from one edge setting, give the
        // record the same text. A Code 128 text, which one reading would have validated, may
        // be borne out by readings of looser widths.
        confirm = [once = std::move(robust.unanimous), &acquired = raw, type,
                   length](std::string_view text) {
            if (CountsCharacters(type)) return once && *once == text;
            if (once) return Code128FieldText(*once, length) == Code128FieldText(text, length);
            const std::optional<std::string> loose = ReadCode128Loosely(acquired, length);
            return loose && Code128FieldText(*loose, length) == Code128FieldText(text, length);
        };
    }
    const int count = SymbolCount(type, length);
    BorrowedBuffers buffers;
    SmoothWave(raw, buffers.samples);
    Trim(buffers.samples);
    switch (type) {
        case kCode39:
            return RecognizeCode39(buffers, count, length, patternSymbols, confirm);
        case kInterleaved2of5:
            return RecognizeI2of5(buffers, count, length, patternSymbols, confirm);
        default:
            return RecognizeCode128(buffers, count, length, patternSymbols, successFlag, confirm);
    }
}

}  // namespace kesvar
