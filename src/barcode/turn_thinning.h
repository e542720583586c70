// Thinning a turning-point list to one entry per bar and space, as Code 39 and Interleaved
// 2 of 5 do it: passes that drop the entries of small swing under a threshold raised pass by
// pass, then the drop of the list's two end entries.
#pragma once

#include <cstdint>

#include "barcode/wave.h"

namespace kesvar {

// While turns holds more than limit entries: one pass with the threshold MinSwing(wave, turns,
// floor), the floor 3 for the first pass and one more for every further pass. Then removes the
// first and the last entry. The limit is compared as an unsigned count: a negative limit is
// one that no list exceeds, so only the end entries go.
void ThinTurns(const FineWave& wave, TurnList& turns, std::int64_t limit);

}  // namespace kesvar
