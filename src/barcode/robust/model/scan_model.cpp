/*
 * Predicts how dark each sample should be for a geometry and a choice of candidates, then moves
 * the geometry until the prediction fits the scan. TextDarkness walks the slots in modules,
 * PlaceBar turns a candidate's edges into sample positions, and AddBar adds two blurred steps of
 * opposite sign per bar. FitLevels solves the paper level and contrast in closed form, so
 * RefitGeometry has to search over the geometry alone. Samples, weights and darkness are indexed
 * together and must have the same length.
 */
#include "barcode/robust/model/scan_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kesvar::robust::model {

namespace {

// The ranges a real scan has; a fit is held inside them.
constexpr double kMinPitch = 1.2;
constexpr double kMaxPitch = 40.0;
// Stays above zero because the blur becomes the sigma that the step functions divide by.
constexpr double kMinBlur = 0.05;
constexpr double kMaxBlur = 1.45;
constexpr double kMaxHalo = 0.4;
constexpr double kMaxInkSpread = 0.6;
constexpr double kMinWideRatio = 1.8;
constexpr double kMaxWideRatio = 3.4;
constexpr double kMinGap = 0.3;
constexpr double kMaxGap = 5.5;
// The pitch may change by this share over the symbol.
constexpr double kMaxDrift = 0.08;
// Beyond this many sigmas a step is 0 or 1 to the samples' precision.
constexpr double kReachSigmas = 4.0;
// A halo of less than this share is none (and spares its reach).
constexpr double kMinHalo = 0.005;

// Written with erfc of the negated argument, which keeps the tiny values of the lower tail that 1
// + erf would round away.
double NormalCdf(double u) { return 0.5 * std::erfc(-u / std::numbers::sqrt2); }
double NormalPdf(double u) { return std::exp(-0.5 * u * u) / std::sqrt(2 * std::numbers::pi); }

// The integral of the normal distribution function up to u, exactly.
double ExactCdfIntegral(double u) { return u * NormalCdf(u) + NormalPdf(u); }

// The same from a table: cubic Hermite between nodes 1/32 apart, with the exact slopes (the
// distribution function); to the samples' precision it is the exact integral, at a fraction of
// the time.
class CdfIntegralTable {
public:
    // The nodes run from -8 to 8 with both ends included: 2 x 8 x 32 + 1 = 513.
    static constexpr double kLimit = 2 * kReachSigmas;
    static constexpr double kNodesPerUnit = 32;
    static constexpr std::size_t kNodes = static_cast<std::size_t>(2 * kLimit * kNodesPerUnit) + 1;

    CdfIntegralTable() : value_(kNodes), slope_(kNodes) {
        for (std::size_t k = 0; k < kNodes; ++k) {
            const double u = -kLimit + static_cast<double>(k) / kNodesPerUnit;
            value_[k] = ExactCdfIntegral(u);
            slope_[k] = NormalCdf(u);
        }
    }

