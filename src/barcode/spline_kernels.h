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
// every one of them is 0 or of a magnitude in [2^-20, 2^20] (the weights' range where the AVX2
// kernel may round its running sums by splitting off their leading bits instead of converting
// them to float and back): false until CheckWeightRange has looked at the weights, which is
// then done once, when a table is built, not on every call.
struct SegmentWeights {
    float b[4][kSplineSteps];
    bool inSplitRange = false;
};

// Sets weights.inSplitRange from the weights (a NaN is not in the range). To be called
// again whenever a weight changes.
void CheckWeightRange(SegmentWeights& weights);

// A segment's weights widened to double, as the kernels load them (made once for a table).
struct WideSegmentWeights {
    double b[4][kSplineSteps];
};
WideSegmentWeights Widened(const SegmentWeights& weights);

// points[i] = samples[i] rounded to float (and widened), i = 0 .. count - 1. On the AVX2 path
// returns whether every point is 0 or of a magnitude in [2^-60, 2^60] (the points' range of
// the AVX2 kernel's split; a NaN is not in it), as PointsInSplitRange would tell; the other
// paths, which do not round by the split, return false.
bool NarrowToPoints(VectorPath path, const double* samples, std::size_t count, double* points);

// Whether y[first] .. y[last - 1] all lie in the points' range of the split, one at a time.
bool PointsInSplitRange(const double* y, std::size_t first, std::size_t last);

// out[10 i + j] for the segments i = first .. last - 1 and steps j = 0 .. 9: the weighted sum
// of the control points y[i - 1] .. y[i + 2] with weights.b[..][j], formed in double and
// rounded to float after every term, starting from +0.0. The control points are floats,
// widened. Reads y[first - 1] .. y[last + 1] (first >= 1); path Sse2 or Avx2 (as the processor
// allows). pointsInRange: that y[first - 1] .. y[last + 1] all lie in the points' range of the
// split (as NarrowToPoints or PointsInSplitRange tell; false is always safe). wide is
// Widened(weights), made once for a table.
void SplineSegments(VectorPath path, const double* y, std::size_t first, std::size_t last,
                    const SegmentWeights& weights, const WideSegmentWeights& wide,
                    bool pointsInRange, float* out);

// The ten values of one segment with the scalar sums' roundings for control points that need
// not be floats (an extrapolated end point): out[j], j = 0 .. 9, the sum of
// weights.b[m][j] x points[m], m = 0 .. 3, each product formed in double, the sum rounded to
// float after every term, starting from +0.0. SSE2, two values a vector, on every x86 build;
// the scalar sums elsewhere.
void SplineEndSegment(const double* points, const WideSegmentWeights& weights, float* out);

}  // namespace kesvar
