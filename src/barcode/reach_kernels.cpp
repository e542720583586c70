// The threshold walks with SSE2 (two samples a comparison, four a step) or AVX2 (four, eight
// a step): the floats are widened as the scalar code widens them, |w[x] - level| is the same
// subtraction in double with the sign bit cleared, and the comparison treats a NaN as the
// scalar comparison does (ordered "greater" for Beyond, unordered "not less or equal" for
// NotWithin).
#include "barcode/reach_kernels.h"

#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

namespace {

// The scalar definition of "ends the walk", which the vector lanes must match sample by sample.
// With level 10 and threshold 4, a value of 6 gives distance 4 and the walk goes on under either
// rule, while 5.5 gives 4.5 and ends it.
template <WalkEnd kEnd>
bool Ends(float value, double level, double threshold) {
    // Widening comes before the subtraction: a difference formed in float could round differently
    // from the vector code's double lanes and move the end of a walk by a sample.
    const double distance = std::fabs(static_cast<double>(value) - level);
    if constexpr (kEnd == WalkEnd::Beyond) {
        return distance > threshold;
    } else {
        // Kept as a negated "<=", because a NaN distance makes the comparison false and so ends
        // the walk; written as ">" it would behave like Beyond.
        return !(distance <= threshold);
    }
}

// Tests first .. last - 1 and gives last when none ends the walk, so an empty range gives last at
// once. The vector walks hand their remaining samples to it and can return its result unchanged,
// since their last is the same.
template <WalkEnd kEnd>
std::size_t PlainForward(const float* w, std::size_t first, std::size_t last, double level,
                         double threshold) {
    for (std::size_t x = first; x < last; ++x) {
        if (Ends<kEnd>(w[x], level, threshold)) return x;
    }
    return last;
}

template <WalkEnd kEnd>
std::size_t PlainBackward(const float* w, std::size_t first, std::size_t last, double level,
                          double threshold) {
    // x stands one past the sample tested, so the unsigned counter can come down to first = 0
    // without wrapping below zero.
    for (std::size_t x = last; x > first; --x) {
        if (Ends<kEnd>(w[x - 1], level, threshold)) return x - 1;
    }
    // A hit is at most last - 1, so last can't be mistaken for one.
    return last;
}

#if defined(__SSE2__)

// w[at] and w[at + 1] widened.
__m128d Sse2Widened(const float* w) {
    // Loads exactly eight bytes, the two floats, with no demand on alignment; a full four-float
    // load here could read past the end of the samples when only two are left.
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))));
}

// All ones in lane m where w[at + m] ends the walk, m = 0, 1.
template <WalkEnd kEnd>
__m128d Sse2EndLanes(const float* w, std::size_t at, __m128d level, __m128d threshold) {
    // -0.0 has only its sign bit set, so the and-not clears that bit in each lane, which is what
    // fabs does.
    const __m128d distance =
        _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_sub_pd(Sse2Widened(w + at), level));
    return kEnd == WalkEnd::Beyond ? _mm_cmpgt_pd(distance, threshold)
                                   : _mm_cmpnle_pd(distance, threshold);
}

// Bit m set where w[at + m] ends the walk, m = 0, 1.
template <WalkEnd kEnd>
unsigned Sse2Ends(const float* w, std::size_t at, __m128d level, __m128d threshold) {
    return static_cast<unsigned>(_mm_movemask_pd(Sse2EndLanes<kEnd>(w, at, level, threshold)));
}

// Takes four samples a step, then a pair, then at most one by the plain comparison. Within a step
// the lowest set bit is the sample nearest the start of the walk: with x = 8 and mask 0b0110,
// countr_zero is 1 and the result is 9, although sample 10 ends the walk too.
template <WalkEnd kEnd>
std::size_t Sse2Forward(const float* w, std::size_t first, std::size_t last, double level,
                        double threshold) {
    const __m128d l = _mm_set1_pd(level);
    const __m128d t = _mm_set1_pd(threshold);
    std::size_t x = first;
    // The bound is tested on x + 4, so a step is made only when all four of its samples lie before
    // last.
    for (; x + 4 <= last; x += 4) {
        // The shift binds tighter than the "|": the second pair's bits move to places 2 and 3, so
        // that the bit number is the sample's offset from x.
        const unsigned mask = Sse2Ends<kEnd>(w, x, l, t) | Sse2Ends<kEnd>(w, x + 2, l, t) << 2;
        if (mask != 0) return x + static_cast<std::size_t>(std::countr_zero(mask));
    }
    for (; x + 2 <= last; x += 2) {
        const unsigned mask = Sse2Ends<kEnd>(w, x, l, t);
        if (mask != 0) return x + static_cast<std::size_t>(std::countr_zero(mask));
    }
    return PlainForward<kEnd>(w, x, last, level, threshold);
}

