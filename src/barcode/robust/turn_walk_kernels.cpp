// Turn walks stepped together. The plain walk finds the end of a run by a branch on every
// sample, which the processor cannot foresee at the run's end; here every sample goes through
// the same selections, for up to four walks in the lanes of a register, so that no walk waits
// on a mispredicted branch and the walks' chains of comparisons overlap. Only a point taken
// back is a branch (with the plain search for the extreme to go back to).
//
// A walk seeking a minimum looks at its samples with the sign flipped (an exact negation), so
// that both directions seek a maximum: a sample is further where it is greater than the best so
// far, the swing back is best - sample, and a turning point is plausible where it is at least
// spaceFloor (seeking a maximum) or -barCeiling (seeking a minimum). Every comparison is the
// plain walk's with both sides negated, NaNs included.
//
// A walk's points alternate between maxima and minima (a point taken back is followed by one of
// its own kind), and the last one is always of the other kind than the run in progress: the
// kernel keeps only their indices.
#include "barcode/robust/turn_walk_kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The AVX2 kernel: on x86-64 outside Windows (see vector_path.cpp).
#if defined(__x86_64__) && !defined(_WIN32)
#define KESVAR_TURN_WALKS_AVX2 1
#endif

namespace kesvar::robust {

#if defined(__SSE2__)

namespace {

constexpr std::size_t kAvx2Lanes = 4;
constexpr std::size_t kSse2Lanes = 2;

// The extreme of the samples from to to in the direction isMax, the earliest of equal ones, as
// the plain walk searches for it.
std::size_t Extreme(const double* x, std::size_t from, std::size_t to, bool isMax) {
    std::size_t best = from;
    for (std::size_t i = from + 1; i <= to; ++i) {
        if (isMax ? x[i] > x[best] : x[i] < x[best]) best = i;
    }
    return best;
}

// The sample as a walk looks at it: flipped when it seeks a minimum.
double Seen(const double* x, std::size_t i, bool seekMax) { return seekMax ? x[i] : -x[i]; }

// One lane's walk: its points as indices, with room for a point at every sample left.
struct LaneWalk {
    TurnWalk* walk;
    std::vector<std::size_t>* stack;
    std::size_t count;
};

void LoadStack(LaneWalk& lane) {
    const std::vector<Turn>& turns = *lane.walk->turns;
    lane.stack->resize(turns.size() + (lane.walk->size - lane.walk->next) + 1);
    for (std::size_t k = 0; k < turns.size(); ++k) (*lane.stack)[k] = turns[k].index;
    lane.count = turns.size();
}

void StoreStack(const LaneWalk& lane) {
    std::vector<Turn>& turns = *lane.walk->turns;
    turns.resize(lane.count);
    bool isMax = !lane.walk->seekMax;  // the last point's kind
    for (std::size_t k = lane.count; k-- > 0; isMax = !isMax) turns[k] = {(*lane.stack)[k], isMax};
}

// The end of a run on the wrong side in one lane, at sample i (as StepWalk takes a point back):
// the lane's stack loses its last point, the bump goes into the walk's bumps, and the walk goes
// on, the other way, from the extreme since that point. Returns the new candidate.
std::size_t TakeBack(LaneWalk& lane, std::size_t i, std::size_t extreme, bool seekMax) {
    std::vector<std::size_t>& stack = *lane.stack;
    const std::size_t from = lane.count == 0 ? 0 : stack[lane.count - 1];
    const std::size_t takenBack = lane.count == 0 ? kNoPoint : from;
    const std::size_t before = lane.count >= 2 ? stack[lane.count - 2] : kNoPoint;
    if (lane.count != 0) --lane.count;
    const std::size_t resumed = Extreme(lane.walk->x, from, i, !seekMax);
    lane.walk->bumps->push_back({takenBack, before, extreme, i, resumed, seekMax});
    return resumed;
}

// Each lane's count of points from the free slot above them.
template <std::size_t lanesCount>
void CountsFromTops(std::array<LaneWalk, lanesCount>& lanes,
                    const std::array<const std::size_t*, lanesCount>& tops) {
    for (std::size_t l = 0; l < lanesCount; ++l) {
        lanes[l].count = static_cast<std::size_t>(tops[l] - lanes[l].stack->data());
    }
}

// The lanes of a 64-bit pair as indices (on 32-bit x86 the indices are the low halves).
inline std::size_t LowIndex(__m128i v) {
#if defined(__x86_64__)
    return static_cast<std::size_t>(_mm_cvtsi128_si64(v));
#else
    return static_cast<std::size_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)));
