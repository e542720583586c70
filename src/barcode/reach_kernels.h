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

// Both walks from sample at (first <= at < last), with the same level and threshold: below
// as WalkBackward gives it over first .. at - 1 (at when none ends it), above as WalkForward
// gives it over at + 1 .. last - 1 (last when none ends it). One call for the two.
struct WalkEnds {
    std::size_t below;
    std::size_t above;
};
WalkEnds WalkBothWays(VectorPath path, WalkEnd end, const float* w, std::size_t first,
                      std::size_t at, std::size_t last, double level, double threshold);

// The widths of the m >= 2 elements at positions in a wave of size samples, every walk on
// the path given (chosen once for the list). The swing between neighbouring positions p and q
// has the threshold fraction x |w[p] - w[q]|; p reaches to the right up to the first sample
// beyond it from w[p] (or to the wave's last sample), q to the left up to the first beyond it
// from w[q] (or to sample 0), both reaches 0 when p or q lies outside the wave. An inner
// element's width is its left plus its right reach, the first's twice its right reach, the
// last's twice its left reach plus 2.
void SwingWidths(VectorPath path, const float* w, std::size_t size, const int* positions,
                 std::size_t m, double fraction, int* widths);

}  // namespace kesvar
