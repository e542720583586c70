// The smoothing's chains two (SSE2) or four (AVX2) to a vector. Each lane performs
// ((3 x[i] + left) + x[i + 1]) / 5 in double, the scalar order; a lane's samples are gathered
// from its chain's place in the wave and its values stored there in the output.
#include "barcode/smoothing_kernels.h"

#include <array>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kesvar {

namespace {

// The sum runs left to right: 3 x sample, plus left, plus right, then the division. Floating-point
// addition depends on its order, so the vector versions keep this one to give the same bits. With
// left 10, sample 20 and right 30 it is (60 + 10 + 30) / 5 = 20.
double Smoothed(double left, double sample, double right) {
    return (3.0 * sample + left + right) / 5.0;
}

void PlainChains(const double* x, double* out, const std::size_t* start, std::size_t chains,
                 std::size_t steps, double* left) {
    // Steps outside, chains inside, because chains may overlap in out and the last store stays.
    // With starts 0 and 3 and five steps, the second chain writes out[3] at t = 0 and the first
    // overwrites it at t = 3.
    for (std::size_t t = 0; t < steps; ++t) {
        for (std::size_t c = 0; c < chains; ++c) {
            const std::size_t i = start[c] + t;
            // Each value feeds the next step of its own chain, so steps cannot run in parallel,
            // but chains can. The read of x[i + 1] means x must hold one sample past a chain's
            // last step.
            left[c] = Smoothed(left[c], x[i], x[i + 1]);
            out[i] = left[c];
        }
    }
}

// The estimate's window: the samples at - kSmoothingEstimateReach to at + 1.
constexpr std::size_t kWindow = kSmoothingEstimateReach + 2;
// Sse2Estimates takes four samples a round with no loop for a remainder; the window is 22 + 2 =
// 24.
static_assert(kWindow % 4 == 0);

// The smoothed value at sample p unrolled: p's own step gives (3 x[p] + x[p + 1]) / 5 and a
// fifth of the value before, so x[p + 1] weighs 1/5, x[p - m] 16 / 5^(m + 2), and the value
// reach samples before p, taken as its raw sample, 1 / 5^reach (its error fades as much).
constexpr std::array<double, kWindow> EstimateWeights() {
    std::array<double, kWindow> weights{};
    constexpr std::size_t reach = kSmoothingEstimateReach;
    double fifthPower = 1.0;  // 5^-(j + 1) for the sample j places before p + 1
    for (std::size_t j = 0; j < kWindow; ++j) {
        fifthPower /= 5.0;
        double weight = 16.0 * fifthPower;
        // The newest sample, p + 1, enters only as the right neighbour of p's step. For j = 1 the
        // general formula holds: 16 / 25 = 0.64, which is 3/5 from p's own step and 1/25 through
        // the step before.
        if (j == 0) weight = 0.2;
        // The step at this sample follows the raw starting value, so no earlier step adds the
        // share that makes 15 into 16. With both end cases the weights sum to 1, and a constant
        // wave keeps its level but for rounding.
        if (j == reach) weight = 15.0 * fifthPower;  // 3 / 5^reach
        if (j == reach + 1) weight = 25.0 * fifthPower;  // 1 / 5^reach
        // j counts back from p + 1 while the window ascends, so the order is reversed: the last
        // weight belongs to p + 1, the first to p - 22.
        weights[kWindow - 1 - j] = weight;
    }
    return weights;
}

constexpr std::array<double, kWindow> kEstimateWeights = EstimateWeights();

void PlainEstimates(const double* x, const std::size_t* at, std::size_t chains,
                    double* estimate) {
    for (std::size_t c = 0; c < chains; ++c) {
        // Needs at[c] of at least kSmoothingEstimateReach and a readable sample at at[c] + 1;
        // nothing here checks either.
        const double* window = x + at[c] - kSmoothingEstimateReach;
        double sum = 0.0;
        for (std::size_t i = 0; i < kWindow; ++i) sum += kEstimateWeights[i] * window[i];
        estimate[c] = sum;
    }
}

#if defined(__SSE2__)

// kGroups vectors of two chains each.
template <std::size_t kGroups>
void Sse2Chains(const double* x, double* out, const std::size_t* start, std::size_t steps,
                double* left) {
    const __m128d three = _mm_set1_pd(3.0);
    const __m128d five = _mm_set1_pd(5.0);
    const double* at[2 * kGroups];
    double* to[2 * kGroups];
    __m128d value[kGroups];
    __m128d sample[kGroups];
    for (std::size_t c = 0; c < 2 * kGroups; ++c) {
        at[c] = x + start[c];
        to[c] = out + start[c];
    }
    for (std::size_t g = 0; g < kGroups; ++g) {
        value[g] = _mm_loadu_pd(left + 2 * g);
        // _mm_set_pd takes the high lane first, so the even chain lands in the low lane, matching
        // the order of left. This sample is read even when steps is 0.
        sample[g] = _mm_set_pd(at[2 * g + 1][0], at[2 * g][0]);
    }
    for (std::size_t t = 0; t < steps; ++t) {
        for (std::size_t g = 0; g < kGroups; ++g) {
            const __m128d right = _mm_set_pd(at[2 * g + 1][t + 1], at[2 * g][t + 1]);
            value[g] = _mm_div_pd(
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(three, sample[g]), value[g]), right), five);
            // The right neighbour is the next step's own sample, so each step gathers only one new
            // sample per chain.
            sample[g] = right;
            // Low lane before high and groups ascending: the same store order as PlainChains,
            // which decides what remains where chains overlap.
            _mm_storel_pd(to[2 * g] + t, value[g]);
            _mm_storeh_pd(to[2 * g + 1] + t, value[g]);
        }
    }
    for (std::size_t g = 0; g < kGroups; ++g) _mm_storeu_pd(left + 2 * g, value[g]);
}