#endif
}
inline std::size_t HighIndex(__m128i v) { return LowIndex(_mm_unpackhi_epi64(v, v)); }

inline __m128d Select(__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

// Two walks in the halves of SSE2 registers: the AVX2 kernel below, step for step, with the
// selections made of masks.
void Sse2Walks(std::array<LaneWalk, kSse2Lanes>& lanes, std::size_t steps) {
    const TurnWalk& a = *lanes[0].walk;
    const TurnWalk& b = *lanes[1].walk;
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128i one = _mm_set_epi64x(1, 1);
    const __m128d swings = _mm_set_pd(b.swing, a.swing);
    const __m128d floors = _mm_set_pd(b.spaceFloor, a.spaceFloor);
    const __m128d ceilings = _mm_set_pd(-b.barCeiling, -a.barCeiling);
    const auto all = [](bool lane) { return static_cast<long long>(lane ? -1 : 0); };
    __m128d seekMin = _mm_castsi128_pd(_mm_set_epi64x(all(!b.seekMax), all(!a.seekMax)));
    __m128i at = _mm_set_epi64x(static_cast<long long>(b.next), static_cast<long long>(a.next));
    __m128i candidate =
        _mm_set_epi64x(static_cast<long long>(b.candidate), static_cast<long long>(a.candidate));
    __m128d best = _mm_set_pd(Seen(b.x, b.candidate, b.seekMax), Seen(a.x, a.candidate, a.seekMax));
    std::size_t* top0 = lanes[0].stack->data() + lanes[0].count;
    std::size_t* top1 = lanes[1].stack->data() + lanes[1].count;
    const double* const x0 = a.x + a.next;
    const double* const x1 = b.x + b.next;

    for (std::size_t j = 0; j < steps; ++j) {
        const __m128d y =
            _mm_xor_pd(_mm_loadh_pd(_mm_load_sd(x0 + j), x1 + j), _mm_and_pd(seekMin, signBit));
        const __m128d further = _mm_cmplt_pd(best, y);
        const __m128d ends = _mm_andnot_pd(further, _mm_cmpnlt_pd(_mm_sub_pd(best, y), swings));
        const __m128d plausible = _mm_cmple_pd(Select(seekMin, ceilings, floors), best);
        *top0 = LowIndex(candidate);
        *top1 = HighIndex(candidate);
        const unsigned kept = static_cast<unsigned>(_mm_movemask_pd(_mm_and_pd(ends, plausible)));
        top0 += kept & 1;
        top1 += kept >> 1;
        best = Select(ends, _mm_xor_pd(y, signBit), _mm_max_pd(y, best));
        const __m128i candidateBefore = candidate;
        const __m128i moves = _mm_castpd_si128(_mm_or_pd(further, ends));
        candidate = _mm_or_si128(_mm_and_si128(moves, at), _mm_andnot_si128(moves, candidate));
        const __m128d seekMinBefore = seekMin;
        seekMin = _mm_xor_pd(seekMin, ends);
        const unsigned back =
            static_cast<unsigned>(_mm_movemask_pd(_mm_andnot_pd(plausible, ends)));
        if (back != 0) {
            // Points taken back: those lanes go on from the extreme since the point instead.
            std::array<std::size_t, kSse2Lanes> now = {LowIndex(candidate), HighIndex(candidate)};
            const std::array<std::size_t, kSse2Lanes> was = {LowIndex(candidateBefore),
                                                             HighIndex(candidateBefore)};
            alignas(16) std::array<double, kSse2Lanes> bestNow{};
            _mm_store_pd(bestNow.data(), best);
            const unsigned wasMin = static_cast<unsigned>(_mm_movemask_pd(seekMinBefore));
            CountsFromTops(lanes, {top0, top1});
            for (std::size_t l = 0; l < kSse2Lanes; ++l) {
                if (((back >> l) & 1) == 0) continue;
                const bool seekMax = ((wasMin >> l) & 1) == 0;
                now[l] = TakeBack(lanes[l], lanes[l].walk->next + j, was[l], seekMax);
                bestNow[l] = Seen(lanes[l].walk->x, now[l], !seekMax);
            }
            top0 = lanes[0].stack->data() + lanes[0].count;
            top1 = lanes[1].stack->data() + lanes[1].count;
            candidate =
                _mm_set_epi64x(static_cast<long long>(now[1]), static_cast<long long>(now[0]));
            best = _mm_load_pd(bestNow.data());
        }
        at = _mm_add_epi64(at, one);
    }

    CountsFromTops(lanes, {top0, top1});
    const std::array<std::size_t, kSse2Lanes> candidates = {LowIndex(candidate),
                                                            HighIndex(candidate)};
    const unsigned seeksMin = static_cast<unsigned>(_mm_movemask_pd(seekMin));
    for (std::size_t l = 0; l < kSse2Lanes; ++l) {
        TurnWalk& walk = *lanes[l].walk;
        walk.next += steps;
        walk.candidate = candidates[l];
        walk.seekMax = ((seeksMin >> l) & 1) == 0;
    }
}

#if defined(KESVAR_TURN_WALKS_AVX2)

// The addresses of the lanes' free slots, in the lanes of a register: where each step writes
// its candidates.
__attribute__((target("avx2"))) __m256i TopsOf(const std::array<LaneWalk, kAvx2Lanes>& lanes) {
    const auto top = [&lanes](std::size_t l) {
        return reinterpret_cast<std::int64_t>(lanes[l].stack->data() + lanes[l].count);
    };
    return _mm256_set_epi64x(top(3), top(2), top(1), top(0));
}

// The lanes' counts of points from the addresses of their free slots.
__attribute__((target("avx2"))) void CountsFromTops(std::array<LaneWalk, kAvx2Lanes>& lanes,
                                                    __m256i tops) {
    alignas(32) std::array<std::int64_t, kAvx2Lanes> addresses{};
    _mm256_store_si256(reinterpret_cast<__m256i*>(addresses.data()), tops);
    std::array<const std::size_t*, kAvx2Lanes> pointers{};
    for (std::size_t l = 0; l < kAvx2Lanes; ++l) {
        pointers[l] = reinterpret_cast<const std::size_t*>(addresses[l]);
    }
    CountsFromTops(lanes, pointers);
}

// Four walks in the lanes of AVX2 registers. The addresses of the lanes' free slots are lanes of a
// register too, advanced by the mask of the points kept: the counts take two instructions a step,
// not a mask moved out and four shifts, masks and additions.
__attribute__((target("avx2"))) void Avx2Walks(std::array<LaneWalk, kAvx2Lanes>& lanes,
                                               std::size_t steps) {
    std::array<const double*, kAvx2Lanes> x{};
    alignas(32) std::array<double, kAvx2Lanes> swing{};
    alignas(32) std::array<double, kAvx2Lanes> spaceFloor{};
    alignas(32) std::array<double, kAvx2Lanes> negCeiling{};
    alignas(32) std::array<std::int64_t, kAvx2Lanes> seekMinLanes{};
    alignas(32) std::array<std::int64_t, kAvx2Lanes> atLanes{};
    alignas(32) std::array<std::int64_t, kAvx2Lanes> candidateLanes{};
    alignas(32) std::array<double, kAvx2Lanes> bestLanes{};
    for (std::size_t l = 0; l < kAvx2Lanes; ++l) {
        const TurnWalk& walk = *lanes[l].walk;
        x[l] = walk.x + walk.next;
        swing[l] = walk.swing;
        spaceFloor[l] = walk.spaceFloor;
        negCeiling[l] = -walk.barCeiling;
        seekMinLanes[l] = walk.seekMax ? 0 : -1;
        atLanes[l] = static_cast<std::int64_t>(walk.next);
        candidateLanes[l] = static_cast<std::int64_t>(walk.candidate);
        bestLanes[l] = Seen(walk.x, walk.candidate, walk.seekMax);
    }
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256d swings = _mm256_load_pd(swing.data());
    // Where a point must lie, as the lane seeks: spaceFloor for a maximum, -barCeiling for a
    // minimum.
    const __m256d floors = _mm256_load_pd(spaceFloor.data());
    const __m256d ceilings = _mm256_load_pd(negCeiling.data());
    __m256d seekMin = _mm256_castsi256_pd(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(seekMinLanes.data())));
    __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(atLanes.data()));
    __m256i candidate = _mm256_load_si256(reinterpret_cast<const __m256i*>(candidateLanes.data()));
    __m256d best = _mm256_load_pd(bestLanes.data());
    __m256i tops = TopsOf(lanes);
    const __m256i slot = _mm256_set1_epi64x(sizeof(std::size_t));
    const double* const x0 = x[0];
    const double* const x1 = x[1];
    const double* const x2 = x[2];
    const double* const x3 = x[3];

    for (std::size_t j = 0; j < steps; ++j) {
        const __m256d v = _mm256_set_pd(x3[j], x2[j], x1[j], x0[j]);
        const __m256d y = _mm256_xor_pd(v, _mm256_and_pd(seekMin, signBit));
        const __m256d further = _mm256_cmp_pd(best, y, _CMP_LT_OQ);
        const __m256d ends =
            _mm256_andnot_pd(further, _mm256_cmp_pd(_mm256_sub_pd(best, y), swings, _CMP_NLT_UQ));
        const __m256d plausible =
            _mm256_cmp_pd(_mm256_blendv_pd(floors, ceilings, seekMin), best, _CMP_LE_OQ);
        // Every step writes the candidate into the free slot above a lane's points; a point kept
        // stays there.
        const __m128i low = _mm256_castsi256_si128(candidate);
        const __m128i high = _mm256_extracti128_si256(candidate, 1);
        const __m128i topsLow = _mm256_castsi256_si128(tops);
        const __m128i topsHigh = _mm256_extracti128_si256(tops, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(_mm_cvtsi128_si64(topsLow)), low);
        _mm_storeh_pd(reinterpret_cast<double*>(_mm_extract_epi64(topsLow, 1)),
                      _mm_castsi128_pd(low));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(_mm_cvtsi128_si64(topsHigh)), high);
        _mm_storeh_pd(reinterpret_cast<double*>(_mm_extract_epi64(topsHigh, 1)),
                      _mm_castsi128_pd(high));
        const __m256d keeps = _mm256_and_pd(ends, plausible);
        const __m256d takesBack = _mm256_andnot_pd(plausible, ends);
        tops = _mm256_add_epi64(tops, _mm256_and_si256(_mm256_castpd_si256(keeps), slot));
        // A run that ends starts the next one at this sample, seen the other way.
        best = _mm256_blendv_pd(_mm256_max_pd(y, best), _mm256_xor_pd(y, signBit), ends);
        const __m256i candidateBefore = candidate;
        candidate = _mm256_castpd_si256(_mm256_blendv_pd(
            _mm256_castsi256_pd(candidate), _mm256_castsi256_pd(at), _mm256_or_pd(further, ends)));
        const __m256d seekMinBefore = seekMin;
        seekMin = _mm256_xor_pd(seekMin, ends);
        const unsigned back = static_cast<unsigned>(_mm256_movemask_pd(takesBack));
        if (back != 0) {
            // Points taken back: those lanes go on from the extreme since the point instead.
            alignas(32) std::array<std::int64_t, kAvx2Lanes> was{};
            alignas(32) std::array<double, kAvx2Lanes> bestNow{};
            _mm256_store_si256(reinterpret_cast<__m256i*>(was.data()), candidateBefore);
            _mm256_store_si256(reinterpret_cast<__m256i*>(candidateLanes.data()), candidate);
            _mm256_store_pd(bestNow.data(), best);
            const unsigned wasMin = static_cast<unsigned>(_mm256_movemask_pd(seekMinBefore));
            CountsFromTops(lanes, tops);
            for (std::size_t l = 0; l < kAvx2Lanes; ++l) {
                if (((back >> l) & 1) == 0) continue;
                const bool seekMax = ((wasMin >> l) & 1) == 0;
                const std::size_t i = lanes[l].walk->next + j;
                const std::size_t resumed =
                    TakeBack(lanes[l], i, static_cast<std::size_t>(was[l]), seekMax);
                candidateLanes[l] = static_cast<std::int64_t>(resumed);
                bestNow[l] = Seen(lanes[l].walk->x, resumed, !seekMax);
            }
            tops = TopsOf(lanes);
            candidate = _mm256_load_si256(reinterpret_cast<const __m256i*>(candidateLanes.data()));
            best = _mm256_load_pd(bestNow.data());
        }
        at = _mm256_add_epi64(at, one);
    }

    CountsFromTops(lanes, tops);
    _mm256_store_si256(reinterpret_cast<__m256i*>(candidateLanes.data()), candidate);
    const unsigned seeksMin = static_cast<unsigned>(_mm256_movemask_pd(seekMin));
    for (std::size_t l = 0; l < kAvx2Lanes; ++l) {
        TurnWalk& walk = *lanes[l].walk;
        walk.next += steps;
        walk.candidate = static_cast<std::size_t>(candidateLanes[l]);
        walk.seekMax = ((seeksMin >> l) & 1) == 0;
    }
}

