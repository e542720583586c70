// Waveform conditioning. The spline works in single precision and its roundings are part of
// the decode: t, u, the four weights and the running sum are rounded to float as they are
// formed, while the products and the extrapolated end points are formed in double.
#include "barcode/conditioning.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "barcode/smoothing_kernels.h"
#include "barcode/spline_kernels.h"
#include "barcode/vector_path.h"

namespace kesvar {

namespace {

constexpr double kFlatTolerance = 5.0;

bool Flat(double reference, double sample) {
    return std::fabs(reference - sample) <= kFlatTolerance;
}

// The four weights of the uniform cubic B-spline at u, each rounded to float.
struct Weights {
    float b0, b1, b2, b3;
};

Weights WeightsAt(float u) {
    const double v = u;
    return {static_cast<float>((v * (v * (3.0 - v) - 3.0) + 1.0) / 6.0),
            static_cast<float>((v * v * (3.0 * v - 6.0) + 4.0) / 6.0),
            static_cast<float>((v * (v * (3.0 - 3.0 * v) + 3.0) + 1.0) / 6.0),
            static_cast<float>(v * v * v / 6.0)};
}

// u on the segment (lower, upper): t's distance from x[lower] over the segment's width. A
// width of exactly 1 (the sample positions are whole numbers) leaves the distance as it is,
// as the division would.
float SegmentPosition(float lowerX, float upperX, float t) {
    const double distance = static_cast<double>(t) - lowerX;
    const double width = static_cast<double>(upperX) - lowerX;
    return static_cast<float>(width == 1.0 ? distance : distance / width);
}

// The B-spline's value from the four weights (floats, widened) and control points p[0] to p[3].
float WeightedSum(const double* w, const double* p) {
    float sum = 0.0f;
    sum = static_cast<float>(sum + w[0] * p[0]);
    sum = static_cast<float>(sum + w[1] * p[1]);
    sum = static_cast<float>(sum + w[2] * p[2]);
    sum = static_cast<float>(sum + w[3] * p[3]);
    return sum;
}

// The B-spline's value on the segment (lower, upper) with the weights of u; the control points
// before the first and after the last sample are extrapolated.
float SegmentSum(int n, const float* y, int lower, int upper, const Weights& w) {
    const double p[4] = {lower == 0 ? 2.0 * y[0] - y[1] : y[lower - 1], y[lower], y[upper],
                         upper + 1 >= n ? 2.0 * y[n - 1] - y[n - 2] : y[upper + 1]};
    const double widened[4] = {w.b0, w.b1, w.b2, w.b3};
    return WeightedSum(widened, p);
}

// The B-spline's value on the segment (lower, upper) at t.
float SegmentValue(int n, const float* x, const float* y, int lower, int upper, float t) {
    return SegmentSum(n, y, lower, upper, WeightsAt(SegmentPosition(x[lower], x[upper], t)));
}

// The weights of the u met last at each step k mod factor. u is t's distance from the
// segment start, so it repeats with the step until the rounding of t to float changes (at
// powers of two), and its weights are looked up instead of computed again: the same function
// of the same u, bit for bit.
class WeightsMemo {
public:
    // Up to kHeld steps the entries live in the memo itself, so a short run of values (the
    // ends that the vector kernels leave) allocates nothing.
    explicit WeightsMemo(int factor)
        : spilled(factor > kHeld ? static_cast<std::size_t>(factor) : 0),
          entries(factor > kHeld ? spilled.data() : held.data()) {}
    WeightsMemo(const WeightsMemo&) = delete;
    WeightsMemo& operator=(const WeightsMemo&) = delete;

