// The runs with SSE2 (two swings a step) or AVX2 (four): the values are taken from the pairs
// with an unpack, the swing is the same subtraction in double with the sign bit cleared, and
// the smallest swing is kept with the minimum instruction, which returns its second operand
// when the first is NaN or not smaller, as the scalar step does. The swings are never -0, so
// the lanes' smallest is the one the scalar steps find in any order.
#include "barcode/thinning_kernels.h"

#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

namespace {

std::size_t PlainRunEnd(const double* levels, std::size_t first, std::size_t last,
                        double threshold, double& smallest) {
    for (std::size_t k = first; k < last; ++k) {
        const double swing = std::fabs(levels[2 * k - 1] - levels[2 * k + 1]);
        if (swing <= threshold) return k;
        smallest = swing < smallest ? swing : smallest;
    }
    return last;
}

#if defined(__SSE2__)

// The swings of entries k and k + 1 towards the entries before them.
__m128d Sse2Swings(const double* levels, std::size_t k) {
    const double* at = levels + 2 * k;
    const __m128d values = _mm_unpackhi_pd(_mm_loadu_pd(at), _mm_loadu_pd(at + 2));
    const __m128d before = _mm_unpackhi_pd(_mm_loadu_pd(at - 2), _mm_loadu_pd(at));
    return _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_sub_pd(before, values));
}

std::size_t Sse2RunEnd(const double* levels, std::size_t first, std::size_t last,
                       double threshold, double& smallest) {
    const __m128d t = _mm_set1_pd(threshold);
    __m128d low = _mm_set1_pd(smallest);
    std::size_t k = first;
    for (; k + 2 <= last; k += 2) {
        const __m128d swings = Sse2Swings(levels, k);
        if (_mm_movemask_pd(_mm_cmple_pd(swings, t)) != 0) break;
        low = _mm_min_pd(swings, low);
    }
    low = _mm_min_pd(low, _mm_unpackhi_pd(low, low));
    smallest = _mm_cvtsd_f64(low);
    return PlainRunEnd(levels, k, last, threshold, smallest);
}

#if !defined(_WIN32)

// The swings of entries k .. k + 3 towards the entries before them, in order (the unpacks
// take them as k, k + 2, k + 1, k + 3).
__attribute__((target("avx2"))) __m256d Avx2Swings(const double* levels, std::size_t k) {
    const double* at = levels + 2 * k;
    const __m256d values = _mm256_unpackhi_pd(_mm256_loadu_pd(at), _mm256_loadu_pd(at + 4));
    const __m256d before =
        _mm256_unpackhi_pd(_mm256_loadu_pd(at - 2), _mm256_loadu_pd(at + 2));
    const __m256d swings = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(before, values));
    return _mm256_permute4x64_pd(swings, 0xd8);
}

// All ones in the lanes before lane j, j = 0 .. 3.
__attribute__((target("avx2"))) __m256d Avx2LanesBefore(unsigned j) {
    const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(j), lane));
}

__attribute__((target("avx2"))) double Avx2Smallest(__m256d low) {
    __m128d half = _mm_min_pd(_mm256_castpd256_pd128(low), _mm256_extractf128_pd(low, 1));
    half = _mm_min_pd(half, _mm_unpackhi_pd(half, half));
    return _mm_cvtsd_f64(half);
}

// A step that meets the end of the run takes the smallest of the swings before it.
__attribute__((target("avx2"))) std::size_t Avx2RunEnd(const double* levels, std::size_t first,
                                                       std::size_t last, double threshold,
                                                       double& smallest) {
    const __m256d t = _mm256_set1_pd(threshold);
    __m256d low = _mm256_set1_pd(smallest);
    std::size_t k = first;
    for (; k + 4 <= last; k += 4) {
        const __m256d swings = Avx2Swings(levels, k);
        const auto stop =
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(swings, t, _CMP_LE_OQ)));
        if (stop != 0) {
            const auto j = static_cast<unsigned>(std::countr_zero(stop));
            low = _mm256_min_pd(_mm256_blendv_pd(low, swings, Avx2LanesBefore(j)), low);
            smallest = Avx2Smallest(low);
            return k + j;
        }
        low = _mm256_min_pd(swings, low);
    }
    smallest = Avx2Smallest(low);
    return PlainRunEnd(levels, k, last, threshold, smallest);
}

#endif
#endif

}  // namespace

std::size_t SwingRunEnd(VectorPath path, const double* levels, std::size_t first,
                        std::size_t last, double threshold, double& smallest) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) return Avx2RunEnd(levels, first, last, threshold, smallest);
#endif
    if (path == VectorPath::Sse2) return Sse2RunEnd(levels, first, last, threshold, smallest);
#endif
    (void)path;
    return PlainRunEnd(levels, first, last, threshold, smallest);
}

}  // namespace kesvar