// Mirror of Sse2Forward: x is the end, exclusive, of what is still to be tested, and each step
// looks at the samples just below it.
template <WalkEnd kEnd>
std::size_t Sse2Backward(const float* w, std::size_t first, std::size_t last, double level,
                         double threshold) {
    const __m128d l = _mm_set1_pd(level);
    const __m128d t = _mm_set1_pd(threshold);
    std::size_t x = last;
    // The bound is written as first + 4 rather than x - 4 >= first, since the unsigned x - 4 would
    // wrap for x below 4 and let the loop run on.
    for (; x >= first + 4; x -= 4) {
        const unsigned mask = Sse2Ends<kEnd>(w, x - 4, l, t) | Sse2Ends<kEnd>(w, x - 2, l, t) << 2;
        // Walking down, the highest set bit is met first. With x = 20 and mask 0b0101, bit_width
        // is 3, so the result is 16 + 2 = 18 and not 16.
        if (mask != 0) return x - 4 + static_cast<std::size_t>(std::bit_width(mask) - 1);
    }
    for (; x >= first + 2; x -= 2) {
        const unsigned mask = Sse2Ends<kEnd>(w, x - 2, l, t);
        if (mask != 0) return x - 2 + static_cast<std::size_t>(std::bit_width(mask) - 1);
    }
    // The plain walk reports "none" as its own end, which is x here and no longer last, so that
    // value must be turned back into last. With first = 3 and last = 10 the steps test 6 .. 9 and
    // 4 .. 5, leaving x = 4; if sample 3 doesn't end the walk either, found is 4 and the result is
    // 10. A real hit is below x, so the two can't be confused.
    const std::size_t found = PlainBackward<kEnd>(w, first, x, level, threshold);
    return found == x ? last : found;
}

#if !defined(_WIN32)

// All ones in lane m where w[at + m] ends the walk, m = 0 .. 3.
template <WalkEnd kEnd>
__attribute__((target("avx2"))) __m256d Avx2EndLanes(const float* w, std::size_t at, __m256d level,
                                                     __m256d threshold) {
    // Four floats are loaded without need of alignment and widened to four doubles; then the sign
    // bit is cleared as in the SSE2 lanes.
    const __m256d distance = _mm256_andnot_pd(
        _mm256_set1_pd(-0.0), _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(w + at)), level));
    return kEnd == WalkEnd::Beyond ? _mm256_cmp_pd(distance, threshold, _CMP_GT_OQ)
                                   : _mm256_cmp_pd(distance, threshold, _CMP_NLE_UQ);
}

// Bit m set where w[at + m] ends the walk, m = 0 .. 3.
template <WalkEnd kEnd>
__attribute__((target("avx2"))) unsigned Avx2Ends(const float* w, std::size_t at, __m256d level,
                                                  __m256d threshold) {
    return static_cast<unsigned>(_mm256_movemask_pd(Avx2EndLanes<kEnd>(w, at, level, threshold)));
}

// Bit m set where w[at + m] ends the walk, m = 0 .. 7; a step of the walks, which test the
// eight lanes with one mask before forming it. Then four at a time, then the plain comparison.
template <WalkEnd kEnd>
__attribute__((target("avx2"))) unsigned Avx2EndsOfEight(const float* w, std::size_t at,
                                                         __m256d level, __m256d threshold) {
    const __m256d e0 = Avx2EndLanes<kEnd>(w, at, level, threshold);
    const __m256d e1 = Avx2EndLanes<kEnd>(w, at + 4, level, threshold);
    // The test looks only at the lanes' sign bits, which is enough because a comparison leaves a
    // lane all ones or all zeros. A step that ends nothing returns here without forming either
    // mask.
    if (_mm256_testz_pd(_mm256_or_pd(e0, e1), _mm256_or_pd(e0, e1)) != 0) return 0;
    return static_cast<unsigned>(_mm256_movemask_pd(e0) | _mm256_movemask_pd(e1) << 4);
}

