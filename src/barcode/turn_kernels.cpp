// Direction changes, many neighbours compared at once. Between two turns the walk only looks
// for the next pair that does not go on in the direction it has (for a rising walk, the next
// x[j - 1] < x[j] that fails); that search compares sixteen pairs a step, eight floats a
// comparison (AVX2) or four (SSE2). At the pair it stops on, the plain walk's rule decides: a
// pair going the other way is a turn and the walk turns, equal neighbours or values that do not
// compare change nothing, and the search goes on from the next pair.
#include "barcode/turn_kernels.h"

#include <bit>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

namespace {

void PlainChanges(const float* x, std::size_t first, std::size_t last, bool& rising,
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
bool GoesOn(const float* x, std::size_t j) {
    return kRising ? x[j - 1] < x[j] : x[j - 1] > x[j];
}

template <bool kRising>
std::size_t PlainStop(const float* x, std::size_t j, std::size_t size) {
    while (j < size && GoesOn<kRising>(x, j)) ++j;
    return j;
}

// The walk from first to size with a search for the next stop: Stop<kRising>(x, j, size) is
// the first pair from j that does not go on in that direction, or size.
template <std::size_t (*RisingStop)(const float*, std::size_t, std::size_t),
          std::size_t (*FallingStop)(const float*, std::size_t, std::size_t)>
void WalkByStops(const float* x, std::size_t first, std::size_t size, bool& rising,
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

// The pairs tested a step; a step's bit m is set where the pair ending at j + m goes on.
constexpr std::size_t kStepPairs = 16;
constexpr unsigned kAllGoOn = (1u << kStepPairs) - 1;

// The first pair from j whose bit is clear in a step's bits (the stop's offset).
std::size_t FirstStop(unsigned bits) { return static_cast<std::size_t>(std::countr_one(bits)); }

// Bit m set where the pair ending at j + m goes on, m = 0 .. 3.
template <bool kRising>
unsigned Sse2GoesOn(const float* x, std::size_t j) {
    const __m128 before = _mm_loadu_ps(x + j - 1);
    const __m128 after = _mm_loadu_ps(x + j);
    return static_cast<unsigned>(
        _mm_movemask_ps(kRising ? _mm_cmplt_ps(before, after) : _mm_cmpgt_ps(before, after)));
}

template <bool kRising>
std::size_t Sse2Stop(const float* x, std::size_t j, std::size_t size) {
    for (; j + kStepPairs <= size; j += kStepPairs) {
        const unsigned on = Sse2GoesOn<kRising>(x, j) | Sse2GoesOn<kRising>(x, j + 4) << 4 |
                            Sse2GoesOn<kRising>(x, j + 8) << 8 |
                            Sse2GoesOn<kRising>(x, j + 12) << 12;
        if (on != kAllGoOn) return j + FirstStop(on);
    }
    for (; j + 4 <= size; j += 4) {
        const unsigned on = Sse2GoesOn<kRising>(x, j);
        if (on != 0b1111) return j + FirstStop(on);
    }
    return PlainStop<kRising>(x, j, size);
}

#if !defined(_WIN32)

// Bit m set where the pair ending at j + m goes on, m = 0 .. 7.
template <bool kRising>
__attribute__((target("avx2"))) unsigned Avx2GoesOn(const float* x, std::size_t j) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(
        _mm256_loadu_ps(x + j - 1), _mm256_loadu_ps(x + j), kRising ? _CMP_LT_OQ : _CMP_GT_OQ)));
}

template <bool kRising>
__attribute__((target("avx2"))) std::size_t Avx2Stop(const float* x, std::size_t j,
                                                     std::size_t size) {
    for (; j + kStepPairs <= size; j += kStepPairs) {
        const unsigned on = Avx2GoesOn<kRising>(x, j) | Avx2GoesOn<kRising>(x, j + 8) << 8;
        if (on != kAllGoOn) return j + FirstStop(on);
    }
    if (j + 8 <= size) {
        const unsigned on = Avx2GoesOn<kRising>(x, j);
        if (on != 0xFF) return j + FirstStop(on);
        j += 8;
    }
    return PlainStop<kRising>(x, j, size);
}

#endif
#endif

}  // namespace

void AppendDirectionChanges(VectorPath path, const float* x, std::size_t first, std::size_t size,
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
