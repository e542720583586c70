// The spline's segments with SSE2 (two values a vector) or AVX2 and FMA (four). Each value is
// the float-rounded running sum of four products, as in the scalar code: the product of a
// weight and a control point (both floats widened to double) is exact in double, the sum is
// formed in double and rounded to float after every term, starting from +0.0. (Of a NaN only
// its being one is kept: which payload an operation passes on is the compiler's choice in the
// scalar code too.)
//
// On AVX2, where every weight and control point lies in a range that keeps every sum a normal
// float's magnitude or 0 (InGridRange), the roundings between the terms split off the 24
// leading bits (RoundedOnGrid: a product, a subtraction and an addition) instead of converting
// to float and back: the same value, with fewer operations on the few ports that convert.
// Elsewhere, and on SSE2 (where the conversions are the faster), the conversions. The
// weights' range is checked once, when their table is built (CheckWeightRange); the points',
// while they are narrowed from the samples (NarrowToPoints), once for a whole wave.
#include "barcode/spline_kernels.h"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

namespace {

// Where the rounding by the split (RoundedOnGrid) gives what the conversions give: every
// weight 0 or of a magnitude in [2^-20, 2^20], every control point 0 or in [2^-60, 2^60].
// Every product is then a multiple of 2^-126 below 2^82, so is every sum and its rounding (to
// double or to float), and a sum that is not 0 is a normal float's magnitude; the running sums
// are never -0 (they start from +0, and x + (-x) is +0).
bool InGridRange(double value, double lowest, double highest) {
    const double magnitude = std::fabs(value);
    return magnitude == 0.0 || (magnitude >= lowest && magnitude <= highest);
}

constexpr double kLowestWeight = 0x1p-20;
constexpr double kHighestWeight = 0x1p20;
constexpr double kLowestPoint = 0x1p-60;
constexpr double kHighestPoint = 0x1p60;

// The other paths do not round by the split: the points only.
bool PlainNarrowToPoints(const double* samples, std::size_t count, double* points) {
    for (std::size_t i = 0; i < count; ++i) points[i] = static_cast<float>(samples[i]);
    return false;
}

}  // namespace

void CheckWeightRange(SegmentWeights& weights) {
    bool inRange = true;
    for (const auto& term : weights.b) {
        for (const float w : term) {
            inRange = inRange && InGridRange(w, kLowestWeight, kHighestWeight);
        }
    }
    weights.inSplitRange = inRange;
}

bool PointsInSplitRange(const double* y, std::size_t first, std::size_t last) {
    bool inRange = true;
    for (std::size_t i = first; i < last; ++i) {
        inRange = inRange && InGridRange(y[i], kLowestPoint, kHighestPoint);
    }
    return inRange;
}

WideSegmentWeights Widened(const SegmentWeights& weights) {
    WideSegmentWeights wide;
    for (int t = 0; t < 4; ++t) {
        for (int j = 0; j < kSplineSteps; ++j) wide.b[t][j] = weights.b[t][j];
    }
    return wide;
}

#if defined(__SSE2__)

namespace {

// The weights widened to double, as the kernels load them.
using WideWeights = WideSegmentWeights;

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
void Sse2Segments(const double* y, std::size_t first, std::size_t last, const WideWeights& weights,
                  float* out) {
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

// One segment's values from its four points, any doubles: Sse2Pair forms every product in
// double and rounds the sum to float after every term, as the scalar sums do.
void Sse2EndSegment(const double* points, const WideWeights& weights, float* out) {
    const __m128d p0 = _mm_set1_pd(points[0]);
    const __m128d p1 = _mm_set1_pd(points[1]);
    const __m128d p2 = _mm_set1_pd(points[2]);
    const __m128d p3 = _mm_set1_pd(points[3]);
    for (int j = 0; j < 8; j += 4) {
        _mm_storeu_ps(out + j, _mm_movelh_ps(Sse2Pair(weights, j, p0, p1, p2, p3),
                                             Sse2Pair(weights, j + 2, p0, p1, p2, p3)));
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 8), Sse2Pair(weights, 8, p0, p1, p2, p3));
}

#if !defined(_WIN32)

__attribute__((target("avx2,fma"))) __m256d RoundedToFloat(__m256d v) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
}

