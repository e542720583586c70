// The smoothing's chains two (SSE2) or four (AVX2) to a vector. Each lane performs
// ((3 x[i] + left) + x[i + 1]) / 5 in double, the scalar order; a lane's samples are gathered
// from its chain's place in the wave and its values stored back to the chain's row.
#include "barcode/smoothing_kernels.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

namespace {

double Smoothed(double left, double sample, double right) {
    return (3.0 * sample + left + right) / 5.0;
}

void PlainChains(const double* x, const std::size_t* start, std::size_t chains, std::size_t steps,
                 double* left, double* values, std::size_t stride) {
    for (std::size_t t = 0; t < steps; ++t) {
        for (std::size_t c = 0; c < chains; ++c) {
            const std::size_t i = start[c] + t;
            left[c] = Smoothed(left[c], x[i], x[i + 1]);
            values[c * stride + t] = left[c];
        }
    }
}

#if defined(__SSE2__)

// kGroups vectors of two chains each.
template <std::size_t kGroups>
void Sse2Chains(const double* x, const std::size_t* start, std::size_t steps, double* left,
                double* values, std::size_t stride) {
    const __m128d three = _mm_set1_pd(3.0);
    const __m128d five = _mm_set1_pd(5.0);
    const double* at[2 * kGroups];
    double* row[2 * kGroups];
    __m128d value[kGroups];
    __m128d sample[kGroups];
    for (std::size_t c = 0; c < 2 * kGroups; ++c) {
        at[c] = x + start[c];
        row[c] = values + c * stride;
    }
    for (std::size_t g = 0; g < kGroups; ++g) {
        value[g] = _mm_loadu_pd(left + 2 * g);
        sample[g] = _mm_set_pd(at[2 * g + 1][0], at[2 * g][0]);
    }
    for (std::size_t t = 0; t < steps; ++t) {
        for (std::size_t g = 0; g < kGroups; ++g) {
            const __m128d right = _mm_set_pd(at[2 * g + 1][t + 1], at[2 * g][t + 1]);
            value[g] = _mm_div_pd(
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(three, sample[g]), value[g]), right), five);
            sample[g] = right;
            _mm_storel_pd(row[2 * g] + t, value[g]);
            _mm_storeh_pd(row[2 * g + 1] + t, value[g]);
        }
    }
    for (std::size_t g = 0; g < kGroups; ++g) _mm_storeu_pd(left + 2 * g, value[g]);
}

#if !defined(_WIN32)

// kGroups vectors of four chains each.
template <std::size_t kGroups>
__attribute__((target("avx2"))) void Avx2Chains(const double* x, const std::size_t* start,
                                                std::size_t steps, double* left, double* values,
                                                std::size_t stride) {
    const __m256d three = _mm256_set1_pd(3.0);
    const __m256d five = _mm256_set1_pd(5.0);
    const double* at[4 * kGroups];
    double* row[4 * kGroups];
    __m256d value[kGroups];
    __m256d sample[kGroups];
    for (std::size_t c = 0; c < 4 * kGroups; ++c) {
        at[c] = x + start[c];
        row[c] = values + c * stride;
    }
    for (std::size_t g = 0; g < kGroups; ++g) {
        const std::size_t c = 4 * g;
        value[g] = _mm256_loadu_pd(left + c);
        sample[g] = _mm256_set_pd(at[c + 3][0], at[c + 2][0], at[c + 1][0], at[c][0]);
    }
    for (std::size_t t = 0; t < steps; ++t) {
        for (std::size_t g = 0; g < kGroups; ++g) {
            const std::size_t c = 4 * g;
            const __m256d right = _mm256_set_pd(at[c + 3][t + 1], at[c + 2][t + 1],
                                                at[c + 1][t + 1], at[c][t + 1]);
            value[g] = _mm256_div_pd(
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(three, sample[g]), value[g]), right),
                five);
            sample[g] = right;
            const __m128d low = _mm256_castpd256_pd128(value[g]);
            const __m128d high = _mm256_extractf128_pd(value[g], 1);
            _mm_storel_pd(row[c] + t, low);
            _mm_storeh_pd(row[c + 1] + t, low);
            _mm_storel_pd(row[c + 2] + t, high);
            _mm_storeh_pd(row[c + 3] + t, high);
        }
    }
    for (std::size_t g = 0; g < kGroups; ++g) _mm256_storeu_pd(left + 4 * g, value[g]);
}

#endif
#endif

}  // namespace

void SmoothChains(VectorPath path, const double* x, const std::size_t* start, std::size_t chains,
                  std::size_t steps, double* left, double* values, std::size_t stride) {
    const bool eight = chains == kMaxSmoothingChains;
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) {
        if (eight) {
            Avx2Chains<2>(x, start, steps, left, values, stride);
        } else {
            Avx2Chains<1>(x, start, steps, left, values, stride);
        }
        return;
    }
#endif
    if (path == VectorPath::Sse2) {
        if (eight) {
            Sse2Chains<4>(x, start, steps, left, values, stride);
        } else {
            Sse2Chains<2>(x, start, steps, left, values, stride);
        }
        return;
    }
#endif
    (void)path;
    (void)eight;
    PlainChains(x, start, chains, steps, left, values, stride);
}

}  // namespace kesvar
