// The widths of bars and spaces, measured in the conditioned waveform around their turning
// points, and the choice of the wide ones.
#pragma once

#include <span>
#include <string>

#include "barcode/wave.h"

namespace kesvar {

// The number of one-sample steps from position in direction step (+1 or -1) up to the first
// sample whose value differs from the value at position by more than 0.3 x the swing between
// position and neighbour (a difference equal to it does not stop). A walk that meets no such
// sample stops on the waveform's first or last sample: the reach is then the distance to it,
// 0 at that sample itself. 0 also when position or neighbour lies outside the waveform.
int ElementReach(const FineWave& wave, int position, int neighbour, int step);

// The width of every element at positions, in waveform samples: an inner element reaches
// towards both neighbours (left + right reach); the first element only to the right (twice
// its reach), the last only to the left (twice its reach, plus 2). widths has one entry per
// position; fewer than two positions give widths of 0.
void MeasureElementWidths(const FineWave& wave, std::span<const int> positions,
                          std::span<int> widths);

// A text of one '0' per width with '1' at the count widest; the widest is chosen first, then
// the widest of the others, and so on, the later of equal widths winning each time.
std::string MarkWidest(std::span<const int> widths, int count);

}  // namespace kesvar
