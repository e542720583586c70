// Direction changes four neighbours at a time. Where all four pairs differ, the direction after
// each is its "less than" bit, and a turn lies wherever that bit differs from the one before;
// a group holding equal neighbours or values that do not compare goes the plain way.
#include "barcode/turn_kernels.h"

#include <bit>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

namespace {

constexpr std::size_t kGroup = 4;
constexpr unsigned kAllPairs = (1u << kGroup) - 1;

void PlainChanges(const double* x, std::size_t first, std::size_t last, bool& rising,
                  TurnList& turns) {
    for (std::size_t j = first; j < last; ++j) {
        if (x[j - 1] < x[j] && !rising) {
            turns.push_back(static_cast<double>(j - 1));  // a valley
            rising = true;
        } else if (x[j - 1] > x[j] && rising) {
            turns.push_back(static_cast<double>(j - 1));  // a peak
            rising = false;
        }
    }
}

// The group from j: its bits of x[j + m - 1] < x[j + m] (less) and > (greater).
struct PairMasks {
    unsigned less;
    unsigned greater;
};

// Appends the group's turns from its masks, or walks it plainly; the direction after it.
void GroupChanges(const double* x, std::size_t j, PairMasks masks, bool& rising, TurnList& turns) {
    if ((masks.less | masks.greater) != kAllPairs) {
        PlainChanges(x, j, j + kGroup, rising, turns);
        return;
    }
    unsigned changes = (masks.less ^ ((masks.less << 1) | (rising ? 1u : 0u))) & kAllPairs;
    while (changes != 0) {
        const unsigned m = static_cast<unsigned>(std::countr_zero(changes));
        turns.push_back(static_cast<double>(j + m - 1));
        changes &= changes - 1;
    }
    rising = ((masks.less >> (kGroup - 1)) & 1u) != 0;
}

#if defined(__SSE2__)

PairMasks Sse2Masks(const double* x, std::size_t j) {
    const __m128d before0 = _mm_loadu_pd(x + j - 1);
    const __m128d after0 = _mm_loadu_pd(x + j);
    const __m128d before1 = _mm_loadu_pd(x + j + 1);
    const __m128d after1 = _mm_loadu_pd(x + j + 2);
    const unsigned less = static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(before0, after0))) |
                          static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(before1, after1)))
                              << 2;
    const unsigned greater = static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(before0, after0))) |
                             static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(before1, after1)))
                                 << 2;
    return {less, greater};
}

// Whether the four pairs from j all go on in the direction the walk has, by the comparison of
// that direction alone.
bool Sse2Onward(const double* x, std::size_t j, bool rising) {
    const __m128d before0 = _mm_loadu_pd(x + j - 1);
    const __m128d after0 = _mm_loadu_pd(x + j);
    const __m128d before1 = _mm_loadu_pd(x + j + 1);
    const __m128d after1 = _mm_loadu_pd(x + j + 2);
    const __m128d onward = rising ? _mm_and_pd(_mm_cmplt_pd(before0, after0),
                                               _mm_cmplt_pd(before1, after1))
                                  : _mm_and_pd(_mm_cmpgt_pd(before0, after0),
                                               _mm_cmpgt_pd(before1, after1));
    return _mm_movemask_pd(onward) == 0b11;
}

void Sse2Changes(const double* x, std::size_t first, std::size_t size, bool& rising,
                 TurnList& turns) {
    std::size_t j = first;
    for (; j + kGroup <= size; j += kGroup) {
        if (Sse2Onward(x, j, rising)) continue;
        GroupChanges(x, j, Sse2Masks(x, j), rising, turns);
    }
    PlainChanges(x, j, size, rising, turns);
}

#if !defined(_WIN32)

// The less-than and greater-than masks of the four pairs from j.
__attribute__((target("avx2"))) PairMasks Avx2Masks(const double* x, std::size_t j) {
    const __m256d before = _mm256_loadu_pd(x + j - 1);
    const __m256d after = _mm256_loadu_pd(x + j);
    return {static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(before, after, _CMP_LT_OQ))),
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(before, after, _CMP_GT_OQ)))};
}

// Whether the eight pairs from j all go on in the direction the walk has: each rises (rising)
// or falls. One comparison a group, the one of that direction.
__attribute__((target("avx2"))) bool Avx2Onward(const double* x, std::size_t j, bool rising) {
    const __m256d before0 = _mm256_loadu_pd(x + j - 1);
    const __m256d after0 = _mm256_loadu_pd(x + j);
    const __m256d before1 = _mm256_loadu_pd(x + j + kGroup - 1);
    const __m256d after1 = _mm256_loadu_pd(x + j + kGroup);
    const __m256d onward =
        rising ? _mm256_and_pd(_mm256_cmp_pd(before0, after0, _CMP_LT_OQ),
                               _mm256_cmp_pd(before1, after1, _CMP_LT_OQ))
               : _mm256_and_pd(_mm256_cmp_pd(before0, after0, _CMP_GT_OQ),
                               _mm256_cmp_pd(before1, after1, _CMP_GT_OQ));
    return static_cast<unsigned>(_mm256_movemask_pd(onward)) == kAllPairs;
}

// Two groups a step: most hold no turn, all eight pairs going on in the direction they had.
__attribute__((target("avx2"))) void Avx2Changes(const double* x, std::size_t first,
                                                 std::size_t size, bool& rising, TurnList& turns) {
    std::size_t j = first;
    for (; j + 2 * kGroup <= size; j += 2 * kGroup) {
        if (Avx2Onward(x, j, rising)) continue;
        GroupChanges(x, j, Avx2Masks(x, j), rising, turns);
        GroupChanges(x, j + kGroup, Avx2Masks(x, j + kGroup), rising, turns);
    }
    for (; j + kGroup <= size; j += kGroup) GroupChanges(x, j, Avx2Masks(x, j), rising, turns);
    PlainChanges(x, j, size, rising, turns);
}

#endif
#endif

}  // namespace

void AppendDirectionChanges(VectorPath path, const double* x, std::size_t first, std::size_t size,
                            bool& rising, TurnList& turns) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) {
        Avx2Changes(x, first, size, rising, turns);
        return;
    }
#endif
    if (path == VectorPath::Sse2) {
        Sse2Changes(x, first, size, rising, turns);
        return;
    }
#endif
    (void)path;
    PlainChanges(x, first, size, rising, turns);
}

}  // namespace kesvar