    double operator()(double u) const {
        if (!(u > -kLimit)) return 0;  // also a value that is not a number
        // This far up the integral equals u to a double's precision, so the result joins the
        // table's last node without a jump.
        if (u >= kLimit) return u;
        const double position = (u + kLimit) * kNodesPerUnit;
        // For u just under 8 the sum u + kLimit can round to 16 and the position to 512; the cap
        // then gives k = 511 and f = 1, which keeps k + 1 inside the table.
        const std::size_t k = std::min(static_cast<std::size_t>(position), kNodes - 2);
        const double f = position - static_cast<double>(k);
        const double h = 1 / kNodesPerUnit;
        const double f2 = f * f, f3 = f2 * f;
        return (2 * f3 - 3 * f2 + 1) * value_[k] + (f3 - 2 * f2 + f) * h * slope_[k] +
               (-2 * f3 + 3 * f2) * value_[k + 1] + (f3 - f2) * h * slope_[k + 1];
    }

private:
    std::vector<double> value_, slope_;
};

const CdfIntegralTable kCdfIntegral;

double CdfIntegral(double u) { return kCdfIntegral(u); }

// Adds sign x the blurred step at `edge` to out[k] for the samples from + k, k < count: the
// step of sample t is the difference of the integral at t + 1 and at t, so each sample's
// integral serves two samples.
void AddGaussianSteps(std::size_t from, std::size_t count, double edge, double sigma, double weight,
                      double* out) {
    const double inverse = 1 / sigma;
    double previous = CdfIntegral((static_cast<double>(from) - edge) * inverse);
    for (std::size_t k = 0; k < count; ++k) {
        const double next = CdfIntegral((static_cast<double>(from + k + 1) - edge) * inverse);
        out[k] += weight * sigma * (next - previous);
        previous = next;
    }
}

double GaussianStep(double t, double edge, double sigma) {
    return sigma * (CdfIntegral((t + 1 - edge) / sigma) - CdfIntegral((t - edge) / sigma));
}

// The parameters as one vector for the fit.
enum Parameter { kStart, kPitch, kBlur, kHalo, kInk, kRatio, kGap, kDrift, kParameterCount };

// Drift is the default case, so a new parameter needs its own case here or it would silently move
// the drift.
double& Field(ScanGeometry& g, int parameter) {
    switch (parameter) {
        case kStart:
            return g.start;
        case kPitch:
            return g.pitch;
        case kBlur:
            return g.blur;
        case kHalo:
            return g.halo;
        case kInk:
            return g.inkSpread;
        case kRatio:
            return g.wideRatio;
        case kGap:
            return g.gap;
        default:
            return g.drift;
    }
}

// The finite-difference steps for RefitGeometry. Pitch and drift are scaled to shift the far end
// alike: at module 100 the pitch step moves it by 0.001 x 100 = 0.1 module and the drift step by
// 0.00001 x 100 x 100 = 0.1 module.
double Step(const ScanGeometry& g, int parameter) {
    switch (parameter) {
        case kStart:
            return 0.02 * g.pitch;
        case kPitch:
            return 1e-3 * g.pitch;
        case kDrift:
            return 1e-5 * g.pitch;
        case kHalo:
            return 2 * kMinHalo;
        default:
            return 0.005;
    }
}

// The pitch is bounded first because the drift's limit is a share of it. For 100 modules that
// limit is 0.08 x pitch / 200, and as the pitch changes by twice the drift per module, it changes
// by at most 8% at the far end. The start is left unbounded.
void Clamp(ScanGeometry& g, double symbolModules) {
    g.pitch = std::clamp(g.pitch, kMinPitch, kMaxPitch);
    g.blur = std::clamp(g.blur, kMinBlur, kMaxBlur);
    g.halo = g.halo < kMinHalo ? 0.0 : std::min(g.halo, kMaxHalo);
    g.inkSpread = std::clamp(g.inkSpread, -kMaxInkSpread, kMaxInkSpread);
    g.wideRatio = std::clamp(g.wideRatio, kMinWideRatio, kMaxWideRatio);
    g.gap = std::clamp(g.gap, kMinGap, kMaxGap);
    const double driftLimit = kMaxDrift * g.pitch / (2 * std::max(symbolModules, 1.0));
    g.drift = std::clamp(g.drift, -driftLimit, driftLimit);
}

// Needed even after Clamp, which does not bound the start. The reference is not const merely
// because Field hands out a writable one.
bool Finite(ScanGeometry& g) {
    for (int p = 0; p < kParameterCount; ++p) {
        if (!std::isfinite(Field(g, p))) return false;
    }
    return true;
}

// Solves a x = b for a small symmetric positive system; false when it is singular.
template <std::size_t N>
bool Solve(std::array<std::array<double, N>, N> a, std::array<double, N> b, std::size_t size,
           std::array<double, N>& x) {
    // Gaussian elimination with row pivoting on the leading size x size block. The matrix and
    // right side are taken by value, so the caller can use its own again after a failed attempt.
    for (std::size_t col = 0; col < size; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < size; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        }
        // Negated so that a pivot that is not a number also counts as singular.
        if (!(std::fabs(a[pivot][col]) > 1e-300)) return false;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (std::size_t r = col + 1; r < size; ++r) {
            const double f = a[r][col] / a[col][col];
            for (std::size_t c = col; c < size; ++c) a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }
    // Back substitution from the last row up; the decrement inside the test lets an unsigned index
    // reach 0 and stop.
    for (std::size_t r = size; r-- > 0;) {
        double sum = b[r];
        for (std::size_t c = r + 1; c < size; ++c) sum -= a[r][c] * x[c];
        x[r] = sum / a[r][r];
    }
    return true;
}

// The weighted residuals of the text's model with its best levels.
std::vector<double> Residuals(const RawWave& raw, const std::vector<double>& weights,
                              const SymbolLayout& layout, const std::vector<int>& choice,
                              const ScanGeometry& geometry, LevelFit& fit) {
    // The levels are solved again for each geometry, so differences between two calls already
    // include how paper and contrast follow the geometry.
    const std::vector<double> darkness = TextDarkness(layout, choice, geometry, raw.size());
    fit = FitLevels(raw, weights, darkness);
    std::vector<double> residuals(raw.size());
    for (std::size_t t = 0; t < raw.size(); ++t) {
        // The weight is applied once here, while FitLevels weights the squares; the two sums of
        // squares agree because weights are 0 or 1.
        residuals[t] = weights[t] * (raw[t] - fit.paper + fit.contrast * darkness[t]);
    }
    return residuals;
}

}  // namespace