    // The weights of u, widened to double.
    const double* At(std::size_t step, float u) {
        Entry& entry = entries[step];
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(u);
        if (!entry.valid || entry.bits != bits) {
            const Weights w = WeightsAt(u);
            entry.weights[0] = w.b0;
            entry.weights[1] = w.b1;
            entry.weights[2] = w.b2;
            entry.weights[3] = w.b3;
            entry.bits = bits;
            entry.valid = true;
        }
        return entry.weights;
    }

private:
    struct Entry {
        bool valid = false;
        std::uint32_t bits = 0;
        double weights[4] = {};
    };
    static constexpr int kHeld = 16;
    std::array<Entry, kHeld> held{};
    std::vector<Entry> spilled;
    Entry* entries;
};

}  // namespace

namespace {

// One smoothing step: the new value of a sample from its old value, its new left neighbour and
// its old right one.
double Smoothed(double left, double sample, double right) {
    return (3.0 * sample + left + right) / 5.0;
}

void SmoothSerially(RawWave& wave) {
    for (std::size_t i = 1; i + 1 < wave.size(); ++i) {
        wave[i] = Smoothed(wave[i - 1], wave[i], wave[i + 1]);
    }
}

// The smoothed values of samples first .. end - 1 into out, from out[first - 1].
void SmoothSerially(const double* x, double* out, std::size_t first, std::size_t end) {
    double left = out[first - 1];
    for (std::size_t i = first; i < end; ++i) {
        left = Smoothed(left, x[i], x[i + 1]);
        out[i] = left;
    }
}

// The smoothing is one chain of divisions, each waiting for the one before. ChainedSmoothing
// runs up to sixteen chains side by side instead (SmoothChains, several to a vector), each over
// its share of the samples; every chain but the first starts kLeadIn samples before its share
// from an estimate of the smoothed value there (EstimateSmoothed, a weighted sum of the samples
// before it, close to the exact value). The estimate's error fades to a fifth at every step,
// and once a chain's value equals, bit for bit, the value the chain before it gives at the
// same sample, every later value of it is the one the serial smoothing gives (the same
// operations on the same numbers): equal anywhere in the lead-in means equal at its last
// sample, the only one compared. A chain that does not meet the one before there is
// recomputed serially from the exact value.
//
// The chains store straight into the output. The shares are counted from the end, so that the
// last chain ends on the last sample smoothed; the first chain, which runs as many steps as the
// others and needs no lead-in, takes what is left at the front and may go on into the second
// share. A lead-in's values land on the end of the share before, which the chain before stores
// at a later step, as the first chain's values beyond its share: what stays at every sample is
// the value of the first chain that reaches it.
class ChainedSmoothing {
public:
    static constexpr std::size_t kLeadIn = 4;
    // SSE2's sixteen registers hold the values and samples of eight chains; more spill.
    static constexpr std::size_t kSse2Chains = 8;

    // The most chains (a multiple of kSmoothingChainGroup) that a wave of size samples takes on
    // path, 0 where the serial smoothing serves: every share longer than a lead-in, and the
    // second chain's estimate reading from the first sample on.
    static std::size_t ChainsFor(std::size_t size, VectorPath path) {
        if (size < 2) return 0;
        constexpr std::size_t kShortestShare = kSmoothingEstimateReach + kLeadIn;
        const std::size_t most = path == VectorPath::Avx2 ? kMaxSmoothingChains : kSse2Chains;
        std::size_t chains = std::min(
            most, (size - 2) / (kSmoothingChainGroup * kShortestShare) * kSmoothingChainGroup);
        for (; chains > 0; chains -= kSmoothingChainGroup) {
            if (ShareOf(size, chains) > kLeadIn &&
                SecondShareBegins(size, chains) > kSmoothingEstimateReach + kLeadIn) {
                break;
            }
        }
        return chains;
    }

    ChainedSmoothing(const double* samples, double* smoothed, std::size_t size,
                     std::size_t chainCount)
        : x(samples),
          out(smoothed),
          n(size),
          chains(chainCount),
          share(ShareOf(size, chainCount)),
          steps(share + kLeadIn) {
        start[0] = 1;
        for (std::size_t c = 1; c < chains; ++c) {
            blockBegin[c] = n - 1 - (chains - c) * share;
            start[c] = blockBegin[c] - kLeadIn;
            before[c] = start[c] - 1;
        }
        blockBegin[chains] = n - 1;
    }