#endif  // KESVAR_TURN_WALKS_AVX2

// Steps the walks in lanesCount lanes, those left over walking a copy of the first walk into
// lists of their own.
template <std::size_t lanesCount, typename Kernel>
void WalkInLanes(std::span<TurnWalk> walks, Kernel kernel) {
    static thread_local std::array<std::vector<std::size_t>, lanesCount> stacks;
    static thread_local std::array<std::vector<Turn>, lanesCount> spareTurns;
    static thread_local std::array<std::vector<BumpTakenBack>, lanesCount> spareBumps;
    std::array<TurnWalk, lanesCount> spares{};
    std::array<LaneWalk, lanesCount> lanes{};
    std::size_t steps = static_cast<std::size_t>(-1);
    for (std::size_t l = 0; l < lanesCount; ++l) {
        TurnWalk* walk = &walks[0];
        if (l < walks.size()) {
            walk = &walks[l];
        } else {
            spares[l] = walks[0];
            spareTurns[l] = *walks[0].turns;
            spares[l].turns = &spareTurns[l];
            spareBumps[l].clear();
            spares[l].bumps = &spareBumps[l];
            walk = &spares[l];
        }
        lanes[l] = {walk, &stacks[l], 0};
        LoadStack(lanes[l]);
        steps = std::min(steps, walk->size - walk->next);
    }
    kernel(lanes, steps);
    for (std::size_t l = 0; l < walks.size(); ++l) StoreStack(lanes[l]);
}

}  // namespace

std::size_t WalksTogether(VectorPath path) {
#if defined(KESVAR_TURN_WALKS_AVX2)
    if (path == VectorPath::Avx2) return kAvx2Lanes;
#endif
    return path == VectorPath::Plain ? 1 : kSse2Lanes;
}

void WalkTogether(VectorPath path, std::span<TurnWalk> walks) {
#if defined(KESVAR_TURN_WALKS_AVX2)
    if (path == VectorPath::Avx2) {
        WalkInLanes<kAvx2Lanes>(walks, Avx2Walks);
        return;
    }
#endif
    (void)path;
    WalkInLanes<kSse2Lanes>(walks, Sse2Walks);
}

#else

std::size_t WalksTogether(VectorPath) { return 1; }
void WalkTogether(VectorPath, std::span<TurnWalk>) {}

#endif

}  // namespace kesvar::robust
