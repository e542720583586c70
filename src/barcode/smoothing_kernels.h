// The smoothing's chains side by side: several independent runs of the three-point smoothing
// with feedback, one per lane, each with the scalar smoothing's operations in its order.
#pragma once

#include <cstddef>

#include "barcode/vector_path.h"

namespace kesvar {

// The most chains SmoothChains runs at once.
constexpr std::size_t kMaxSmoothingChains = 8;

// For t = 0 .. steps - 1 and every chain c below chains (4 or 8): with i = start[c] + t,
// left[c] = (3 x[i] + left[c] + x[i + 1]) / 5, stored at values[c * stride + t]. left holds
// each chain's value before its first step and after its last.
void SmoothChains(VectorPath path, const double* x, const std::size_t* start, std::size_t chains,
                  std::size_t steps, double* left, double* values, std::size_t stride);

}  // namespace kesvar
