// The walks from a sample to the first one that lies further than a threshold from a level,
// or to where the samples cross a level, several samples compared at once.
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

// The first j in first .. last - 1, in increasing order, where w[j] >= level and w[j + 1] >=
// level differ (the samples cross the level between j and j + 1); last when there is none.
// Reads w[first] .. w[last].
std::size_t FirstCrossing(VectorPath path, const double* w, std::size_t first, std::size_t last,
                          double level);

// The same j found from last - 1 down to first; last when there is none.
std::size_t LastCrossing(VectorPath path, const double* w, std::size_t first, std::size_t last,
                         double level);

}  // namespace kesvar
