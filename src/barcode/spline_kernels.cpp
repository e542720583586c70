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

// The weights widened to double, as the kernels load them.
struct WideWeights {
    double b[4][kSplineSteps];
};

WideWeights Widened(const SegmentWeights& weights) {
    WideWeights wide;
    for (int t = 0; t < 4; ++t) {
        for (int j = 0; j < kSplineSteps; ++j) wide.b[t][j] = weights.b[t][j];
    }
    return wide;
}

__m128d RoundedToFloat(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }

// Two values of one step pair: the sum rounded to float after every term, the last rounding
// left in single precision (in the low two lanes), as it is stored.
__m128 Sse2Pair(const WideWeights& weights, int j, __m128d p0, __m128d p1, __m128d p2, __m128d p3) {
    __m128d sum = _mm_setzero_pd();
    sum = RoundedToFloat(_mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(&weights.b[0][j]), p0)));
    sum = RoundedToFloat(_mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(&weights.b[1][j]), p1)));
    sum = RoundedToFloat(_mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(&weights.b[2][j]), p2)));
    return _mm_cvtpd_ps(_mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(&weights.b[3][j]), p3)));
}

// Steps 0-3 and 4-7 four floats a store, steps 8 and 9 two.
void Sse2Segments(const double* y, std::size_t first, std::size_t last,
                  const SegmentWeights& narrow, float* out) {
    const WideWeights weights = Widened(narrow);
    static_assert(kSplineSteps == 10, "a segment is two stores of four and one of two");
    for (std::size_t i = first; i < last; ++i) {
        const __m128d p0 = _mm_set1_pd(y[i - 1]);
        const __m128d p1 = _mm_set1_pd(y[i]);
        const __m128d p2 = _mm_set1_pd(y[i + 1]);
        const __m128d p3 = _mm_set1_pd(y[i + 2]);
        float* segment = out + i * kSplineSteps;
        for (int j = 0; j < 8; j += 4) {
            _mm_storeu_ps(segment + j, _mm_movelh_ps(Sse2Pair(weights, j, p0, p1, p2, p3),
                                                     Sse2Pair(weights, j + 2, p0, p1, p2, p3)));
        }
        _mm_storel_pi(reinterpret_cast<__m64*>(segment + 8), Sse2Pair(weights, 8, p0, p1, p2, p3));
    }
}

#if !defined(_WIN32)

__attribute__((target("avx2,fma"))) __m256d RoundedToFloat(__m256d v) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
}

// The first term of four values in single precision: a fused multiply-add of the float weight
// and point with +0.0 rounds their exact product to float once, as rounding the (exact) double
// product does, and gives +0.0 for a product of zero as +0.0 + product does.
__attribute__((target("avx2,fma"))) __m256d Avx2FirstTerm(__m128 w0, __m128 p0) {
    return _mm256_cvtps_pd(_mm_fmadd_ps(w0, p0, _mm_setzero_ps()));
}

// The other three terms of four values: weights w1 .. w3, control points p1 .. p3. Each term
// is one fused multiply-add: the product is exact in double, so rounding the sum once is
// rounding the sum of the separate product.
// The last rounding is left in single precision, as the value is stored.
__attribute__((target("avx2,fma"))) __m128 Avx2Sum(__m256d first, __m256d w1, __m256d w2,
                                                   __m256d w3, __m256d p1, __m256d p2, __m256d p3) {
    __m256d sum = RoundedToFloat(_mm256_fmadd_pd(w1, p1, first));
    sum = RoundedToFloat(_mm256_fmadd_pd(w2, p2, sum));
    return _mm256_cvtpd_ps(_mm256_fmadd_pd(w3, p3, sum));
}

// The weights of the four steps from j and their sum with the points p0 (a float) .. p3.
__attribute__((target("avx2,fma"))) __m128 Avx2Steps(const SegmentWeights& narrow,
                                                     const WideWeights& weights, int j, __m128 p0,
                                                     __m256d p1, __m256d p2, __m256d p3) {
    return Avx2Sum(Avx2FirstTerm(_mm_loadu_ps(&narrow.b[0][j]), p0),
                   _mm256_loadu_pd(&weights.b[1][j]), _mm256_loadu_pd(&weights.b[2][j]),
                   _mm256_loadu_pd(&weights.b[3][j]), p1, p2, p3);
}

