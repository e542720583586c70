// The direction changes of a waveform, several neighbours compared at once.
#pragma once

#include <cstddef>

#include "barcode/vector_path.h"
#include "barcode/wave.h"

namespace kesvar {

// For j = first .. size - 1 in increasing order: appends j - 1 to turns where x[j - 1] < x[j]
// while falling, or x[j - 1] > x[j] while rising, and turns the direction; equal neighbours
// (and those that do not compare) change nothing. rising holds the direction before first
// and after the last. Needs first >= 1. The values are a fine wave's floats (which compare
// as their widened doubles do).
void AppendDirectionChanges(VectorPath path, const float* x, std::size_t first, std::size_t size,
                            bool& rising, TurnList& turns);

}  // namespace kesvar