// The control points from eight samples a step, and the range of their magnitudes on their
// bits: a float's magnitude bits order as its magnitude (a NaN's above infinity's), so the
// largest bits tell the upper end, and the smallest bits less one (which wraps a zero to
// the largest) the lower end without the zeros.
__attribute__((target("avx2"))) bool Avx2NarrowToPoints(const double* samples, std::size_t count,
                                                        double* points) {
    const __m256i magnitudeBits = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256i one = _mm256_set1_epi32(1);
    __m256i largest = _mm256_setzero_si256();
    __m256i smallestLessOne = _mm256_set1_epi32(-1);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128 low = _mm256_cvtpd_ps(_mm256_loadu_pd(samples + i));
        const __m128 high = _mm256_cvtpd_ps(_mm256_loadu_pd(samples + i + 4));
        _mm256_storeu_pd(points + i, _mm256_cvtps_pd(low));
        _mm256_storeu_pd(points + i + 4, _mm256_cvtps_pd(high));
        const __m256i bits =
            _mm256_and_si256(_mm256_castps_si256(_mm256_set_m128(high, low)), magnitudeBits);
        largest = _mm256_max_epu32(largest, bits);
        smallestLessOne = _mm256_min_epu32(smallestLessOne, _mm256_sub_epi32(bits, one));
    }
    const __m256i highest =
        _mm256_set1_epi32(static_cast<int>(std::bit_cast<std::uint32_t>(float{kHighestPoint})));
    const __m256i lowestLessOne =
        _mm256_set1_epi32(static_cast<int>(std::bit_cast<std::uint32_t>(float{kLowestPoint}) - 1));
    const __m256i within = _mm256_and_si256(
        _mm256_cmpeq_epi32(_mm256_max_epu32(largest, highest), highest),
        _mm256_cmpeq_epi32(_mm256_min_epu32(smallestLessOne, lowestLessOne), lowestLessOne));
    bool inRange = _mm256_movemask_epi8(within) == -1;
    for (; i < count; ++i) {
        points[i] = static_cast<float>(samples[i]);
        inRange = inRange && InGridRange(points[i], kLowestPoint, kHighestPoint);
    }
    return inRange;
}

// The rounding to float by a split (Veltkamp's), for a sum v that is 0 or of a normal float's
// magnitude: g = v x (2^29 + 1), which rounds v x 2^29 + v once, and g + (v - g) is v rounded
// to its 24 leading bits, to nearest, ties to even, as the conversion rounds it. Why: take v's
// significand as a whole number of 53 bits. Below the top 2^-28 of a binade g's grid is that of
// v x 2^29, so g = v x 2^29 + r with r = v rounded to float, ties to even (v x 2^29 is an even
// number of units of g's grid, as a tie's significand is even). v - g = -(v x 2^29) + (v - r)
// rounded to the same grid: |v - r| is under half of it, or for a tie exactly half, rounded to
// the even v x 2^29; so v - g = -(v x 2^29), and g + (v - g) = r exactly. In the top 2^-28 of
// a binade, where g's grid doubles, every double was checked (the same at every exponent of
// the range), and the kernel's tests take sums there. v = +0 gives +0. A product, not a
// multiply-add, keeps v for the subtraction without a copy (the build does not contract it).
__attribute__((target("avx2,fma"))) __m256d RoundedOnGrid(__m256d v) {
    const __m256d scaled = _mm256_mul_pd(v, _mm256_set1_pd(0x1p29 + 1.0));
    return _mm256_add_pd(scaled, _mm256_sub_pd(v, scaled));
}

template <bool kOnGrid>
__attribute__((target("avx2,fma"))) __m256d Rounded(__m256d v) {
    return kOnGrid ? RoundedOnGrid(v) : RoundedToFloat(v);
}

// The first term of four values in single precision: a fused multiply-add of the float weight
// and point with +0.0 rounds their exact product to float once, as rounding the (exact) double
// product does, and gives +0.0 for a product of zero as +0.0 + product does.
// Where the next rounding is the split, the float product serves as well: it rounds the same
// but may be -0 for a zero product, and a sum that is then -0 (the second product -0 too) the
// split turns into +0, as the conversion does +0 + (-0).
template <bool kOnGrid>
__attribute__((target("avx2,fma"))) __m256d Avx2FirstTerm(__m128 w0, __m128 p0) {
    return _mm256_cvtps_pd(kOnGrid ? _mm_mul_ps(w0, p0) : _mm_fmadd_ps(w0, p0, _mm_setzero_ps()));
}

// The other three terms of four values: weights w1 .. w3, control points p1 .. p3. Each term
// is one fused multiply-add: the product is exact in double, so rounding the sum once is
// rounding the sum of the separate product.
// The last rounding is left in single precision, as the value is stored.
template <bool kOnGrid>
__attribute__((target("avx2,fma"))) __m128 Avx2Sum(__m256d first, __m256d w1, __m256d w2,
                                                   __m256d w3, __m256d p1, __m256d p2, __m256d p3) {
    __m256d sum = Rounded<kOnGrid>(_mm256_fmadd_pd(w1, p1, first));
    sum = Rounded<kOnGrid>(_mm256_fmadd_pd(w2, p2, sum));
    return _mm256_cvtpd_ps(_mm256_fmadd_pd(w3, p3, sum));
}

