// The lanes' walk for SSE2 and for AVX2: the operations of each width, then the walk itself
// (turn_lanes.inc) written once for both.
#include "barcode/robust/turn_lanes.h"


#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar::robust {

#if defined(__SSE2__)

namespace sse2 {

#define KESVAR_LANE_TARGET

using Vec = __m128d;
using Index = __m128i;
// A register holds two lanes, so the eight lanes of a LaneWalk take 8 / 2 = 4 registers.
constexpr std::size_t kWidth = 2;
constexpr std::size_t kGroups = kLanes / kWidth;

// The set intrinsic takes its highest element first, so lanes[1] is written before lanes[0]; lane
// 0 then sits in the low half and matches bit 0 of Bits.
inline Vec Gather(const double* const* lanes, std::size_t i) {
    return _mm_set_pd(lanes[1][i], lanes[0][i]);
}
inline Vec Broadcast(double value) { return _mm_set1_pd(value); }
// All bits set is a NaN when read as a double, so this value serves only as a mask for the bitwise
// operations.
inline Vec AllOnes() { return _mm_castsi128_pd(_mm_set1_epi32(-1)); }
inline Index IndexOf(std::int64_t i) { return _mm_set1_epi64x(i); }
inline Index Advance(Index i) { return _mm_add_epi64(i, _mm_set1_epi64x(1)); }
inline Vec Sub(Vec a, Vec b) { return _mm_sub_pd(a, b); }
inline Vec Xor(Vec a, Vec b) { return _mm_xor_pd(a, b); }
// The complement falls on the first operand: the result is b where mask is clear, so the arguments
// cannot be swapped.
inline Vec AndNot(Vec mask, Vec b) { return _mm_andnot_pd(mask, b); }
inline Vec And(Vec a, Vec b) { return _mm_and_pd(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm_or_pd(a, b); }
// Works bit by bit, so each lane of mask must be all ones or all zeros, as the comparisons below
// produce; a partial mask would mix the bits of a and b.
inline Vec Select(Vec mask, Vec a, Vec b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
inline Index Pick(Vec mask, Index a, Index b) {
    const __m128i m = _mm_castpd_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
// Differs from NotBelow only for NaN: with a NaN on either side NotLess is true, while NotBelow
// and Greater are false. Swapping one for the other changes what such a sample does.
inline Vec NotLess(Vec a, Vec b) { return _mm_cmpnlt_pd(a, b); }
inline Vec Greater(Vec a, Vec b) { return _mm_cmpgt_pd(a, b); }
inline Vec NotBelow(Vec a, Vec b) { return _mm_cmpge_pd(a, b); }
// Bit l is lane l of this register: a mask set only in the upper lane gives 2.
inline unsigned Bits(Vec mask) { return static_cast<unsigned>(_mm_movemask_pd(mask)); }
// The unaligned forms are used here and below, so the arrays need only the alignment of their
// elements.
inline void Store(std::int64_t* to, Index i) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), i); }
inline void StoreValues(double* to, Vec v) { _mm_storeu_pd(to, v); }
inline Vec LoadValues(const double* from) { return _mm_loadu_pd(from); }
inline Index LoadIndices(const std::int64_t* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

#include "barcode/robust/turn_lanes.inc"

#undef KESVAR_LANE_TARGET

}  // namespace sse2

#if !defined(_WIN32)

namespace avx2 {

// Lets these functions use AVX2 instructions while the rest of the file keeps the build's
// baseline; every function that calls an AVX2 intrinsic needs it.
#define KESVAR_LANE_TARGET __attribute__((target("avx2")))

using Vec = __m256d;
using Index = __m256i;
// Four lanes a register, so 8 / 4 = 2 registers cover the same lanes.
constexpr std::size_t kWidth = 4;
constexpr std::size_t kGroups = kLanes / kWidth;

KESVAR_LANE_TARGET inline Vec Gather(const double* const* lanes, std::size_t i) {
    return _mm256_set_pd(lanes[3][i], lanes[2][i], lanes[1][i], lanes[0][i]);
}
KESVAR_LANE_TARGET inline Vec Broadcast(double value) { return _mm256_set1_pd(value); }
KESVAR_LANE_TARGET inline Vec AllOnes() { return _mm256_castsi256_pd(_mm256_set1_epi32(-1)); }
KESVAR_LANE_TARGET inline Index IndexOf(std::int64_t i) { return _mm256_set1_epi64x(i); }
KESVAR_LANE_TARGET inline Index Advance(Index i) {
    return _mm256_add_epi64(i, _mm256_set1_epi64x(1));
}
KESVAR_LANE_TARGET inline Vec Sub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }
KESVAR_LANE_TARGET inline Vec Xor(Vec a, Vec b) { return _mm256_xor_pd(a, b); }
KESVAR_LANE_TARGET inline Vec AndNot(Vec mask, Vec b) { return _mm256_andnot_pd(mask, b); }
KESVAR_LANE_TARGET inline Vec And(Vec a, Vec b) { return _mm256_and_pd(a, b); }
KESVAR_LANE_TARGET inline Vec Or(Vec a, Vec b) { return _mm256_or_pd(a, b); }
// The blend takes its second operand where the mask's sign bit is set, hence b before a. Only that
// bit counts here, unlike the SSE2 form.
KESVAR_LANE_TARGET inline Vec Select(Vec mask, Vec a, Vec b) {
    return _mm256_blendv_pd(b, a, mask);
}
// The casts only relabel the bits, so the 64-bit indices pass through the double blend unchanged.
KESVAR_LANE_TARGET inline Index Pick(Vec mask, Index a, Index b) {
    return _mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(b), _mm256_castsi256_pd(a), mask));
}
// The unordered predicate is true on NaN and the two ordered ones below are false, giving the same
// masks as the SSE2 comparisons.
KESVAR_LANE_TARGET inline Vec NotLess(Vec a, Vec b) { return _mm256_cmp_pd(a, b, _CMP_NLT_UQ); }
KESVAR_LANE_TARGET inline Vec Greater(Vec a, Vec b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
KESVAR_LANE_TARGET inline Vec NotBelow(Vec a, Vec b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
KESVAR_LANE_TARGET inline unsigned Bits(Vec mask) {
    return static_cast<unsigned>(_mm256_movemask_pd(mask));
}
KESVAR_LANE_TARGET inline void Store(std::int64_t* to, Index i) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), i);
}
KESVAR_LANE_TARGET inline void StoreValues(double* to, Vec v) { _mm256_storeu_pd(to, v); }
KESVAR_LANE_TARGET inline Vec LoadValues(const double* from) { return _mm256_loadu_pd(from); }
KESVAR_LANE_TARGET inline Index LoadIndices(const std::int64_t* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

#include "barcode/robust/turn_lanes.inc"

#undef KESVAR_LANE_TARGET

}  // namespace avx2

#endif
#endif

void WalkLanesSse2(LaneWalk& walk) {
#if defined(__SSE2__)
    sse2::WalkLanes(walk);
#else
    (void)walk;
#endif
}

// Nothing here asks whether the processor has AVX2; the caller must know that before calling.
void WalkLanesAvx2(LaneWalk& walk) {
#if defined(__SSE2__) && !defined(_WIN32)
    avx2::WalkLanes(walk);
#else
    WalkLanesSse2(walk);
#endif
}

}  // namespace kesvar::robust
