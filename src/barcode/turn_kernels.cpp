// Direction changes, many neighbours compared at once. SSE2: between two turns the walk only
// looks for the next pair that does not go on in the direction it has (for a rising walk, the
// next x[j - 1] < x[j] that fails), sixteen pairs a step, four floats a comparison; at the pair
// it stops on, the plain walk's rule decides: a pair going the other way is a turn and the walk
// turns, equal neighbours or values that do not compare change nothing, and the search goes on
// from the next pair. AVX2: the turns of 32 pairs at once from their bits (below).
#include "barcode/turn_kernels.h"

#include <bit>
#include <cstdint>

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

// The pairs a block of the AVX2 walk compares: four vectors of eight.
constexpr std::size_t kBlockPairs = 32;

// Bit m set where the pair ending at j + m compares as kPredicate (an ordered comparison of
// x[j + m - 1] with x[j + m]), m = 0 .. 31.
template <int kPredicate>
__attribute__((target("avx2"))) std::uint32_t Avx2BlockBits(const float* x, std::size_t j) {
    std::uint32_t bits = 0;
    for (std::size_t v = 0; v < kBlockPairs; v += 8) {
        const __m256 pairs =
            _mm256_cmp_ps(_mm256_loadu_ps(x + j + v - 1), _mm256_loadu_ps(x + j + v), kPredicate);
        bits |= static_cast<std::uint32_t>(_mm256_movemask_ps(pairs)) << v;
    }
    return bits;
}

// The rising pairs of the block from j (bit m: the pair ending at j + m), and whether every
// pair of it rises or falls.
struct BlockPairs {
    std::uint32_t rises;
    bool allMove;
};

__attribute__((target("avx2"))) BlockPairs Avx2Block(const float* x, std::size_t j) {
    std::uint32_t rises = 0;
    __m256 allMove = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (std::size_t v = 0; v < kBlockPairs; v += 8) {
        const __m256 before = _mm256_loadu_ps(x + j + v - 1);
        const __m256 after = _mm256_loadu_ps(x + j + v);
        rises |=
            static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(before, after, _CMP_LT_OQ)))
            << v;
        allMove = _mm256_and_ps(allMove, _mm256_cmp_ps(before, after, _CMP_NEQ_OQ));
    }
    return {rises, _mm256_movemask_ps(allMove) == 0xFF};
}

// The turns of the AVX2 walk are gathered in a buffer of its own and appended to the list a
// buffer at a time (the list's own appends took a check of its room and its fields loaded and
// stored again for every turn): room for the turns of the blocks the buffer takes before it is
// full.
constexpr std::size_t kBufferedTurns = 256;

// Writes j + m - 1 for every bit m of changes, in increasing order, from found[count]; returns
// the count after them.
std::size_t AddBlockTurns(double* found, std::size_t count, std::size_t j,
                          std::uint32_t changes) {
    const auto base = static_cast<std::int64_t>(j) - 1;
    for (; changes != 0; changes &= changes - 1) {
        found[count++] = static_cast<double>(base + std::countr_zero(changes));
    }
    return count;
}

// The walk a block of 32 pairs at a time. Every pair that changes the walk at all rises or
// falls (equal neighbours and NaNs are passed over), and the walk turns at a rising or falling
// pair exactly where it does not go the way the one before such a pair went (or the walk's
// direction, for the block's first). So the rising pairs are squeezed together (bit extract),
// the direction changes among them are their bits that differ from the bit before, and these
// are put back at their pairs (bit deposit): a block without equal neighbours or NaNs skips
// both steps.
__attribute__((target("avx2,bmi2"))) void Avx2BlockWalk(const float* x, std::size_t first,
                                                        std::size_t size, bool& rising,
                                                        TurnList& turns) {
    std::size_t j = first;
    std::uint32_t before = rising ? 1 : 0;
    double found[kBufferedTurns];
    std::size_t count = 0;
    for (; j + kBlockPairs <= size; j += kBlockPairs) {
        const auto [rises, allMove] = Avx2Block(x, j);
        std::uint32_t changes;
        if (allMove) {
            changes = rises ^ (rises << 1 | before);
            before = rises >> (kBlockPairs - 1);
        } else {
            const std::uint32_t moves = Avx2BlockBits<_CMP_NEQ_OQ>(x, j);
            if (moves == 0) continue;
            const std::uint32_t squeezed = _pext_u32(rises, moves);
            changes = _pdep_u32(squeezed ^ (squeezed << 1 | before), moves);
            // The direction of the block's last rising or falling pair.
            before = (rises >> (kBlockPairs - 1 - std::countl_zero(moves))) & 1;
        }
        count = AddBlockTurns(found, count, j, changes);
        if (count > kBufferedTurns - kBlockPairs) {
            turns.insert(turns.end(), found, found + count);
            count = 0;
        }
    }
    turns.insert(turns.end(), found, found + count);
    rising = before != 0;
    PlainChanges(x, j, size, rising, turns);
}

#endif
#endif

}  // namespace

void AppendDirectionChanges(VectorPath path, const float* x, std::size_t first, std::size_t size,
                            bool& rising, TurnList& turns) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) {
        Avx2BlockWalk(x, first, size, rising, turns);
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