// Steps 8 and 9 of one segment and 0 and 1 of the next, side by side: term t's weights.
__attribute__((target("avx2,fma"))) __m256d Avx2SeamWeights(const WideWeights& weights, int t) {
    return _mm256_set_m128d(_mm_loadu_pd(&weights.b[t][0]),
                            _mm_loadu_pd(&weights.b[t][kSplineSteps - 2]));
}

// Two segments at a time in five vectors: steps 0-3 and 4-7 of segment i, its steps 8 and 9
// with steps 0 and 1 of segment i + 1, and that one's steps 2-5 and 6-9 (the twenty values
// exactly). Segment i's points are y[i - 1] .. y[i + 2], segment i + 1's one further. A segment
// left over takes three vectors: 0-3, 4-7 and 6-9 (steps 6 and 7 twice, alike).
__attribute__((target("avx2,fma"))) void Avx2Segments(const double* y, std::size_t first,
                                                      std::size_t last,
                                                      const SegmentWeights& narrow, float* out) {
    const WideWeights weights = Widened(narrow);
    const __m128 seam0 = _mm_set_ps(narrow.b[0][1], narrow.b[0][0], narrow.b[0][kSplineSteps - 1],
                                    narrow.b[0][kSplineSteps - 2]);
    const __m256d seam1 = Avx2SeamWeights(weights, 1);
    const __m256d seam2 = Avx2SeamWeights(weights, 2);
    const __m256d seam3 = Avx2SeamWeights(weights, 3);
    static_assert(kSplineSteps == 10, "two segments fill five vectors of four");
    constexpr int kSecondHalf = 0b1100;  // lanes 2 and 3: the next segment's
    std::size_t i = first;
    for (; i + 2 <= last; i += 2) {
        // The points are floats: narrowing them back is exact.
        const __m128 f0 = _mm256_cvtpd_ps(_mm256_broadcast_sd(y + i - 1));
        const __m256d q1 = _mm256_broadcast_sd(y + i);
        const __m128 f1 = _mm256_cvtpd_ps(q1);
        const __m256d q2 = _mm256_broadcast_sd(y + i + 1);
        const __m256d q3 = _mm256_broadcast_sd(y + i + 2);
        const __m256d q4 = _mm256_broadcast_sd(y + i + 3);
        float* segment = out + i * kSplineSteps;
        _mm_storeu_ps(segment, Avx2Steps(narrow, weights, 0, f0, q1, q2, q3));
        _mm_storeu_ps(segment + 4, Avx2Steps(narrow, weights, 4, f0, q1, q2, q3));
        _mm_storeu_ps(
            segment + 8,
            Avx2Sum(Avx2FirstTerm(seam0, _mm_blend_ps(f0, f1, kSecondHalf)), seam1, seam2, seam3,
                    _mm256_blend_pd(q1, q2, kSecondHalf), _mm256_blend_pd(q2, q3, kSecondHalf),
                    _mm256_blend_pd(q3, q4, kSecondHalf)));
        _mm_storeu_ps(segment + 12, Avx2Steps(narrow, weights, 2, f1, q2, q3, q4));
        _mm_storeu_ps(segment + 16, Avx2Steps(narrow, weights, 6, f1, q2, q3, q4));
    }
    if (i < last) {
        const __m128 f0 = _mm256_cvtpd_ps(_mm256_broadcast_sd(y + i - 1));
        const __m256d p1 = _mm256_broadcast_sd(y + i);
        const __m256d p2 = _mm256_broadcast_sd(y + i + 1);
        const __m256d p3 = _mm256_broadcast_sd(y + i + 2);
        float* segment = out + i * kSplineSteps;
        constexpr int kStarts[] = {0, 4, kSplineSteps - 4};
        for (const int j : kStarts) {
            _mm_storeu_ps(segment + j, Avx2Steps(narrow, weights, j, f0, p1, p2, p3));
        }
    }
}

#endif

}  // namespace

void SplineSegments(VectorPath path, const double* y, std::size_t first, std::size_t last,
                    const SegmentWeights& weights, float* out) {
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

void SplineSegments(VectorPath, const double*, std::size_t, std::size_t, const SegmentWeights&,
                    float*) {}

#endif

}  // namespace kesvar
