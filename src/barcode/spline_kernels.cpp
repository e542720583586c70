// The spline's segments with SSE2 (two values a vector) or AVX2 and FMA (four). Each value is
// the float-rounded running sum of four products, as in the scalar code: the product of a
// weight and a control point (both floats widened to double) is exact in double, the sum is
// formed in double and rounded to float after every term, starting from +0.0. (Of a NaN only
// its being one is kept: which payload an operation passes on is the compiler's choice in the
// scalar code too.)
#include "barcode/spline_kernels.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

#if defined(__SSE2__)

namespace {

__m128d RoundedToFloat(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }

void Sse2Segments(const float* y, std::size_t first, std::size_t last,
                  const SegmentWeights& weights, double* out) {
    for (std::size_t i = first; i < last; ++i) {
        const __m128d p0 = _mm_set1_pd(y[i - 1]);
        const __m128d p1 = _mm_set1_pd(y[i]);
        const __m128d p2 = _mm_set1_pd(y[i + 1]);
        const __m128d p3 = _mm_set1_pd(y[i + 2]);
        double* segment = out + i * kSplineSteps;
        for (int j = 0; j < kSplineSteps; j += 2) {
            __m128d sum = _mm_setzero_pd();
            sum = RoundedToFloat(_mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(&weights.b[0][j]), p0)));
            sum = RoundedToFloat(_mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(&weights.b[1][j]), p1)));
            sum = RoundedToFloat(_mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(&weights.b[2][j]), p2)));
            sum = RoundedToFloat(_mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(&weights.b[3][j]), p3)));
            _mm_storeu_pd(segment + j, sum);
        }
    }
}

#if !defined(_WIN32)

__attribute__((target("avx2,fma"))) __m256d RoundedToFloat(__m256d v) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
}

// The steps of a segment in three vectors: 0-3, 4-7 and 6-9 (steps 6 and 7 twice, alike).
// Each term is one fused multiply-add: the product is exact in double, so rounding the sum
// once is rounding the sum of the separate product.
__attribute__((target("avx2,fma"))) void Avx2Segments(const float* y, std::size_t first,
                                                      std::size_t last,
                                                      const SegmentWeights& weights, double* out) {
    constexpr int kStarts[] = {0, 4, kSplineSteps - 4};
    for (std::size_t i = first; i < last; ++i) {
        const __m256d p0 = _mm256_set1_pd(y[i - 1]);
        const __m256d p1 = _mm256_set1_pd(y[i]);
        const __m256d p2 = _mm256_set1_pd(y[i + 1]);
        const __m256d p3 = _mm256_set1_pd(y[i + 2]);
        double* segment = out + i * kSplineSteps;
        for (const int j : kStarts) {
            __m256d sum = _mm256_setzero_pd();
            sum = RoundedToFloat(_mm256_fmadd_pd(_mm256_loadu_pd(&weights.b[0][j]), p0, sum));
            sum = RoundedToFloat(_mm256_fmadd_pd(_mm256_loadu_pd(&weights.b[1][j]), p1, sum));
            sum = RoundedToFloat(_mm256_fmadd_pd(_mm256_loadu_pd(&weights.b[2][j]), p2, sum));
            sum = RoundedToFloat(_mm256_fmadd_pd(_mm256_loadu_pd(&weights.b[3][j]), p3, sum));
            _mm256_storeu_pd(segment + j, sum);
        }
    }
}

#endif

}  // namespace

void SplineSegments(VectorPath path, const float* y, std::size_t first, std::size_t last,
                    const SegmentWeights& weights, double* out) {
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) {
        Avx2Segments(y, first, last, weights, out);
        return;
    }
#endif
    (void)path;
    Sse2Segments(y, first, last, weights, out);
}

#else

void SplineSegments(VectorPath, const float*, std::size_t, std::size_t, const SegmentWeights&,
                    double*) {}

#endif

}  // namespace kesvar
