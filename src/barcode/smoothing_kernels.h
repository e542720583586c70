// The smoothing's chains side by side: several independent runs of the three-point smoothing
// with feedback, one per lane, each with the scalar smoothing's operations in its order; and
// the estimate of a smoothed value from the samples around it that each chain starts from.
#pragma once

#include <cstddef>

#include "barcode/vector_path.h"

namespace kesvar {

// The most chains SmoothChains runs at once; chains come in groups of kSmoothingChainGroup.
constexpr std::size_t kMaxSmoothingChains = 16;
constexpr std::size_t kSmoothingChainGroup = 4;

// For t = 0 .. steps - 1 and every chain c below chains (a multiple of kSmoothingChainGroup up
// to kMaxSmoothingChains): with i = start[c] + t, left[c] = (3 x[i] + left[c] + x[i + 1]) / 5,
// stored at out[i] (out may not be x). left holds each chain's value before its first step and
// after its last. Within a step the chains store in order, and a later step's stores follow.
void SmoothChains(VectorPath path, const double* x, double* out, const std::size_t* start,
                  std::size_t chains, std::size_t steps, double* left);

// How far before a sample EstimateSmoothed reads: samples at - kSmoothingEstimateReach to
// at + 1.
constexpr std::size_t kSmoothingEstimateReach = 22;

// For every chain c below chains: estimate[c], close to (within about 1e-12 of, for samples
// of 0 to 255) the value the serial smoothing gives at sample at[c], from the samples around
// it. Not the serial value bit for bit: a chain started from it has to meet the exact one.
void EstimateSmoothed(VectorPath path, const double* x, const std::size_t* at, std::size_t chains,
                      double* estimate);

}  // namespace kesvar