void Sse2Estimates(const double* x, const std::size_t* at, std::size_t chains,
                   double* estimate) {
    const double* w = kEstimateWeights.data();
    for (std::size_t c = 0; c < chains; ++c) {
        const double* window = x + at[c] - kSmoothingEstimateReach;
        // a and b add up separately, so neither waits for the other's additions. Their order
        // differs from PlainEstimates, so the last bits may too, which an estimate allows.
        __m128d a = _mm_mul_pd(_mm_loadu_pd(window), _mm_loadu_pd(w));
        __m128d b = _mm_mul_pd(_mm_loadu_pd(window + 2), _mm_loadu_pd(w + 2));
        for (std::size_t i = 4; i < kWindow; i += 4) {
            a = _mm_add_pd(a, _mm_mul_pd(_mm_loadu_pd(window + i), _mm_loadu_pd(w + i)));
            b = _mm_add_pd(b, _mm_mul_pd(_mm_loadu_pd(window + i + 2), _mm_loadu_pd(w + i + 2)));
        }
        const __m128d sum = _mm_add_pd(a, b);
        // Adds the high lane to the low one and takes the result.
        estimate[c] = _mm_cvtsd_f64(_mm_add_sd(sum, _mm_unpackhi_pd(sum, sum)));
    }
}

#if !defined(_WIN32)

// kGroups vectors of four chains each.
template <std::size_t kGroups>
__attribute__((target("avx2"))) void Avx2Chains(const double* x, double* out,
                                                const std::size_t* start, std::size_t steps,
                                                double* left) {
    const __m256d three = _mm256_set1_pd(3.0);
    const __m256d five = _mm256_set1_pd(5.0);
    const double* at[4 * kGroups];
    double* to[4 * kGroups];
    __m256d value[kGroups];
    __m256d sample[kGroups];
    for (std::size_t c = 0; c < 4 * kGroups; ++c) {
        at[c] = x + start[c];
        to[c] = out + start[c];
    }
    for (std::size_t g = 0; g < kGroups; ++g) {
        const std::size_t c = 4 * g;
        value[g] = _mm256_loadu_pd(left + c);
        sample[g] = _mm256_set_pd(at[c + 3][0], at[c + 2][0], at[c + 1][0], at[c][0]);
    }
    for (std::size_t t = 0; t < steps; ++t) {
        for (std::size_t g = 0; g < kGroups; ++g) {
            const std::size_t c = 4 * g;
            const __m256d right = _mm256_set_pd(at[c + 3][t + 1], at[c + 2][t + 1],
                                                at[c + 1][t + 1], at[c][t + 1]);
            // Multiply and add stay separate here, unlike in Avx2Estimates: a fused operation
            // rounds once and could differ from Smoothed.
            value[g] = _mm256_div_pd(
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(three, sample[g]), value[g]), right),
                five);
            sample[g] = right;
            // AVX2 has no scatter store, so the vector is split into halves and stored lane by
            // lane, in chain order.
            const __m128d low = _mm256_castpd256_pd128(value[g]);
            const __m128d high = _mm256_extractf128_pd(value[g], 1);
            _mm_storel_pd(to[c] + t, low);
            _mm_storeh_pd(to[c + 1] + t, low);
            _mm_storel_pd(to[c + 2] + t, high);
            _mm_storeh_pd(to[c + 3] + t, high);
        }
    }
    for (std::size_t g = 0; g < kGroups; ++g) _mm256_storeu_pd(left + 4 * g, value[g]);
}

