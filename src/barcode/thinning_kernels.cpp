// The entries' values with AVX2 four at a time: the entries inside the wave are converted to
// 32-bit indices (for a wave shorter than 2^31 the truncation of the 64-bit one) and their
// floats gathered, the others masked off and given NaN. The runs with SSE2 (two swings a step)
// or AVX2 (four): the swing is the same subtraction in
// double with the sign bit cleared, and the smallest swing is kept with the minimum
// instruction, which returns its second operand when the first is NaN or not smaller, as the
// scalar step does. The swings are never -0, so the lanes' smallest is the one the scalar
// steps find in any order. A packed run stores each step's entries and values behind the
// ones it reads: a step loads values k - 1 .. k + 3 and stores at most up to k + 2, so no
// later load meets a value moved.
#include "barcode/thinning_kernels.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

namespace {

// Where a packed run moves its entries and values: entry k to k - shift (shift >= 1). Passed
// by value, so that the steps keep it in registers.
struct Packing {
    double* values = nullptr;
    double* entries = nullptr;
    std::size_t shift = 0;
};

template <bool Pack>
void MoveEntry(Packing packing, std::size_t k) {
    if constexpr (Pack) {
        packing.values[k - packing.shift] = packing.values[k];
        packing.entries[k - packing.shift] = packing.entries[k];
    }
}

template <bool Pack>
std::size_t PlainRunEnd(const double* values, Packing packing, std::size_t first, std::size_t last,
                        double threshold, double& smallest) {
    for (std::size_t k = first; k < last; ++k) {
        const double swing = std::fabs(values[k - 1] - values[k]);
        if (swing <= threshold) return k;
        smallest = swing < smallest ? swing : smallest;
        MoveEntry<Pack>(packing, k);
    }
    return last;
}

// Entries first .. n - 1.
bool PlainEntryValues(const float* w, std::size_t size, const double* entries, std::size_t first,
                      std::size_t n, double* values) {
    const auto end = static_cast<double>(size);
    for (std::size_t i = first; i < n; ++i) {
        const double entry = entries[i];
        if (entry > -1.0 && entry < 0.0) return false;
        // Inside the waveform, the signed conversion truncates as the unsigned one does, in
        // one instruction.
        values[i] = entry >= 0.0 && entry < end
                        ? w[static_cast<std::size_t>(static_cast<std::int64_t>(entry))]
                        : std::numeric_limits<double>::quiet_NaN();
    }
    return true;
}

#if defined(__SSE2__)

#if !defined(_WIN32)

__attribute__((target("avx2"))) bool Avx2EntryValues(const float* w, std::size_t size,
                                                     const double* entries, std::size_t n,
                                                     double* values) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return PlainEntryValues(w, size, entries, 0, n, values);
    }
    const __m256d end = _mm256_set1_pd(static_cast<double>(size));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d minusOne = _mm256_set1_pd(-1.0);
    const __m256d none = _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN());
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d entry = _mm256_loadu_pd(entries + i);
        const __m256d fraction = _mm256_and_pd(_mm256_cmp_pd(entry, minusOne, _CMP_GT_OQ),
                                               _mm256_cmp_pd(entry, zero, _CMP_LT_OQ));
        if (_mm256_movemask_pd(fraction) != 0) return false;
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(entry, zero, _CMP_GE_OQ),
                                             _mm256_cmp_pd(entry, end, _CMP_LT_OQ));
        // The 64-bit lanes' masks as 32-bit ones, for the four floats gathered.
        const __m128 mask = _mm_castsi128_ps(_mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(inside), lowHalves)));
        const __m128 gathered =
            _mm_mask_i32gather_ps(_mm_setzero_ps(), w, _mm256_cvttpd_epi32(entry), mask, 4);
        _mm256_storeu_pd(values + i, _mm256_blendv_pd(none, _mm256_cvtps_pd(gathered), inside));
    }
    return PlainEntryValues(w, size, entries, i, n, values);
}

#endif

template <bool Pack>
std::size_t Sse2RunEnd(const double* values, Packing packing, std::size_t first, std::size_t last,
                       double threshold, double& smallest) {
    const __m128d t = _mm_set1_pd(threshold);
    __m128d low = _mm_set1_pd(smallest);
    std::size_t k = first;
    for (; k + 2 <= last; k += 2) {
        const __m128d now = _mm_loadu_pd(values + k);
        const __m128d swings =
            _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_sub_pd(_mm_loadu_pd(values + k - 1), now));
        if (_mm_movemask_pd(_mm_cmple_pd(swings, t)) != 0) break;
        low = _mm_min_pd(swings, low);
        if constexpr (Pack) {
            _mm_storeu_pd(packing.values + k - packing.shift, now);
            _mm_storeu_pd(packing.entries + k - packing.shift, _mm_loadu_pd(packing.entries + k));
        }
    }
    low = _mm_min_pd(low, _mm_unpackhi_pd(low, low));
    smallest = _mm_cvtsd_f64(low);
    return PlainRunEnd<Pack>(values, packing, k, last, threshold, smallest);
}

#if !defined(_WIN32)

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

