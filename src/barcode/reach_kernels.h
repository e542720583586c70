// The walk from a sample to the first one that lies further than a threshold from a level,
// several samples compared at once.
#pragma once

#include <cstddef>

#include "barcode/vector_path.h"

namespace kesvar {

// The first x in first .. last - 1, in increasing order, with |w[x] - level| > threshold;
// last when there is none.
std::size_t FirstBeyondAfter(VectorPath path, const double* w, std::size_t first,
                             std::size_t last, double level, double threshold);

// The first x in last - 1 down to first, in decreasing order, with |w[x] - level| >
// threshold; last when there is none (first <= last).
std::size_t FirstBeyondBefore(VectorPath path, const double* w, std::size_t first,
                              std::size_t last, double level, double threshold);

}  // namespace kesvar