double BlurredStep(double t, double edge, double sigma, double halo) {
    const double core = GaussianStep(t, edge, sigma);
    if (halo <= 0) return core;
    // The two shares add up to 1, so the step still rises from 0 to exactly full darkness.
    return (1 - halo) * core + halo * GaussianStep(t, edge, kHaloScale * sigma);
}

// One reach serves the whole symbol, so it allows for the largest pitch the drift permits. With
// blur 0.5 and pitch 2 it is 4 x 0.5 x 2 x 1.08 + 2 = 6.32 samples without a halo and 14.96 with
// one.
double StepReach(const ScanGeometry& geometry) {
    const double widest = geometry.halo > 0 ? kHaloScale * geometry.blur : geometry.blur;
    return kReachSigmas * widest * geometry.pitch * (1 + kMaxDrift) + 2;
}

SampleRange RangeAround(double from, double to, double reach, std::size_t count) {
    const double low = std::floor(from - reach);
    const double high = std::ceil(to + reach);
    const double last = static_cast<double>(count);
    SampleRange range;
    if (!(low <= high)) return range;  // not numbers: no samples
    // Clamped before the cast, since converting a negative or too large double to an unsigned
    // integer is undefined. Edges 10.3 and 14.8 with reach 6.32 and 18 samples give 3 to 22, cut
    // to 3 to 18.
    range.from = static_cast<std::size_t>(std::clamp(low, 0.0, last));
    range.to = static_cast<std::size_t>(std::clamp(high, 0.0, last));
    return range;
}

// A candidate's edges come in pairs of indices into the slot's shared list, start of bar then end.
// Half the ink spread goes to either side: with start 100, pitch 2, no drift, slotStart 11, a bar
// over modules 0 to 2 and spread 0.2, the edges fall at 121.8 and 126.2. Each sigma uses the pitch
// at its own edge.
BarPlace PlaceBar(const Slot& slot, const SlotCandidate& candidate, std::size_t bar,
                  double slotStart, const ScanGeometry& geometry) {
    BarPlace place;
    const SlotEdge& lead = slot.edges[candidate.edges[2 * bar]];
    const SlotEdge& trail = slot.edges[candidate.edges[2 * bar + 1]];
    const double from = slotStart + geometry.ModulesOf(lead.at) - 0.5 * geometry.inkSpread;
    const double to = slotStart + geometry.ModulesOf(trail.at) + 0.5 * geometry.inkSpread;
    place.from = geometry.SampleAt(from);
    place.to = geometry.SampleAt(to);
    place.fromSigma = geometry.blur * geometry.PitchAt(from);
    place.toSigma = geometry.blur * geometry.PitchAt(to);
    return place;
}