// The walks are inlined into the loops that make many of them (one call for a list), and
// called once each from the single walks below.
template <WalkEnd kEnd>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline std::size_t Avx2Forward(
    const float* w, std::size_t first, std::size_t last, double level, double threshold) {
    const __m256d l = _mm256_set1_pd(level);
    const __m256d t = _mm256_set1_pd(threshold);
    std::size_t x = first;
    // Eight samples a step, then at most one step of four, then up to three by the plain
    // comparison; each bound keeps the loads inside first .. last - 1.
    for (; x + 8 <= last; x += 8) {
        const unsigned mask = Avx2EndsOfEight<kEnd>(w, x, l, t);
        if (mask != 0) return x + static_cast<std::size_t>(std::countr_zero(mask));
    }
    for (; x + 4 <= last; x += 4) {
        const unsigned mask = Avx2Ends<kEnd>(w, x, l, t);
        if (mask != 0) return x + static_cast<std::size_t>(std::countr_zero(mask));
    }
    return PlainForward<kEnd>(w, x, last, level, threshold);
}

template <WalkEnd kEnd>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline std::size_t Avx2Backward(
    const float* w, std::size_t first, std::size_t last, double level, double threshold) {
    const __m256d l = _mm256_set1_pd(level);
    const __m256d t = _mm256_set1_pd(threshold);
    std::size_t x = last;
    // Eight, four, then single samples downwards, with the highest set bit as the hit, as in
    // Sse2Backward.
    for (; x >= first + 8; x -= 8) {
        const unsigned mask = Avx2EndsOfEight<kEnd>(w, x - 8, l, t);
        if (mask != 0) return x - 8 + static_cast<std::size_t>(std::bit_width(mask) - 1);
    }
    for (; x >= first + 4; x -= 4) {
        const unsigned mask = Avx2Ends<kEnd>(w, x - 4, l, t);
        if (mask != 0) return x - 4 + static_cast<std::size_t>(std::bit_width(mask) - 1);
    }
    // Here too the plain walk's "none" is x and has to become the caller's last.
    const std::size_t found = PlainBackward<kEnd>(w, first, x, level, threshold);
    return found == x ? last : found;
}

// An ordinary function around the always-inlined walk: Forward below isn't compiled for AVX2, so
// the walk's body can't be inlined into it and has to be reached by a call.
template <WalkEnd kEnd>
__attribute__((target("avx2"))) std::size_t Avx2SingleForward(const float* w, std::size_t first,
                                                              std::size_t last, double level,
                                                              double threshold) {
    return Avx2Forward<kEnd>(w, first, last, level, threshold);
}

template <WalkEnd kEnd>
__attribute__((target("avx2"))) std::size_t Avx2SingleBackward(const float* w,
                                                               std::size_t first,
                                                               std::size_t last, double level,
                                                               double threshold) {
    return Avx2Backward<kEnd>(w, first, last, level, threshold);
}

// The two walks share the level's and the threshold's lanes.
template <WalkEnd kEnd>
__attribute__((target("avx2"))) WalkEnds Avx2BothWays(const float* w, std::size_t first,
                                                      std::size_t at, std::size_t last,
                                                      double level, double threshold) {
    // Sample at is left out of both ranges. As at < last, at + 1 is at most last, and the upper
    // walk over an empty range gives last.
    return {Avx2Backward<kEnd>(w, first, at, level, threshold),
            Avx2Forward<kEnd>(w, at + 1, last, level, threshold)};
}

#endif
#endif

// Picks the kernels by path. The path is taken as given, so Avx2 may be passed only where the
// processor has it. Where a path's kernels aren't compiled in, as Avx2 on Windows, control falls
// through to the plain walks, which give the same positions.
template <WalkEnd kEnd>
WalkEnds BothWays(VectorPath path, const float* w, std::size_t first, std::size_t at,
                  std::size_t last, double level, double threshold) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) return Avx2BothWays<kEnd>(w, first, at, last, level, threshold);
#endif
    if (path == VectorPath::Sse2) {
        return {Sse2Backward<kEnd>(w, first, at, level, threshold),
                Sse2Forward<kEnd>(w, at + 1, last, level, threshold)};
    }
#endif
    (void)path;
    return {PlainBackward<kEnd>(w, first, at, level, threshold),
            PlainForward<kEnd>(w, at + 1, last, level, threshold)};
}

