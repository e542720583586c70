// Turning points: the positions where the conditioned waveform changes direction, and the
// smallest swing between neighbouring ones.
#pragma once

#include "barcode/wave.h"

namespace kesvar {

// Clears destination, then lists 0, every turning point (the end of a plateau at a peak or
// valley) and the last index of source.
void FindTurnPoints(const FineWave& source, TurnList& destination);

// The smallest |wave[T[i+1]] - wave[T[i]]| over neighbouring entries, at most 255.0 and never
// below floor.
double MinSwing(const FineWave& wave, const TurnList& turns, double floor);

}  // namespace kesvar