void AddSteps(std::size_t from, std::size_t count, double edge, double sigma, double halo,
              double sign, double* out) {
    AddGaussianSteps(from, count, edge, sigma, sign * (1 - halo), out);
    if (halo > 0) AddGaussianSteps(from, count, edge, kHaloScale * sigma, sign * halo, out);
}

void AddBar(const BarPlace& bar, double halo, double reach, double* darkness, std::size_t offset,
            std::size_t count) {
    const SampleRange range = RangeAround(bar.from, bar.to, reach, offset + count);
    // Samples before the offset have no place in the output; the test below must precede the
    // unsigned subtraction.
    const std::size_t from = std::max(range.from, offset);
    if (range.to <= from) return;
    AddSteps(from, range.to - from, bar.from, bar.fromSigma, halo, 1.0, darkness + (from - offset));
    // Both steps cover the same range, so past the bar they cancel to 0. Cutting the falling step
    // shorter than the rising one would leave full darkness behind the bar.
    AddSteps(from, range.to - from, bar.to, bar.toSigma, halo, -1.0, darkness + (from - offset));
}

std::vector<double> TextDarkness(const SymbolLayout& layout, const std::vector<int>& choice,
                                 const ScanGeometry& geometry, std::size_t count) {
    std::vector<double> darkness(count, 0.0);
    const double reach = StepReach(geometry);
    double slotStart = 0;  // in modules
    // A choice must be a valid candidate index of its slot. Bars are added wherever they reach, so
    // blur from one slot also lands in its neighbours.
    for (std::size_t i = 0; i < layout.slots.size() && i < choice.size(); ++i) {
        const Slot& slot = layout.slots[i];
        const SlotCandidate& candidate = slot.candidates[static_cast<std::size_t>(choice[i])];
        for (std::size_t bar = 0; 2 * bar + 1 < candidate.edges.size(); ++bar) {
            AddBar(PlaceBar(slot, candidate, bar, slotStart, geometry), geometry.halo, reach,
                   darkness.data(), 0, count);
        }
        slotStart += geometry.ModulesOf(slot.width);
    }
    return darkness;
}

LevelFit FitLevels(const RawWave& raw, const std::vector<double>& weights,
                   const std::vector<double>& darkness) {
    // raw = paper - contrast x darkness, by least squares.
    double n = 0, sd = 0, sdd = 0, sy = 0, syd = 0, syy = 0;
    for (std::size_t t = 0; t < raw.size(); ++t) {
        const double w = weights[t];
        n += w;
        sd += w * darkness[t];
        sdd += w * darkness[t] * darkness[t];
        sy += w * raw[t];
        syd += w * raw[t] * darkness[t];
        syy += w * raw[t] * raw[t];
    }
    LevelFit fit;
    // Near zero when the darkness hardly varies over the weighted samples, so that contrast cannot
    // be told from paper. The fit is then the plain mean with contrast 0, which RefitGeometry does
    // not accept as an improvement.
    const double det = n * sdd - sd * sd;
    if (!(det > 1e-9) || n <= 0) {
        fit.squaredError = syy - (n > 0 ? sy * sy / n : 0);
        fit.paper = n > 0 ? sy / n : 0;
        return fit;
    }
    // For raw 10, 4, 4, 10 and darkness 0, 1, 1, 0 with weights 1, the slope is (4 x 8 - 2 x 28) /
    // 4 = -6 and the paper (28 + 12) / 4 = 10, so the contrast is 6 and the error 0.
    const double slope = (n * syd - sd * sy) / det;  // = -contrast
    fit.paper = (sy - slope * sd) / n;
    fit.contrast = -slope;
    // The difference of large sums can round to just below zero on a near-perfect fit.
    fit.squaredError = std::max(0.0, syy - fit.paper * sy - slope * syd);
    return fit;
}