// The weights of the four steps from j and their sum with the points p0 (a float) .. p3.
template <bool kOnGrid>
__attribute__((target("avx2,fma"))) __m128 Avx2Steps(const SegmentWeights& narrow,
                                                     const WideWeights& weights, int j, __m128 p0,
                                                     __m256d p1, __m256d p2, __m256d p3) {
    return Avx2Sum<kOnGrid>(Avx2FirstTerm<kOnGrid>(_mm_loadu_ps(&narrow.b[0][j]), p0),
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
template <bool kOnGrid>
__attribute__((target("avx2,fma"))) void Avx2Segments(const double* y, std::size_t first,
                                                      std::size_t last,
                                                      const SegmentWeights& narrow,
                                                      const WideWeights& weights, float* out) {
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
        _mm_storeu_ps(segment, Avx2Steps<kOnGrid>(narrow, weights, 0, f0, q1, q2, q3));
        _mm_storeu_ps(segment + 4, Avx2Steps<kOnGrid>(narrow, weights, 4, f0, q1, q2, q3));
        _mm_storeu_ps(
            segment + 8,
            Avx2Sum<kOnGrid>(Avx2FirstTerm<kOnGrid>(seam0, _mm_blend_ps(f0, f1, kSecondHalf)),
                             seam1, seam2, seam3, _mm256_blend_pd(q1, q2, kSecondHalf),
                             _mm256_blend_pd(q2, q3, kSecondHalf),
                             _mm256_blend_pd(q3, q4, kSecondHalf)));
        _mm_storeu_ps(segment + 12, Avx2Steps<kOnGrid>(narrow, weights, 2, f1, q2, q3, q4));
        _mm_storeu_ps(segment + 16, Avx2Steps<kOnGrid>(narrow, weights, 6, f1, q2, q3, q4));
    }
    if (i < last) {
        const __m128 f0 = _mm256_cvtpd_ps(_mm256_broadcast_sd(y + i - 1));
        const __m256d p1 = _mm256_broadcast_sd(y + i);
        const __m256d p2 = _mm256_broadcast_sd(y + i + 1);
        const __m256d p3 = _mm256_broadcast_sd(y + i + 2);
        float* segment = out + i * kSplineSteps;
        constexpr int kStarts[] = {0, 4, kSplineSteps - 4};
        for (const int j : kStarts) {
            _mm_storeu_ps(segment + j, Avx2Steps<kOnGrid>(narrow, weights, j, f0, p1, p2, p3));
        }
    }
}

#endif

}  // namespace

bool NarrowToPoints(VectorPath path, const double* samples, std::size_t count, double* points) {
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) return Avx2NarrowToPoints(samples, count, points);
#endif
    (void)path;
    return PlainNarrowToPoints(samples, count, points);
}

void SplineSegments(VectorPath path, const double* y, std::size_t first, std::size_t last,
                    const SegmentWeights& weights, const WideSegmentWeights& wide,
                    bool pointsInRange, float* out) {
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) {
        if (first < last && weights.inSplitRange && pointsInRange) {
            Avx2Segments<true>(y, first, last, weights, wide, out);
        } else {
            Avx2Segments<false>(y, first, last, weights, wide, out);
        }
        return;
    }
#endif
    // SSE2 always converts: neither the points' range nor the path matters to it. Its
    // weights are loaded afresh after every store unless they are a copy of its own (a store
    // of a vector may alias any memory, not a local whose address it never takes).
    (void)path;
    (void)weights;
    (void)pointsInRange;
    const WideWeights local = wide;
    Sse2Segments(y, first, last, local, out);
}

void SplineEndSegment(const double* points, const WideSegmentWeights& weights, float* out) {
    Sse2EndSegment(points, weights, out);
}

#else

bool NarrowToPoints(VectorPath, const double* samples, std::size_t count, double* points) {
    return PlainNarrowToPoints(samples, count, points);
}

void SplineEndSegment(const double* points, const WideSegmentWeights& weights, float* out) {
    for (int j = 0; j < kSplineSteps; ++j) {
        float sum = 0.0f;
        for (int m = 0; m < 4; ++m) sum = static_cast<float>(sum + weights.b[m][j] * points[m]);
        out[j] = sum;
    }
}

void SplineSegments(VectorPath, const double*, std::size_t, std::size_t, const SegmentWeights&,
                    const WideSegmentWeights&, bool, float*) {}

#endif

}  // namespace kesvar