__attribute__((target("avx2,fma"))) void Avx2Estimates(const double* x, const std::size_t* at,
                                                       std::size_t chains, double* estimate) {
    const double* w = kEstimateWeights.data();
    for (std::size_t c = 0; c < chains; ++c) {
        const double* window = x + at[c] - kSmoothingEstimateReach;
        __m256d a = _mm256_mul_pd(_mm256_loadu_pd(window), _mm256_loadu_pd(w));
        __m256d b = _mm256_mul_pd(_mm256_loadu_pd(window + 4), _mm256_loadu_pd(w + 4));
        // The 24 samples make three rounds of eight: the one above, then i = 8 and i = 16.
        for (std::size_t i = 8; i < kWindow; i += 8) {
            a = _mm256_fmadd_pd(_mm256_loadu_pd(window + i), _mm256_loadu_pd(w + i), a);
            b = _mm256_fmadd_pd(_mm256_loadu_pd(window + i + 4), _mm256_loadu_pd(w + i + 4), b);
        }
        const __m256d sum4 = _mm256_add_pd(a, b);
        const __m128d sum = _mm_add_pd(_mm256_castpd256_pd128(sum4), _mm256_extractf128_pd(sum4, 1));
        estimate[c] = _mm_cvtsd_f64(_mm_add_sd(sum, _mm_unpackhi_pd(sum, sum)));
    }
}

#endif

#endif

}  // namespace

void SmoothChains(VectorPath path, const double* x, double* out, const std::size_t* start,
                  std::size_t chains, std::size_t steps, double* left) {
    // The division drops a remainder, so a count that is no multiple of four would leave chains
    // unrun on the vector paths. Eight chains give 2 groups: two AVX2 vectors or four SSE2 ones.
    const std::size_t groups = chains / kSmoothingChainGroup;
#if defined(__SSE2__)
#if !defined(_WIN32)
    if (path == VectorPath::Avx2) {
        switch (groups) {
            case 1: return Avx2Chains<1>(x, out, start, steps, left);
            case 2: return Avx2Chains<2>(x, out, start, steps, left);
            case 3: return Avx2Chains<3>(x, out, start, steps, left);
            case 4: return Avx2Chains<4>(x, out, start, steps, left);
            // Zero groups or more than four match no case here or below and fall through to
            // PlainChains, which takes any count.
            default: break;
        }
    }
#endif
    // An Avx2 path also lands here where the AVX2 kernels are not built, as on Windows.
    if (path != VectorPath::Plain) {
        switch (groups) {
            case 1: return Sse2Chains<2>(x, out, start, steps, left);
            case 2: return Sse2Chains<4>(x, out, start, steps, left);
            case 3: return Sse2Chains<6>(x, out, start, steps, left);
            case 4: return Sse2Chains<8>(x, out, start, steps, left);
            default: break;
        }
    }
#endif
    (void)path;
    (void)groups;
    PlainChains(x, out, start, chains, steps, left);
}

void EstimateSmoothed(VectorPath path, const double* x, const std::size_t* at, std::size_t chains,
                      double* estimate) {
#if defined(__SSE2__)
#if !defined(_WIN32)
    // Each estimate has a window of its own, so chains need not come in groups.
    if (path == VectorPath::Avx2) return Avx2Estimates(x, at, chains, estimate);
#endif
    if (path != VectorPath::Plain) return Sse2Estimates(x, at, chains, estimate);
#endif
    (void)path;
    PlainEstimates(x, at, chains, estimate);
}

}  // namespace kesvar
