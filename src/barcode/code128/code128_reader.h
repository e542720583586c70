// Code 128 (code set C): element centres from the turning points, the reading of a symbol
// from the centre distances with the ordered candidate search, and the result text.
#pragma once

#include <cstdint>
#include <functional>

#include "barcode/pattern_tables.h"
#include "barcode/wave.h"

namespace kesvar {

// The elements of a symbol of pairCount digit pairs: start, pairCount + 1 data characters,
// check and stop are pairCount + 4 characters of six elements, and the stop has one more.
constexpr std::int64_t Code128ElementCount(int pairCount) {
    return 6 * (static_cast<std::int64_t>(pairCount) + 4) + 1;
}

// Merges each flat top or bottom into one centre and trims the list at its ends to
// Code128ElementCount(pairCount) entries.
void ReduceTurnsCode128(const FineWave& wave, TurnList& turns, int pairCount);

// How one reading attempt ended; only Read is a success. NoStart is the case the reader
// state records as code "10".
enum class Code128Outcome { TooFewCentres, NoStart, NoStop, NoData, NoCheck, Read };

// Reads a Start C symbol forward or in reverse. On Read, patterns holds the data patterns and
// the check pattern. successFlag is told the result of every attempt that had enough
// centres (the library writes it as the "successFlag: " line).
Code128Outcome ReadCode128(const TurnList& turns, PatternList& patterns,
                           const PatternSymbols& patternSymbols, int pairCount, bool reverse,
                           const std::function<void(bool)>& successFlag);

// What ReadCode128EitherWay's attempts gave: whether one read, and whether one ended in
// NoStart.
struct Code128Readings {
    bool read = false;
    bool noStart = false;
};

// ReadCode128 forward, then, unless it read, in reverse, patterns cleared before each: the
// same outcomes, successFlag calls and, on a reading, patterns. The start and the stop
// character are tested first; the table of pair widths is worked out at most once, for the
// first reading that they admit.
Code128Readings ReadCode128EitherWay(const TurnList& turns, PatternList& patterns,
                                     const PatternSymbols& patternSymbols, int pairCount,
                                     const std::function<void(bool)>& successFlag);

// The Code 128 value of a symbol text: leading digits, "CODEB" 100, "CODEA" 101, "FNC1" 102,
// "STARTA" 103, "STARTB" 104, "STARTC" 105; -1 for nullptr and every other text.
int Code128SymbolValue(const char* symbolText);

// The symbol texts of patterns joined in order, never past the work text.
void AssembleCode128Text(const PatternSymbols& patternSymbols, const PatternList& patterns,
                         WorkText& text);

}  // namespace kesvar