template <WalkEnd kEnd>
std::size_t Forward(VectorPath path, const float* w, std::size_t first, std::size_t last,
                    double level, double threshold) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) {
        return Avx2SingleForward<kEnd>(w, first, last, level, threshold);
    }
#endif
    if (path == VectorPath::Sse2) return Sse2Forward<kEnd>(w, first, last, level, threshold);
#endif
    (void)path;
    return PlainForward<kEnd>(w, first, last, level, threshold);
}

template <WalkEnd kEnd>
std::size_t Backward(VectorPath path, const float* w, std::size_t first, std::size_t last,
                     double level, double threshold) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) {
        return Avx2SingleBackward<kEnd>(w, first, last, level, threshold);
    }
#endif
    if (path == VectorPath::Sse2) return Sse2Backward<kEnd>(w, first, last, level, threshold);
#endif
    (void)path;
    return PlainBackward<kEnd>(w, first, last, level, threshold);
}

// The reach of the sample at from to the right and to the left, with the threshold given.
template <typename Walks>
int RightReach(const float* w, std::size_t size, std::size_t from, double threshold) {
    // The level is the sample's own value and the walk starts one to its right. Without a hit the
    // reach stops at the last sample: from = 90 in a wave of 100 gives 9, whereas a hit at 95
    // gives 5.
    const std::size_t x = Walks::Forward(w, from + 1, size, w[from], threshold);
    return static_cast<int>((x < size ? x : size - 1) - from);
}

template <typename Walks>
int LeftReach(const float* w, std::size_t from, double threshold) {
    // The range ends at from, so a result of from means no hit, and the reach is then from itself,
    // down to sample 0. From sample 40, a hit at 37 gives 3 and no hit gives 40.
    const std::size_t x = Walks::Backward(w, 0, from, w[from], threshold);
    return static_cast<int>(x < from ? from - x : from);
}

// SwingWidths with the walks of one path, inlined into the loop over the swings.
template <typename Walks>
[[gnu::always_inline]] inline void WidthsWith(const float* w, std::size_t size,
                                              const int* positions, std::size_t m,
                                              double fraction, int* widths) {
    // The sign is tested before the conversion, as a negative position would otherwise become a
    // huge unsigned one.
    const auto inside = [size](int x) {
        return x >= 0 && static_cast<std::size_t>(x) < size;
    };
    int leftReach = 0;  // of the element at positions[i], towards the one before
    // Each turn handles one swing: it completes the width of the element at i and keeps the left
    // reach of the element at i + 1 for the next turn.
    for (std::size_t i = 0; i + 1 < m; ++i) {
        // Both reaches stay 0 when either end of the swing lies outside the wave; an inner element
        // then still gets the reach from its other swing.
        int rightReach = 0;
        int nextLeft = 0;
        if (inside(positions[i]) && inside(positions[i + 1])) {
            const auto from = static_cast<std::size_t>(positions[i]);
            const auto to = static_cast<std::size_t>(positions[i + 1]);
            // The same threshold from either end: |a - b| is |b - a|.
            const double threshold = fraction * std::fabs(static_cast<double>(w[from]) -
                                                          static_cast<double>(w[to]));
            // With fraction 0.5 and values 10 and 2 the threshold is 4: the right walk stops at
            // the first sample below 6 or above 14, the left walk at the first below -2 or above
            // 6. Equal values give threshold 0, so the first differing sample stops a walk. A NaN
            // at either end makes the threshold NaN, and both walks run to the wave's ends.
            rightReach = RightReach<Walks>(w, size, from, threshold);
            nextLeft = LeftReach<Walks>(w, to, threshold);
        }
        // The first element has no swing on its left, so its right reach is doubled. With reaches
        // 3 and 4 over the first swing and 5 to the right in the second, the widths begin 6, 9.
        widths[i] = i == 0 ? 2 * rightReach : leftReach + rightReach;
        leftReach = nextLeft;
    }
    // leftReach now belongs to the last element; a reach of 2 gives 6. The index relies on m not
    // being 0, for which m - 1 would wrap.
    widths[m - 1] = 2 * leftReach + 2;
}

// The walks are handed to WidthsWith as a type, so the choice of path is settled at compile time
// and costs nothing inside the loop. All three such types use Beyond, under which a NaN sample
// doesn't cut a reach short.
struct PlainWalks {
    static std::size_t Forward(const float* w, std::size_t first, std::size_t last, double level,
                               double threshold) {
        return PlainForward<WalkEnd::Beyond>(w, first, last, level, threshold);
    }
    static std::size_t Backward(const float* w, std::size_t first, std::size_t last,
                                double level, double threshold) {
        return PlainBackward<WalkEnd::Beyond>(w, first, last, level, threshold);
    }
};

