// Direction changes, many neighbours compared at once. Between two turns the walk only looks
// for the next pair that does not go on in the direction it has (for a rising walk, the next
// x[j - 1] < x[j] that fails); that search compares sixteen (AVX2) or eight (SSE2) pairs a step.
// At the pair it stops on, the plain walk's rule decides: a pair going the other way is a turn
// and the walk turns, equal neighbours or values that do not compare change nothing, and the
// search goes on from the next pair.
#include "barcode/turn_kernels.h"

#include <bit>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

namespace {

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

// Whether the pair ending at j goes on in the walk's direction.
template <bool kRising>
bool GoesOn(const double* x, std::size_t j) {
    return kRising ? x[j - 1] < x[j] : x[j - 1] > x[j];
}

template <bool kRising>
std::size_t PlainStop(const double* x, std::size_t j, std::size_t size) {
    while (j < size && GoesOn<kRising>(x, j)) ++j;
    return j;
}

// The walk from first to size with a search for the next stop: Stop<kRising>(x, j, size) is
// the first pair from j that does not go on in that direction, or size.
template <std::size_t (*RisingStop)(const double*, std::size_t, std::size_t),
          std::size_t (*FallingStop)(const double*, std::size_t, std::size_t)>
void WalkByStops(const double* x, std::size_t first, std::size_t size, bool& rising,
                 TurnList& turns) {
    bool up = rising;
    std::size_t j = first;
    while (true) {
        j = up ? RisingStop(x, j, size) : FallingStop(x, j, size);
        if (j >= size) break;
        // A pair going the other way turns the walk; equal neighbours and a NaN do not.
        if (up ? x[j - 1] > x[j] : x[j - 1] < x[j]) {
            turns.push_back(static_cast<double>(j - 1));
            up = !up;
        }
        ++j;
    }
    rising = up;
}

#if defined(__SSE2__)

// All ones in lane m where the pair ending at j + m goes on, m = 0, 1.
template <bool kRising>
__m128d Sse2Lanes(const double* x, std::size_t j) {
    const __m128d before = _mm_loadu_pd(x + j - 1);
    const __m128d after = _mm_loadu_pd(x + j);
    return kRising ? _mm_cmplt_pd(before, after) : _mm_cmpgt_pd(before, after);
}

// Eight pairs a step, whose test needs one mask; then two at a time to the stop.
template <bool kRising>
std::size_t Sse2Stop(const double* x, std::size_t j, std::size_t size) {
    for (; j + 8 <= size; j += 8) {
        const __m128d on =
            _mm_and_pd(_mm_and_pd(Sse2Lanes<kRising>(x, j), Sse2Lanes<kRising>(x, j + 2)),
                       _mm_and_pd(Sse2Lanes<kRising>(x, j + 4), Sse2Lanes<kRising>(x, j + 6)));
        if (_mm_movemask_pd(on) != 0b11) break;
    }
    for (; j + 2 <= size; j += 2) {
        const unsigned on = static_cast<unsigned>(_mm_movemask_pd(Sse2Lanes<kRising>(x, j)));
        if (on != 0b11) return j + static_cast<std::size_t>(std::countr_one(on));
    }
    return PlainStop<kRising>(x, j, size);
}

#if !defined(_WIN32)

// All ones in lane m where the pair ending at j + m goes on, m = 0 .. 3.
template <bool kRising>
__attribute__((target("avx2"))) __m256d Avx2Lanes(const double* x, std::size_t j) {
    return _mm256_cmp_pd(_mm256_loadu_pd(x + j - 1), _mm256_loadu_pd(x + j),
                         kRising ? _CMP_LT_OQ : _CMP_GT_OQ);
}

// Bit m set where the pair ending at j + m goes on, m = 0 .. 3.
template <bool kRising>
__attribute__((target("avx2"))) unsigned Avx2GoesOn(const double* x, std::size_t j) {
    return static_cast<unsigned>(_mm256_movemask_pd(Avx2Lanes<kRising>(x, j)));
}

// Sixteen pairs a step, whose test needs one mask; the position within them only at the stop.
template <bool kRising>
__attribute__((target("avx2"))) std::size_t Avx2Stop(const double* x, std::size_t j,
                                                     std::size_t size) {
    for (; j + 16 <= size; j += 16) {
        const __m256d on =
            _mm256_and_pd(_mm256_and_pd(Avx2Lanes<kRising>(x, j), Avx2Lanes<kRising>(x, j + 4)),
                          _mm256_and_pd(Avx2Lanes<kRising>(x, j + 8), Avx2Lanes<kRising>(x, j + 12)));
        if (_mm256_movemask_pd(on) != 0b1111) break;
    }
    for (; j + 4 <= size; j += 4) {
        const unsigned on = Avx2GoesOn<kRising>(x, j);
        if (on != 0b1111) return j + static_cast<std::size_t>(std::countr_one(on));
    }
    return PlainStop<kRising>(x, j, size);
}

#endif
#endif

}  // namespace

void AppendDirectionChanges(VectorPath path, const double* x, std::size_t first, std::size_t size,
                            bool& rising, TurnList& turns) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) {
        WalkByStops<Avx2Stop<true>, Avx2Stop<false>>(x, first, size, rising, turns);
        return;
    }
#endif
    if (path == VectorPath::Sse2) {
        WalkByStops<Sse2Stop<true>, Sse2Stop<false>>(x, first, size, rising, turns);
        return;
    }
#endif
    (void)path;
    PlainChanges(x, first, size, rising, turns);
}

}  // namespace kesvar
