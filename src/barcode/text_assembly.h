// Text assembly for Interleaved 2 of 5 and Code 39: the symbols of the patterns between the
// start and the stop pattern.
#pragma once

#include <span>
#include <string>

#include "barcode/pattern_tables.h"
#include "barcode/wave.h"

namespace kesvar {

// Makes text the symbols of the patterns joined in order, each looked up in patternSymbols, a
// pattern without an entry adding nothing; returns its length. A text longer than the work
// text keeps its first 127 characters.
int JoinSymbols(const PatternSymbols& patternSymbols, std::span<const std::string> patterns,
                WorkText& text);

// Interleaved 2 of 5 and Code 39: the symbols of patterns[1 .. size-2] (the start and stop
// patterns are never looked up), joined.
int AssembleText(const PatternSymbols& patternSymbols, const PatternList& patterns,
                 WorkText& text);

}  // namespace kesvar
