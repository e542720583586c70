// Waveform conditioning: three-point smoothing with feedback, trimming of the flat lead-in
// and lead-out, and ten-fold resampling with a uniform cubic B-spline in single precision.
#pragma once

#include <cstddef>

#include "barcode/wave.h"

namespace kesvar {

// x[i] = (3 x[i] + x[i-1] + x[i+1]) / 5 for i = 1 .. n-2 in increasing order, in place (the
// new x[i-1] feeds into x[i]). Two samples or fewer are left unchanged.
void SmoothWave(RawWave& wave);

// The same smoothing of samples into smoothed (another vector), which takes their size.
void SmoothWave(const RawWave& samples, RawWave& smoothed);

// Removes the flat lead-in and lead-out (samples within 5.0 of the end sample), keeping the
// last flat sample at each end.
void TrimFlatEnds(RawWave& wave);

// The number of samples that TrimFlatEnds removes from the front: those before the last one
// flat with the first (0 for an empty wave).
std::size_t FlatLeadIn(const RawWave& wave);

// Clears destination, then appends the B-spline's value at t = k / factor for k = 0 ..
// factor x (n - 1). Fewer than two samples, or a factor below 1, leave it empty.
void InterpolateWave(const RawWave& source, FineWave& destination, int factor);

// The value of the uniform cubic B-spline whose control points are the n ordinates y at the
// abscissae x, at t; in single precision (t, u, the weights and the running sum rounded to float).
void SplineValue(int n, const float* x, const float* y, float t, float& result);

// The neighbouring samples (lower, upper) whose interval holds t: the first i from 1 to
// n - 2 with t < x[i] gives (i - 1, i), else (n - 2, n - 1). (0, 0) for fewer than two.
void FindSegment(int n, const float* x, float t, int& lower, int& upper);

}  // namespace kesvar
