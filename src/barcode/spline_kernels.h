// The ten-fold B-spline on the segments between two inner samples, several values side by
// side: the same operations as the scalar spline on each value, in the same order, with the
// same roundings to float.
#pragma once

#include <cstddef>

#include "barcode/vector_path.h"

namespace kesvar {

// The steps of one segment (the recognition interpolates ten-fold).
constexpr int kSplineSteps = 10;

// The four B-spline weights of each step of a segment, each rounded to float, and whether
// every one of them is 0 or of a magnitude in [2^-20, 2^20] (the range where the AVX2 kernel
// may round its running sums by an addition): false until CheckWeightRange has looked at the
// weights, which is then done once, when a table is built, not on every call.
struct SegmentWeights {
    float b[4][kSplineSteps];
    bool inAdditionRange = false;
};

// Sets weights.inAdditionRange from the weights (a NaN is not in the range). To be called
// again whenever a weight changes.
void CheckWeightRange(SegmentWeights& weights);

// out[10 i + j] for the segments i = first .. last - 1 and steps j = 0 .. 9: the weighted sum
// of the control points y[i - 1] .. y[i + 2] with weights.b[..][j], formed in double and
// rounded to float after every term, starting from +0.0. The control points are floats,
// widened. Reads y[first - 1] .. y[last + 1] (first >= 1); path Sse2 or Avx2 (as the processor
// allows).
void SplineSegments(VectorPath path, const double* y, std::size_t first, std::size_t last,
                    const SegmentWeights& weights, float* out);

}  // namespace kesvar