    void Run(VectorPath path) {
        out[0] = x[0];
        out[n - 1] = x[n - 1];
        double left[kMaxSmoothingChains];
        EstimateSmoothed(path, x, before + 1, chains - 1, left + 1);
        left[0] = x[0];
        SmoothChains(path, x, out, start, chains, kLeadIn, left);
        double leadInEnd[kMaxSmoothingChains];
        std::copy(left, left + chains, leadInEnd);
        std::size_t onward[kMaxSmoothingChains];
        for (std::size_t c = 0; c < chains; ++c) onward[c] = start[c] + kLeadIn;
        SmoothChains(path, x, out, onward, chains, steps - kLeadIn, left);
        for (std::size_t c = 1; c < chains; ++c) {
            if (!SameBits(leadInEnd[c], out[blockBegin[c] - 1])) {
                SmoothSerially(x, out, blockBegin[c], blockBegin[c + 1]);
            }
        }
    }

private:
    // Every chain's steps, lead-in included, cover the first chain's share too.
    static std::size_t ShareOf(std::size_t size, std::size_t chains) {
        const std::size_t smoothed = size - 2;
        return smoothed <= kLeadIn ? 0 : (smoothed - kLeadIn + chains - 1) / chains;
    }

    static std::size_t SecondShareBegins(std::size_t size, std::size_t chains) {
        const std::size_t rest = (chains - 1) * ShareOf(size, chains);
        return rest + 1 >= size ? 0 : size - 1 - rest;
    }

    static bool SameBits(double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }

