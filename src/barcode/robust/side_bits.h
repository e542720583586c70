// Which side of a level a window of samples lies on, one bit a sample, by vector compares
// instead of a walk from sample to sample: the crossings of an edge then come from the bits,
// without a branch that depends on where they lie. Inline, so that a loop over the edges
// compiled for the path takes them in.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar::robust {

// The samples a window of side bits covers: the span between two neighbouring turning points
// is shorter on nearly every edge.
constexpr std::size_t kSideWindow = 16;

// Bit t of each form's result says whether x[t] >= level, for t below kSideWindow. Every form
// compares as the scalar "greater or equal" does: a NaN on either side clears the bit, -0.0
// counts as equal to 0.0.
struct PlainSideBits {
    static std::uint32_t Of(const double* x, double level) {
        std::uint32_t bits = 0;
        for (std::size_t t = 0; t < kSideWindow; ++t) {
            bits |= static_cast<std::uint32_t>(x[t] >= level) << t;
        }
        return bits;
    }
};

#if defined(__SSE2__)

// Two samples a compare; the masks of all 16 narrowed to one byte each (the low half of every
// 64-bit mask, then saturating packs of all-ones or zero), in the samples' order, for one
// movemask.
struct Sse2SideBits {
    static_assert(kSideWindow == 16, "four groups of four samples");

    static __m128 FourMasks(const double* x, __m128d at) {
        const __m128d low = _mm_cmpge_pd(_mm_loadu_pd(x), at);
        const __m128d high = _mm_cmpge_pd(_mm_loadu_pd(x + 2), at);
        return _mm_shuffle_ps(_mm_castpd_ps(low), _mm_castpd_ps(high), _MM_SHUFFLE(2, 0, 2, 0));
    }

    static std::uint32_t Of(const double* x, double level) {
        const __m128d at = _mm_set1_pd(level);
        const __m128i first = _mm_packs_epi32(_mm_castps_si128(FourMasks(x, at)),
                                              _mm_castps_si128(FourMasks(x + 4, at)));
        const __m128i second = _mm_packs_epi32(_mm_castps_si128(FourMasks(x + 8, at)),
                                               _mm_castps_si128(FourMasks(x + 12, at)));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second)));
    }
};

#if !defined(_WIN32)
// Four samples a compare (the ordered, quiet "greater or equal"). Only for code compiled for
// AVX2, which takes it in.
struct Avx2SideBits {
    __attribute__((target("avx2"))) static std::uint32_t Of(const double* x, double level) {
        const __m256d at = _mm256_set1_pd(level);
        std::uint32_t bits = 0;
        for (std::size_t t = 0; t < kSideWindow; t += 4) {
            const __m256d above = _mm256_cmp_pd(_mm256_loadu_pd(x + t), at, _CMP_GE_OQ);
            bits |= static_cast<std::uint32_t>(_mm256_movemask_pd(above)) << t;
        }
        return bits;
    }
};
#endif

#endif

}  // namespace kesvar::robust