// A step that meets the end of the run takes the smallest of the swings before it, and moves
// the entries before it one by one.
template <bool Pack>
__attribute__((target("avx2"))) std::size_t Avx2RunEnd(const double* values, Packing packing,
                                                       std::size_t first, std::size_t last,
                                                       double threshold, double& smallest) {
    const __m256d t = _mm256_set1_pd(threshold);
    __m256d low = _mm256_set1_pd(smallest);
    std::size_t k = first;
    for (; k + 4 <= last; k += 4) {
        const __m256d now = _mm256_loadu_pd(values + k);
        const __m256d swings = _mm256_andnot_pd(
            _mm256_set1_pd(-0.0), _mm256_sub_pd(_mm256_loadu_pd(values + k - 1), now));
        const auto stop =
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(swings, t, _CMP_LE_OQ)));
        if (stop != 0) {
            const auto j = static_cast<unsigned>(std::countr_zero(stop));
            low = _mm256_min_pd(_mm256_blendv_pd(low, swings, Avx2LanesBefore(j)), low);
            smallest = Avx2Smallest(low);
            if (j > 0) MoveEntry<Pack>(packing, k);
            if (j > 1) MoveEntry<Pack>(packing, k + 1);
            if (j > 2) MoveEntry<Pack>(packing, k + 2);
            return k + j;
        }
        low = _mm256_min_pd(swings, low);
        if constexpr (Pack) {
            _mm256_storeu_pd(packing.values + k - packing.shift, now);
            _mm256_storeu_pd(packing.entries + k - packing.shift,
                             _mm256_loadu_pd(packing.entries + k));
        }
    }
    smallest = Avx2Smallest(low);
    return PlainRunEnd<Pack>(values, packing, k, last, threshold, smallest);
}

#endif
#endif

// The runs of one path, scanned (Pack false) or packed as they are scanned.
struct PlainRuns {
    template <bool Pack>
    static std::size_t End(const double* values, Packing packing, std::size_t first,
                           std::size_t last, double threshold, double& smallest) {
        return PlainRunEnd<Pack>(values, packing, first, last, threshold, smallest);
    }
};

#if defined(__SSE2__)
struct Sse2Runs {
    template <bool Pack>
    static std::size_t End(const double* values, Packing packing, std::size_t first,
                           std::size_t last, double threshold, double& smallest) {
        return Sse2RunEnd<Pack>(values, packing, first, last, threshold, smallest);
    }
};

#if !defined(_WIN32)
struct Avx2Runs {
    template <bool Pack>
    __attribute__((target("avx2"))) static std::size_t End(const double* values, Packing packing,
                                                           std::size_t first, std::size_t last,
                                                           double threshold, double& smallest) {
        return Avx2RunEnd<Pack>(values, packing, first, last, threshold, smallest);
    }
};
#endif
#endif

// The pass, a stretch at a time: a run of kept neighbours is scanned and, once an entry has
// been removed, packed as it is scanned; a removal holds the anchor, which is compared with
// the entries after it until one stays. Every comparison counts a step.
template <typename Runs>
std::size_t PassWith(double* values, double* entries, std::size_t n, double threshold,
                     double& smallest, std::size_t& reached) {
    std::size_t kept = 1;  // entries [0, kept) are the entries kept; the anchor is the last
    std::size_t next = 1;  // the entry compared next; every entry before it is kept or removed
    std::size_t removed = 0;
    const auto stepsLeft = [&] { return next + removed < n; };
    const auto keep = [&] {
        values[kept] = values[next];
        entries[kept] = entries[next];
        ++kept;
        ++next;
    };
    while (stepsLeft()) {
        // A run of kept neighbours: the anchor is entry next - 1.
        const std::size_t run = next;
        next = kept == next
                   ? Runs::template End<false>(values, Packing{}, next, n - removed, threshold,
                                               smallest)
                   : Runs::template End<true>(values, Packing{values, entries, next - kept}, next,
                                              n - removed, threshold, smallest);
        kept += next - run;
        if (!stepsLeft()) break;
        // Entry next is removed; the anchor stays until an entry is kept.
        const double anchor = values[kept - 1];
        ++removed;
        ++next;
        while (stepsLeft()) {
            const double swing = std::fabs(anchor - values[next]);
            if (!(swing <= threshold)) {
                smallest = swing < smallest ? swing : smallest;
                keep();
                break;
            }
            ++removed;
            ++next;
        }
    }
    reached = kept - 1;
    if (removed == 0) return n;
    while (next < n) keep();
    return n - removed;
}

#if defined(__SSE2__) && !defined(_WIN32)
// Flattened: the generic pass takes the AVX2 runs inline only inside an AVX2 function.
__attribute__((target("avx2"), flatten)) std::size_t Avx2Pass(double* values, double* entries,
                                                              std::size_t n, double threshold,
                                                              double& smallest,
                                                              std::size_t& reached) {
    return PassWith<Avx2Runs>(values, entries, n, threshold, smallest, reached);
}
#endif

}  // namespace

std::size_t SwingRunEnd(VectorPath path, const double* values, std::size_t first, std::size_t last,
                        double threshold, double& smallest) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) {
        return Avx2RunEnd<false>(values, Packing{}, first, last, threshold, smallest);
    }
#endif
    if (path == VectorPath::Sse2) {
        return Sse2RunEnd<false>(values, Packing{}, first, last, threshold, smallest);
    }
#endif
    (void)path;
    return PlainRunEnd<false>(values, Packing{}, first, last, threshold, smallest);
}

bool EntryValues(VectorPath path, const float* w, std::size_t size, const double* entries,
                 std::size_t n, double* values) {
#if defined(__SSE2__) && !defined(_WIN32)
    if (path == VectorPath::Avx2) return Avx2EntryValues(w, size, entries, n, values);
#endif
    (void)path;
    return PlainEntryValues(w, size, entries, 0, n, values);
}

std::size_t ThinningPassOnValues(VectorPath path, double* values, double* entries, std::size_t n,
                                 double threshold, double& smallest, std::size_t& reached) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) return Avx2Pass(values, entries, n, threshold, smallest, reached);
#endif
    if (path == VectorPath::Sse2) {
        return PassWith<Sse2Runs>(values, entries, n, threshold, smallest, reached);
    }
#endif
    (void)path;
    return PassWith<PlainRuns>(values, entries, n, threshold, smallest, reached);
}

}  // namespace kesvar
