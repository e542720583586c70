// The recognition as the library runs it on one waveform, in either reader mode, for the
// comparisons of the readers: the text the record receives when a reading was accepted.
#pragma once

#include <optional>
#include <string>

#include "barcode/recognition.h"
#include "barcode/wave.h"

namespace kesvar::test {

// Types 2 and 3: the text of `length` characters. Type 1: the length characters after the
// first four of the joined symbol texts (fewer when the texts end earlier). Nothing where the
// recognition fails (dots).
std::optional<std::string> ReadRecognition(const RawWave& raw, int type, int length,
                                           BarcodeReaderMode mode);

// The reader's own chain: ReadRecognition in spec mode.
inline std::optional<std::string> ReadSpecChain(const RawWave& raw, int type, int length) {
    return ReadRecognition(raw, type, length, BarcodeReaderMode::Spec);
}

}  // namespace kesvar::test