// Each path has its own function of this kind, into which the always-inlined loop is compiled with
// that path's walks.
void PlainWidths(const float* w, std::size_t size, const int* positions, std::size_t m,
                 double fraction, int* widths) {
    WidthsWith<PlainWalks>(w, size, positions, m, fraction, widths);
}

#if defined(__SSE2__)

struct Sse2Walks {
    static std::size_t Forward(const float* w, std::size_t first, std::size_t last, double level,
                               double threshold) {
        return Sse2Forward<WalkEnd::Beyond>(w, first, last, level, threshold);
    }
    static std::size_t Backward(const float* w, std::size_t first, std::size_t last,
                                double level, double threshold) {
        return Sse2Backward<WalkEnd::Beyond>(w, first, last, level, threshold);
    }
};

void Sse2Widths(const float* w, std::size_t size, const int* positions, std::size_t m,
                double fraction, int* widths) {
    WidthsWith<Sse2Walks>(w, size, positions, m, fraction, widths);
}

#if !defined(_WIN32)

// The members carry the AVX2 target themselves, since the always-inlined walks can only be inlined
// into code compiled for AVX2.
struct Avx2Walks {
    __attribute__((target("avx2"))) static std::size_t Forward(const float* w, std::size_t first,
                                                               std::size_t last, double level,
                                                               double threshold) {
        return Avx2Forward<WalkEnd::Beyond>(w, first, last, level, threshold);
    }
    __attribute__((target("avx2"))) static std::size_t Backward(const float* w,
                                                                std::size_t first,
                                                                std::size_t last, double level,
                                                                double threshold) {
        return Avx2Backward<WalkEnd::Beyond>(w, first, last, level, threshold);
    }
};

// Flattened: the walks, which WidthsWith cannot take inline outside code for AVX2, are
// inlined here.
__attribute__((target("avx2"), flatten)) void Avx2Widths(const float* w, std::size_t size,
                                                const int* positions, std::size_t m,
                                                double fraction, int* widths) {
    WidthsWith<Avx2Walks>(w, size, positions, m, fraction, widths);
}

#endif
#endif

}  // namespace

// The path is tested once for the whole list and not for every walk, which matters as a list of m
// elements makes up to 2 x (m - 1) short walks.
void SwingWidths(VectorPath path, const float* w, std::size_t size, const int* positions,
                 std::size_t m, double fraction, int* widths) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) return Avx2Widths(w, size, positions, m, fraction, widths);
#endif
    if (path == VectorPath::Sse2) return Sse2Widths(w, size, positions, m, fraction, widths);
#endif
    (void)path;
    PlainWidths(w, size, positions, m, fraction, widths);
}

// Turns the run-time end into a template argument before the walk starts, so that the comparison
// isn't chosen again for each sample.
std::size_t WalkForward(VectorPath path, WalkEnd end, const float* w, std::size_t first,
                        std::size_t last, double level, double threshold) {
    return end == WalkEnd::Beyond
               ? Forward<WalkEnd::Beyond>(path, w, first, last, level, threshold)
               : Forward<WalkEnd::NotWithin>(path, w, first, last, level, threshold);
}

// Needs first <= at < last; the results are sample positions, not distances from at.
WalkEnds WalkBothWays(VectorPath path, WalkEnd end, const float* w, std::size_t first,
                      std::size_t at, std::size_t last, double level, double threshold) {
    return end == WalkEnd::Beyond
               ? BothWays<WalkEnd::Beyond>(path, w, first, at, last, level, threshold)
               : BothWays<WalkEnd::NotWithin>(path, w, first, at, last, level, threshold);
}

// Has the same "none" value as WalkForward, last, although the walk runs towards first; callers
// must compare with last and not with first, which can be a real hit.
std::size_t WalkBackward(VectorPath path, WalkEnd end, const float* w, std::size_t first,
                         std::size_t last, double level, double threshold) {
    return end == WalkEnd::Beyond
               ? Backward<WalkEnd::Beyond>(path, w, first, last, level, threshold)
               : Backward<WalkEnd::NotWithin>(path, w, first, last, level, threshold);
}

}  // namespace kesvar
