// The threshold walks with SSE2 (two samples a comparison) or AVX2 (four): |w[x] - level| is
// the same subtraction with the sign bit cleared, and a comparison that does not hold for a
// value that does not compare (NaN) stops no walk, as in the scalar code.
#include "barcode/reach_kernels.h"

#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

namespace {

bool Beyond(double value, double level, double threshold) {
    return std::fabs(value - level) > threshold;
}

std::size_t PlainAfter(const double* w, std::size_t first, std::size_t last, double level,
                       double threshold) {
    for (std::size_t x = first; x < last; ++x) {
        if (Beyond(w[x], level, threshold)) return x;
    }
    return last;
}

std::size_t PlainBefore(const double* w, std::size_t first, std::size_t last, double level,
                        double threshold) {
    for (std::size_t x = last; x > first; --x) {
        if (Beyond(w[x - 1], level, threshold)) return x - 1;
    }
    return last;
}

#if defined(__SSE2__)

// Bit m set where |w[at + m] - level| > threshold, m = 0, 1.
unsigned Sse2Beyond(const double* w, std::size_t at, __m128d level, __m128d threshold) {
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_sub_pd(_mm_loadu_pd(w + at), level));
    return static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(magnitude, threshold)));
}

std::size_t Sse2After(const double* w, std::size_t first, std::size_t last, double level,
                      double threshold) {
    const __m128d l = _mm_set1_pd(level);
    const __m128d t = _mm_set1_pd(threshold);
    std::size_t x = first;
    for (; x + 2 <= last; x += 2) {
        const unsigned mask = Sse2Beyond(w, x, l, t);
        if (mask != 0) return x + static_cast<std::size_t>(std::countr_zero(mask));
    }
    return x < last && Beyond(w[x], level, threshold) ? x : last;
}

std::size_t Sse2Before(const double* w, std::size_t first, std::size_t last, double level,
                       double threshold) {
    const __m128d l = _mm_set1_pd(level);
    const __m128d t = _mm_set1_pd(threshold);
    std::size_t x = last;
    for (; x >= first + 2; x -= 2) {
        const unsigned mask = Sse2Beyond(w, x - 2, l, t);
        if (mask != 0) return x - 2 + static_cast<std::size_t>(std::bit_width(mask) - 1);
    }
    const std::size_t found = PlainBefore(w, first, x, level, threshold);
    return found == x ? last : found;
}

#if !defined(_WIN32)

__attribute__((target("avx2"))) unsigned Avx2Beyond(const double* w, std::size_t at,
                                                    __m256d level, __m256d threshold) {
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0),
                                               _mm256_sub_pd(_mm256_loadu_pd(w + at), level));
    return static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_cmp_pd(magnitude, threshold, _CMP_GT_OQ)));
}

__attribute__((target("avx2"))) std::size_t Avx2After(const double* w, std::size_t first,
                                                      std::size_t last, double level,
                                                      double threshold) {
    const __m256d l = _mm256_set1_pd(level);
    const __m256d t = _mm256_set1_pd(threshold);
    std::size_t x = first;
    for (; x + 4 <= last; x += 4) {
        const unsigned mask = Avx2Beyond(w, x, l, t);
        if (mask != 0) return x + static_cast<std::size_t>(std::countr_zero(mask));
    }
    return PlainAfter(w, x, last, level, threshold);
}

__attribute__((target("avx2"))) std::size_t Avx2Before(const double* w, std::size_t first,
                                                       std::size_t last, double level,
                                                       double threshold) {
    const __m256d l = _mm256_set1_pd(level);
    const __m256d t = _mm256_set1_pd(threshold);
    std::size_t x = last;
    for (; x >= first + 4; x -= 4) {
        const unsigned mask = Avx2Beyond(w, x - 4, l, t);
        if (mask != 0) return x - 4 + static_cast<std::size_t>(std::bit_width(mask) - 1);
    }
    const std::size_t found = PlainBefore(w, first, x, level, threshold);
    return found == x ? last : found;
}

#endif
#endif

}  // namespace

std::size_t FirstBeyondAfter(VectorPath path, const double* w, std::size_t first,
                             std::size_t last, double level, double threshold) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) return Avx2After(w, first, last, level, threshold);
#endif
    if (path == VectorPath::Sse2) return Sse2After(w, first, last, level, threshold);
#endif
    (void)path;
    return PlainAfter(w, first, last, level, threshold);
}

std::size_t FirstBeyondBefore(VectorPath path, const double* w, std::size_t first,
                              std::size_t last, double level, double threshold) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) return Avx2Before(w, first, last, level, threshold);
#endif
    if (path == VectorPath::Sse2) return Sse2Before(w, first, last, level, threshold);
#endif
    (void)path;
    return PlainBefore(w, first, last, level, threshold);
}

}  // namespace kesvar
