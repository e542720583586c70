// Interleaved 2 of 5: thinning the turning points to one per element, measuring the elements
// and building the start, digit and stop patterns.
#pragma once

#include "barcode/wave.h"

namespace kesvar {

// Removes turning points of small swing until at most 5 x n + 9 remain (n: count rounded up
// to even), then drops the two end entries.
void ReduceTurnsI2of5(const FineWave& wave, TurnList& turns, int count);

// true when the list has 5 x n + 7 entries and the patterns start with "0000" and end
// with "100".
bool ReadI2of5(const FineWave& wave, const TurnList& turns, PatternList& patterns, int count);

// ReadI2of5 on an empty patterns list, with the start and the stop measured first: the same
// outcome and, when it is true, the same patterns. The digits are measured only between a
// start and a stop; on false patterns are left as they were.
bool ReadFramedI2of5(const FineWave& wave, const TurnList& turns, PatternList& patterns, int count);

// Appends the start, digit and stop patterns; returns the number of texts in patterns.
int MeasureI2of5(const FineWave& wave, const TurnList& turns, PatternList& patterns);

}  // namespace kesvar