LevelFit RefitGeometry(const RawWave& raw, const std::vector<double>& weights,
                       const SymbolLayout& layout, const std::vector<int>& choice,
                       ScanGeometry& geometry, const FreeParameters& free, int iterations) {
    std::array<int, kParameterCount> active{};
    std::size_t size = 0;
    for (int p : {kStart, kPitch, kBlur}) active[size++] = p;
    if (free.blurShape) active[size++] = kHalo;
    if (free.inkSpread) active[size++] = kInk;
    // The ratio and the gap are freed only where the layout has them: a parameter without effect
    // gives a zero column, which damping by a factor cannot lift, and Solve would fail.
    if (layout.hasWideRatio) active[size++] = kRatio;
    if (layout.hasGap) active[size++] = kGap;
    if (free.drift) active[size++] = kDrift;
    const double symbolModules = geometry.ModulesOf(layout.Width());

    LevelFit fit;
    // The incoming geometry is used as it stands, since only trials go through Clamp. With no
    // iterations, or no improvement, it is returned unchanged with its own fit.
    std::vector<double> residuals = Residuals(raw, weights, layout, choice, geometry, fit);
    double lambda = 1e-3;
    for (int round = 0; round < iterations; ++round) {
        std::vector<std::vector<double>> jacobian(size);
        for (std::size_t k = 0; k < size; ++k) {
            ScanGeometry moved = geometry;
            const double h = Step(geometry, active[k]);
            Field(moved, active[k]) += h;
            LevelFit ignored;
            jacobian[k] = Residuals(raw, weights, layout, choice, moved, ignored);
            for (std::size_t t = 0; t < raw.size(); ++t) {
                jacobian[k][t] = (jacobian[k][t] - residuals[t]) / h;
            }
        }
        std::array<std::array<double, kParameterCount>, kParameterCount> normal{};
        std::array<double, kParameterCount> gradient{};
        for (std::size_t a = 0; a < size; ++a) {
            // Holds the negative gradient, so the solution delta is added to the parameters as it
            // is.
            for (std::size_t t = 0; t < raw.size(); ++t)
                gradient[a] -= jacobian[a][t] * residuals[t];
            for (std::size_t b = a; b < size; ++b) {
                double sum = 0;
                for (std::size_t t = 0; t < raw.size(); ++t) sum += jacobian[a][t] * jacobian[b][t];
                normal[a][b] = normal[b][a] = sum;
            }
        }
        bool improved = false;
        for (int attempt = 0; attempt < 6 && !improved; ++attempt) {
            // Starts from the undamped matrix at each attempt, so damping does not pile up.
            // Scaling the diagonal rather than adding to it suits parameters of very different
            // units.
            auto damped = normal;
            for (std::size_t a = 0; a < size; ++a) damped[a][a] *= 1 + lambda;
            std::array<double, kParameterCount> delta{};
            if (!Solve(damped, gradient, size, delta)) break;
            ScanGeometry trial = geometry;
            for (std::size_t a = 0; a < size; ++a) Field(trial, active[a]) += delta[a];
            Clamp(trial, symbolModules);
            if (!Finite(trial)) break;
            LevelFit trialFit;
            std::vector<double> trialResiduals =
                Residuals(raw, weights, layout, choice, trial, trialFit);
            // A fit with bars lighter than the paper is rejected however small its error.
            if (trialFit.squaredError < fit.squaredError && trialFit.contrast > 0) {
                improved = true;
                // Worked out before fit is overwritten. At an error of 100 the refit stops once a
                // step gains less than about 0.0001; the constant ends it when the error is almost
                // 0.
                const bool converged =
                    fit.squaredError - trialFit.squaredError < 1e-6 * fit.squaredError + 1e-9;
                geometry = trial;
                fit = trialFit;
                residuals = std::move(trialResiduals);
                lambda = std::max(lambda / 3, 1e-7);
                if (converged) return fit;
            } else {
                // More damping means a shorter step. From 0.001 the six attempts use 0.001, 0.008,
                // 0.064, 0.512, 4.096 and 32.768 before the refit gives up.
                lambda *= 8;
            }
        }
        if (!improved) break;
    }
    return fit;
}

}  // namespace kesvar::robust::model
