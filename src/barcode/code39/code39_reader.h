// Code 39: thinning the turning points to one per element, and reading nine-element
// characters (three wide) framed by "*" in either direction.
#pragma once

#include <array>

#include "barcode/wave.h"

namespace kesvar {

// Removes turning points of small swing, raising the threshold pass by pass, until at most
// 10 x count + 21 remain, then drops the two end entries.
void ReduceTurnsCode39(const FineWave& wave, TurnList& turns, int count);

// Fills patterns with one text per character (start and stop included); true when the list
// had 10 x count + 19 entries and the first and last texts are the pattern of "*".
bool ReadCode39(const FineWave& wave, const TurnList& turns, PatternList& patterns, int count,
                bool forward);

// ReadCode39 forward, else backward, as one reading: the same outcome and, when it is true,
// the same patterns. The two end characters are measured first and the others only when they
// frame a reading either way; on false patterns are left as they were.
bool ReadCode39EitherWay(const FineWave& wave, const TurnList& turns, PatternList& patterns,
                         int count);

// Measures the nine elements at the positions in the waveform and appends their pattern.
void MeasureCode39Char(const FineWave& wave, const std::array<int, 9>& positions,
                       PatternList& patterns, bool forward);

}  // namespace kesvar
