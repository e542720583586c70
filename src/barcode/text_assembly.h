// Text assembly for Interleaved 2 of 5 and Code 39: the symbols of the patterns between the
// start and the stop pattern.
#pragma once

#include "barcode/pattern_tables.h"
#include "barcode/wave.h"

namespace kesvar {

// Makes text the symbols of patterns[1 .. size-2] looked up in patternSymbols, a pattern
// without an entry adding nothing; returns its length. Never writes past the work text.
int AssembleText(const PatternSymbols& patternSymbols, const PatternList& patterns, WorkText& text);

}  // namespace kesvar
