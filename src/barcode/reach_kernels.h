// The walk from a sample to the first one that lies further than a threshold from a level,
// several samples compared at once.
#pragma once

#include <cstddef>

#include "barcode/vector_path.h"

namespace kesvar {

// Which samples end a walk: those with |w[x] - level| > threshold (a NaN ends none), or those
// for which |w[x] - level| <= threshold does not hold (a NaN ends it).
enum class WalkEnd { Beyond, NotWithin };

// w is a fine wave's floats; the distance is formed from the widened value, in double.

// The first x in first .. last - 1, in increasing order, that ends the walk; last when there
// is none.
std::size_t WalkForward(VectorPath path, WalkEnd end, const float* w, std::size_t first,
                        std::size_t last, double level, double threshold);

// The first x in last - 1 down to first, in decreasing order, that ends the walk; last when
// there is none (first <= last).
std::size_t WalkBackward(VectorPath path, WalkEnd end, const float* w, std::size_t first,
                         std::size_t last, double level, double threshold);

}  // namespace kesvar
