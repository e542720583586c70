// A second barcode reader for hard scans: it works on the raw samples, finds the edges of the
// bars and spaces to a fraction of a sample, classifies the widths against the symbol's own
// measures and returns a text only when every check of the symbology holds.
#pragma once

#include <optional>
#include <string>

#include "barcode/wave.h"

namespace kesvar {

// Reads the barcode of the type (1 Code 128 code set C, 2 Interleaved 2 of 5, 3 Code 39) and
// length from the samples as acquired, trying several edge settings and both directions; every
// reading that validates must give the same text, else there is none.
// - Type 1: the texts of the pairCount + 1 data characters (pairCount = length / 2) and of the
//   check character, joined: "00" to "99", "CODEB", "CODEA", "FNC1" (a Start C symbol only).
// - Types 2 and 3: the length data characters; Code 39's hyphen reads as "_".
// Nothing for any other type, a length outside 0 to 123 (type 1), 2 to 127 and even (type 2:
// an odd length never reads, nor does a symbol without digits) or 0 to 127 (type 3), a scan
// noisier than a fifteenth of its contrast, or a barcode that does not validate.
std::optional<std::string> ReadRobust(const RawWave& raw, int type, int length);

// What ReadRobust finds, and the text on which the readings agree even when a single edge
// setting gave it, or on a scan too noisy for ReadRobust: too little alone, but a confirmation
// of what another reader read.
struct RobustReading {
    std::optional<std::string> text;  // what ReadRobust returns
    std::optional<std::string> unanimous;
    // Where the likelihood stage read the text: its margin, in nats, over the best different
    // valid text (for a trace; the reader asked at least 15, 30 without a check character).
    std::optional<double> margin;
};

RobustReading ReadRobustScan(const RawWave& raw, int type, int length);

// The Code 128 text (in ReadRobust's form) on which all readings agree when the elements may
// lie further from their patterns (kCode128Loose in symbol_readers.h), start, stop and check
// character verified as ever: not a reading to hand on alone, but a confirmation of another
// reader's Code 128 text, whose single readings the robust reader already takes.
std::optional<std::string> ReadCode128Loosely(const RawWave& raw, int length);

}  // namespace kesvar