    const double* x;
    double* out;
    std::size_t n;
    std::size_t chains;
    std::size_t share;  // of every chain but the first
    std::size_t steps;  // of every chain
    std::size_t blockBegin[kMaxSmoothingChains + 1];
    std::size_t start[kMaxSmoothingChains];
    std::size_t before[kMaxSmoothingChains];  // the sample whose estimate a chain starts from
};

// A copy of the samples smoothed in place, kept per thread from one smoothing to the next.
RawWave& ThreadSmoothingSource() {
    static thread_local RawWave source;
    return source;
}

}  // namespace

void SmoothWave(const RawWave& samples, RawWave& smoothed) {
    const std::size_t n = samples.size();
    const VectorPath path = ActiveVectorPath();
    const std::size_t chains = ChainedSmoothing::ChainsFor(n, path);
    if (path == VectorPath::Plain || chains == 0) {
        smoothed.assign(samples.begin(), samples.end());
        SmoothSerially(smoothed);
        return;
    }
    smoothed.resize(n);
    ChainedSmoothing(samples.data(), smoothed.data(), n, chains).Run(path);
}

void SmoothWave(RawWave& wave) {
    const VectorPath path = ActiveVectorPath();
    if (path == VectorPath::Plain || ChainedSmoothing::ChainsFor(wave.size(), path) == 0) {
        SmoothSerially(wave);
        return;
    }
    RawWave& source = ThreadSmoothingSource();
    source.assign(wave.begin(), wave.end());
    SmoothWave(source, wave);
}

std::size_t FlatLeadIn(const RawWave& wave) {
    if (wave.empty()) return 0;
    // The last sample that is flat with the first stays.
    std::size_t k = 1;
    while (k < wave.size() && Flat(wave[0], wave[k])) ++k;
    return k - 1;
}

void TrimFlatEnds(RawWave& wave) {
    if (wave.empty()) return;
    wave.erase(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(FlatLeadIn(wave)));

    // Lead-out: keep the first sample of the run flat with the last; the first sample is never
    // compared. A single sample has no lead-out.
    if (wave.size() < 2) return;
    const std::size_t last = wave.size() - 1;
    std::size_t q = last - 1;
    while (q > 0 && Flat(wave[last], wave[q])) --q;
    wave.erase(wave.begin() + static_cast<std::ptrdiff_t>(q + 2), wave.end());
}

void FindSegment(int n, const float* x, float t, int& lower, int& upper) {
    if (n < 2) {
        lower = 0;
        upper = 0;
        return;
    }
    for (int i = 1; i <= n - 2; ++i) {
        if (t < x[i]) {
            lower = i - 1;
            upper = i;
            return;
        }
    }
    lower = n - 2;
    upper = n - 1;
}

void SplineValue(int n, const float* x, const float* y, float t, float& result) {
    // Fewer than two control points make no spline: the one sample, or nothing.
    if (n < 2) {
        result = n == 1 ? y[0] : 0.0f;
        return;
    }
    int lower = 0;
    int upper = 0;
    FindSegment(n, x, t, lower, upper);
    result = SegmentValue(n, x, y, lower, upper, t);
}

namespace {

// The position of sample i: i rounded to float.
float PositionOf(int i) { return static_cast<float>(i); }

// The values k = first .. last - 1 of the interpolation of n samples, one at a time. t only
// grows, so the segment that FindSegment would pick, the first i from 1 to n - 2 with t < x[i]
// (else n - 1), is found by walking on from the previous one; the walk starts at t's whole
// part, which every walk from 1 passes (x[i] = i up to 2^24 samples), or at 1 beyond.
void InterpolateSteps(int n, const std::vector<double>& points, int factor, std::int64_t first,
                      std::int64_t last, float* out) {
    // Up to 2^24 samples every position x[i] = i is exact, so every segment is 1 wide and t's
    // distance from x[lower] is t - lower.
    const bool unitSegments = n <= (1 << 24);
    WeightsMemo memo(factor);
    int upper = 1;
    if (unitSegments && first > 0) {
        const float t = static_cast<float>(static_cast<double>(first) / factor);
        upper = std::clamp(static_cast<int>(t), 1, n - 1);
    }
    std::size_t step = static_cast<std::size_t>(first % factor);
    for (std::int64_t k = first; k < last; ++k) {
        const float t = static_cast<float>(static_cast<double>(k) / factor);
        while (upper < n - 1 && !(t < PositionOf(upper))) ++upper;
        const int lower = upper - 1;
        const float u =
            unitSegments ? static_cast<float>(static_cast<double>(t) - static_cast<double>(lower))
                         : SegmentPosition(PositionOf(lower), PositionOf(upper), t);
        out[k] = WeightedSum(memo.At(step, u), points.data() + lower);
        if (++step == static_cast<std::size_t>(factor)) step = 0;
    }
}

// Segments from 1 to 2^20 lie in 20 binades of the sample index.
constexpr int kTabledBinades = 20;

// For a segment i in [2^e, 2^(e+1)) with e below 23, t = k / 10 rounded to float lies on a
// grid of 2^(e-23), which i is on; step j's t - i is then j / 10 rounded to that grid (a step
// never falls on a midpoint of it), the same for every segment of the binade. The weights of
// each step are those of that u, computed as the scalar code computes them; a binade whose
// last step would round up to the next segment is not tabled.
struct BinadeWeights {
    bool tabled = false;
    SegmentWeights weights{};
    WideSegmentWeights wide{};  // the same, widened
};

BinadeWeights WeightsOfBinade(int binade) {
    BinadeWeights entry;
    const std::int64_t segment = std::int64_t{1} << binade;
    for (int j = 0; j < kSplineSteps; ++j) {
        const std::int64_t k = segment * kSplineSteps + j;
        const float t = static_cast<float>(static_cast<double>(k) / kSplineSteps);
        if (!(t < static_cast<float>(segment + 1))) return entry;
        const Weights w =
            WeightsAt(static_cast<float>(static_cast<double>(t) - static_cast<double>(segment)));
        entry.weights.b[0][j] = w.b0;
        entry.weights.b[1][j] = w.b1;
        entry.weights.b[2][j] = w.b2;
        entry.weights.b[3][j] = w.b3;
    }
    CheckWeightRange(entry.weights);
    entry.wide = Widened(entry.weights);
    entry.tabled = true;
    return entry;
}

const std::array<BinadeWeights, kTabledBinades>& TabledWeights() {
    static const std::array<BinadeWeights, kTabledBinades> table = [] {
        std::array<BinadeWeights, kTabledBinades> built;
        for (int e = 0; e < kTabledBinades; ++e)
            built[static_cast<std::size_t>(e)] = WeightsOfBinade(e);
        return built;
    }();
    return table;
}

// The weights of the first segment's steps, widened: there t - 0 is t, k / 10 rounded to
// float.
const WideSegmentWeights& FirstSegmentWeights() {
    static const WideSegmentWeights table = [] {
        SegmentWeights built{};
        for (int j = 0; j < kSplineSteps; ++j) {
            const Weights w = WeightsAt(static_cast<float>(static_cast<double>(j) / kSplineSteps));
            built.b[0][j] = w.b0;
            built.b[1][j] = w.b1;
            built.b[2][j] = w.b2;
            built.b[3][j] = w.b3;
        }
        return Widened(built);
    }();
    return table;
}

// The weights of the last value, at u = 1 of the last segment, widened.
const std::array<double, 4>& LastStepWeights() {
    static const std::array<double, 4> weights = [] {
        const Weights w = WeightsAt(1.0f);
        return std::array<double, 4>{w.b0, w.b1, w.b2, w.b3};
    }();
    return weights;
}

// The weights of segment i's steps, widened, when its binade is tabled, else none.
const WideSegmentWeights* TabledSegment(std::size_t segment) {
    const int binade = std::bit_width(segment) - 1;
    if (segment == 0 || binade >= kTabledBinades) return nullptr;
    const BinadeWeights& entry = TabledWeights()[static_cast<std::size_t>(binade)];
    return entry.tabled ? &entry.wide : nullptr;
}

// The inner segments first .. last - 1 (control points all samples) through the vector
// kernels, binade by binade; the segment where the tabled binades end.
// y: the samples as floats, widened.
std::size_t InterpolateInnerSegments(VectorPath path, const double* y, bool pointsInRange,
                                     std::size_t first, std::size_t last, float* out) {
    const auto& table = TabledWeights();
    std::size_t segment = first;
    while (segment < last) {
        const int binade = std::bit_width(segment) - 1;
        if (binade >= kTabledBinades || !table[static_cast<std::size_t>(binade)].tabled) break;
        const std::size_t end = std::min(last, std::size_t{2} << binade);
        const BinadeWeights& weights = table[static_cast<std::size_t>(binade)];
        SplineSegments(path, y, segment, end, weights.weights, weights.wide, pointsInRange, out);
        segment = end;
    }
    return segment;
}

// The spline's control points, kept per thread from one interpolation to the next; every
// entry is written before it is read, so a buffer of the right size is neither allocated nor
// filled anew.
std::vector<double>& ThreadControlPoints() {
    static thread_local std::vector<double> points;
    return points;
}

}  // namespace

void InterpolateWave(const RawWave& source, FineWave& destination, int factor) {
    // The spline needs two control points; a factor below 1 has no step.
    if (source.size() < 2 || factor < 1) {
        destination.clear();
        return;
    }
    const int n = static_cast<int>(source.size());
    // The control points: the samples rounded to float (and widened), with the extrapolated
    // ends; segment (i, i + 1) uses points[i] to points[i + 3]. The sample positions are the
    // whole numbers rounded to float.
    // (Whether the samples lie in the range of the AVX2 spline's additions is told on the way.)
    std::vector<double>& points = ThreadControlPoints();
    points.resize(source.size() + 2);
    const VectorPath path = ActiveVectorPath();
    const bool pointsInRange =
        NarrowToPoints(path, source.data(), source.size(), points.data() + 1);
    points[0] = 2.0 * points[1] - points[2];
    points[n + 1] = 2.0 * points[n] - points[n - 1];

    const std::int64_t count = static_cast<std::int64_t>(factor) * (n - 1) + 1;
    // Every value is written below, so the destination is only sized: what it held is
    // overwritten, and only what it grows by is filled first (a reused buffer is not zeroed).
    destination.resize(static_cast<std::size_t>(count));
    float* out = destination.data();
    // The segments 1 .. n - 3 use no extrapolated point; with the ten-fold steps their values
    // come from the tabled weights, several at a time. The first and the last segment take
    // tabled weights too, but the sums of points that need not be floats (SplineEndSegment);
    // the last value from the weights at u = 1; what lies beyond the table goes the scalar way.
    if (path == VectorPath::Plain || factor != kSplineSteps || n < 4) {
        InterpolateSteps(n, points, factor, 0, count, out);
        return;
    }
    SplineEndSegment(points.data(), FirstSegmentWeights(), out);
    const auto last = static_cast<std::size_t>(n - 2);
    std::size_t reached =
        InterpolateInnerSegments(path, points.data() + 1, pointsInRange, 1, last, out);
    const WideSegmentWeights* lastWeights = reached == last ? TabledSegment(last) : nullptr;
    if (lastWeights == nullptr) {
        InterpolateSteps(n, points, factor, static_cast<std::int64_t>(reached) * kSplineSteps,
                         count, out);
        return;
    }
    SplineEndSegment(points.data() + last, *lastWeights, out + last * kSplineSteps);
    // The last value: t = n - 1 (a whole number below 2^20, exact), on the last segment at
    // u = 1.
    out[count - 1] = WeightedSum(LastStepWeights().data(), points.data() + last);
}

}  // namespace kesvar
