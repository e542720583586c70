#include "barcode/robust/model/likelihood_decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "barcode/robust/scan_runs.h"
#include "barcode/robust/symbol_readers.h"

namespace kesvar::robust::model {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The least margin, in nats, over the best different valid text: Code 128's check character
// already rules out every text that differs in one character; the other symbologies have none.
constexpr double kCode128Margin = 15.0;
constexpr double kUncheckedMargin = 30.0;
// From this blur (modules) on, the margin asked grows by this share per module of blur more.
constexpr double kHeavyBlur = 1.0;
constexpr double kHeavyBlurMargin = 2.0;
// From this fitted blur (modules) on, a text must also beat the symbols of the next shorter and
// longer length.
constexpr double kOtherLengthsBlur = 0.8;
// The symbol's residual may exceed the quiet zones' noise by this factor (a model is never
// quite the optics).
constexpr double kMaxFitRatio = 1.4;
// The same for the fit of another reader's text, whose widths already passed their checks: the
// emulated sensor at 2 samples a module leaves up to 1.8 there; a symbol read inside a longer
// one, or over overwritten samples, far more.
constexpr double kMaxCheckFitRatio = 2.2;
// A fitted blur beyond this (in modules) is more than a real sensor's optics: the model is
// smoothing over a symbol it does not explain.
constexpr double kMaxPlausibleBlur = 1.35;
// A character window's mean squared residual, in units of the noise, beyond which a print void
// or spot is taken to lie there.
constexpr double kMaxWindowRatio = 2.7;
// The stretch of the local residual check, in modules, and its least number of samples, and
// the mean squared residual over it, in units of the noise, beyond which a defect lies there.
constexpr double kMaxSpanRatio = 5.5;
constexpr double kSpanModules = 2.0;
constexpr std::size_t kMinSpanSamples = 4;
// The print defect a text without a check character must win over: a void or a spot of one of
// these widths (modules), the thinnest element's at most; its profile reaches this many blur
// sigmas beyond its ends. (Allowing two takes most of the margin of a right reading at heavy
// blur, where a blurred defect and a blurred element differ in depth alone.)
constexpr double kDefectWidths[] = {0.2, 0.45};
constexpr int kAllowedDefects = 1;
constexpr double kReachSigmasOfDefect = 3.0;
// The fitted contrast must be this many times the noise, as the edge readings ask of the
// levels they measure (here measured by the fit itself, which sees the contrast that blur hides).
constexpr double kMinSignalToNoise = 15.0;
// The noise is never taken as less than this (quantisation, a quiet zone too flat to measure).
constexpr double kMinNoise = 1.0;
constexpr std::size_t kMinSamples = 32;
constexpr std::size_t kMinQuietSamples = 8;
constexpr double kMinContrast = 20.0;
// Alternations of the text search and the geometry's refit.
constexpr int kRounds = 5;
constexpr int kRefitIterations = 6;
constexpr int kRoughIterations = 3;  // while the text may still change
// The check search keeps the candidates within this many squared noise units of the plain
// search's best while the geometry is refined, and within this many margins when the runner-up
// is sought.
constexpr double kSearchBound = 3000.0;
constexpr double kMarginBound = 4.0;
// A fit whose residual over all samples exceeds the noise by this factor is given up.
constexpr double kHopelessFit = 4.0;
// The blur a search starts from, in modules.
constexpr double kInitialBlur = 0.7;

struct SlotTerms {
    SampleRange range;
    std::vector<std::vector<double>> darkness;  // per candidate, over the range
    std::vector<double> unary;
    std::vector<double> pairNext;  // candidates x the next slot's candidates
    double startModule = 0;
    double endModule = 0;
};

// Four sums side by side, which the processor runs in parallel.
double Dot(const double* x, const double* y, std::size_t count) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        s0 += x[k] * y[k];
        s1 += x[k + 1] * y[k + 1];
        s2 += x[k + 2] * y[k + 2];
        s3 += x[k + 3] * y[k + 3];
    }
    for (; k < count; ++k) s0 += x[k] * y[k];
    return (s0 + s1) + (s2 + s3);
}

std::vector<SlotTerms> BuildTerms(const RawWave& raw, const std::vector<double>& weights,
                                  const SymbolLayout& layout, const ScanGeometry& geometry,
                                  double paper, double contrast) {
    const std::size_t n = raw.size();
    const double reach = StepReach(geometry);
    std::vector<SlotTerms> terms(layout.slots.size());
    double slotStart = 0;
    for (std::size_t i = 0; i < layout.slots.size(); ++i) {
        const Slot& slot = layout.slots[i];
        SlotTerms& term = terms[i];
        term.startModule = slotStart;
        term.endModule = slotStart + geometry.ModulesOf(slot.width);
        term.range = RangeAround(geometry.SampleAt(term.startModule),
                                 geometry.SampleAt(term.endModule), reach, n);
        const std::size_t size = term.range.Size();
        // The blurred step of every distinct edge over the slot's samples, once.
        std::vector<std::vector<double>> steps(slot.edges.size(), std::vector<double>(size, 0.0));
        for (std::size_t e = 0; e < slot.edges.size(); ++e) {
            const SlotEdge& edge = slot.edges[e];
            const double at = slotStart + geometry.ModulesOf(edge.at) +
                              (edge.leading ? -0.5 : 0.5) * geometry.inkSpread;
            const double x = geometry.SampleAt(at);
            const double sigma = geometry.blur * geometry.PitchAt(at);
            AddSteps(term.range.from, size, x, sigma, geometry.halo, 1.0, steps[e].data());
        }
        term.darkness.assign(slot.candidates.size(), std::vector<double>(size, 0.0));
        term.unary.assign(slot.candidates.size(), 0.0);
        for (std::size_t c = 0; c < slot.candidates.size(); ++c) {
            const SlotCandidate& candidate = slot.candidates[c];
            std::vector<double>& d = term.darkness[c];
            for (std::size_t b = 0; 2 * b + 1 < candidate.edges.size(); ++b) {
                const std::vector<double>& lead = steps[candidate.edges[2 * b]];
                const std::vector<double>& trail = steps[candidate.edges[2 * b + 1]];
                for (std::size_t k = 0; k < size; ++k) d[k] += lead[k] - trail[k];
            }
            double sum = 0;
            for (std::size_t k = 0; k < size; ++k) {
                const std::size_t t = term.range.from + k;
                sum += weights[t] * d[k] *
                       (contrast * contrast * d[k] - 2 * contrast * (paper - raw[t]));
            }
            term.unary[c] = sum;
        }
        slotStart = term.endModule;
    }
    for (std::size_t i = 0; i + 1 < terms.size(); ++i) {
        SlotTerms& a = terms[i];
        const SlotTerms& b = terms[i + 1];
        const std::size_t from = std::max(a.range.from, b.range.from);
        const std::size_t to = std::min(a.range.to, b.range.to);
        a.pairNext.assign(a.darkness.size() * b.darkness.size(), 0.0);
        if (to <= from) continue;
        std::vector<std::vector<double>> weighted(a.darkness.size(),
                                                  std::vector<double>(to - from));
        for (std::size_t c = 0; c < a.darkness.size(); ++c) {
            for (std::size_t t = from; t < to; ++t) {
                weighted[c][t - from] =
                    2 * contrast * contrast * weights[t] * a.darkness[c][t - a.range.from];
            }
        }
        for (std::size_t c = 0; c < a.darkness.size(); ++c) {
            for (std::size_t d = 0; d < b.darkness.size(); ++d) {
                a.pairNext[c * b.darkness.size() + d] = Dot(
                    weighted[c].data(), b.darkness[d].data() + (from - b.range.from), to - from);
            }
        }
    }
    return terms;
}

struct Path {
    double cost = kInfinity;
    std::vector<int> choice;
};

struct Solution {
    Path best;
    Path runnerUp;  // the best path that differs from best in a character
};

// The min-sum search over the slots; with a modulus above 1 the state carries the check sum,
// which the check slot's character must equal.
class ChainSearch {
public:
    // allowed: per slot, the candidates the search may use (all when null).
    ChainSearch(const std::vector<SlotTerms>& terms, const SymbolLayout& layout, int modulus,
                const std::vector<std::vector<char>>* allowed = nullptr)
        : terms_(terms),
          layout_(layout),
          modulus_(static_cast<std::size_t>(modulus)),
          allowed_(allowed) {}

    // After Solve(true): per slot and candidate, the least cost of a path through it.
    std::vector<std::vector<double>> MinMarginals() const {
        std::vector<std::vector<double>> marginals(terms_.size());
        for (std::size_t i = 0; i < terms_.size(); ++i) {
            marginals[i].assign(terms_[i].unary.size(), kInfinity);
            for (std::size_t s = 0; s < alpha_[i].size(); ++s) {
                double& m = marginals[i][s / modulus_];
                m = std::min(m, alpha_[i][s] + beta_[i][s]);
            }
        }
        return marginals;
    }

    Solution Solve(bool runnerUp) {
        Forward();
        Solution solution;
        const std::size_t last = terms_.size() - 1;
        std::size_t bestState = 0;
        for (std::size_t s = 0; s < alpha_[last].size(); ++s) {
            if (alpha_[last][s] < solution.best.cost) {
                solution.best.cost = alpha_[last][s];
                bestState = s;
            }
        }
        if (solution.best.cost == kInfinity) return solution;
        solution.best.choice = Back(last, bestState);
        if (!runnerUp) return solution;
        Backward();
        std::size_t runnerSlot = 0, runnerState = 0;
        for (std::size_t i = 0; i < terms_.size(); ++i) {
            for (std::size_t s = 0; s < alpha_[i].size(); ++s) {
                if (static_cast<int>(s / modulus_) == solution.best.choice[i]) continue;
                const double cost = alpha_[i][s] + beta_[i][s];
                if (cost < solution.runnerUp.cost) {
                    solution.runnerUp.cost = cost;
                    runnerSlot = i;
                    runnerState = s;
                }
            }
        }
        if (solution.runnerUp.cost == kInfinity) return solution;
        std::vector<int> choice = Back(runnerSlot, runnerState);
        std::size_t state = runnerState;
        for (std::size_t i = runnerSlot; i < last; ++i) {
            const int next = ahead_[i][state];
            choice.push_back(next);
            state = NextState(i + 1, state % modulus_, static_cast<std::size_t>(next));
        }
        solution.runnerUp.choice = std::move(choice);
        return solution;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    bool Allowed(std::size_t slot, std::size_t candidate) const {
        return allowed_ == nullptr || (*allowed_)[slot][candidate] != 0;
    }

    std::size_t Value(std::size_t slot, std::size_t candidate) const {
        return static_cast<std::size_t>(layout_.slots[slot].candidates[candidate].value);
    }

    // The state after the slot's candidate follows check sum `sum`; kNone when not allowed.
    std::size_t NextState(std::size_t slot, std::size_t sum, std::size_t candidate) const {
        const Slot& s = layout_.slots[slot];
        const std::size_t value = Value(slot, candidate);
        if (s.checkSlot) return value % modulus_ == sum ? candidate * modulus_ + sum : kNone;
        const std::size_t next = (sum + static_cast<std::size_t>(s.checkWeight) * value) % modulus_;
        return candidate * modulus_ + next;
    }

    std::size_t PreviousSum(std::size_t slot, std::size_t state) const {
        const Slot& s = layout_.slots[slot];
        const std::size_t sum = state % modulus_;
        if (s.checkSlot) return sum;
        const std::size_t added =
            static_cast<std::size_t>(s.checkWeight) * Value(slot, state / modulus_) % modulus_;
        return (sum + modulus_ - added) % modulus_;
    }

    void Forward() {
        const std::size_t slots = terms_.size();
        alpha_.assign(slots, {});
        back_.assign(slots, {});
        for (std::size_t i = 0; i < slots; ++i) {
            const std::size_t count = terms_[i].unary.size();
            alpha_[i].assign(count * modulus_, kInfinity);
            back_[i].assign(count * modulus_, -1);
            for (std::size_t c = 0; c < count; ++c) {
                if (!Allowed(i, c)) continue;
                if (i == 0) {
                    const std::size_t state = NextState(0, 0, c);
                    if (state != kNone) alpha_[0][state] = terms_[0].unary[c];
                    continue;
                }
                const std::size_t previousCount = terms_[i - 1].unary.size();
                for (std::size_t sum = 0; sum < modulus_; ++sum) {
                    const std::size_t state = NextState(i, sum, c);
                    if (state == kNone) continue;
                    double best = kInfinity;
                    int arg = -1;
                    for (std::size_t p = 0; p < previousCount; ++p) {
                        if (!Allowed(i - 1, p)) continue;
                        const double cost = alpha_[i - 1][p * modulus_ + sum] +
                                            terms_[i - 1].pairNext[p * count + c];
                        if (cost < best) {
                            best = cost;
                            arg = static_cast<int>(p);
                        }
                    }
                    if (best + terms_[i].unary[c] < alpha_[i][state]) {
                        alpha_[i][state] = best + terms_[i].unary[c];
                        back_[i][state] = arg;
                    }
                }
            }
        }
    }

    void Backward() {
        const std::size_t slots = terms_.size();
        beta_.assign(slots, {});
        ahead_.assign(slots, {});
        beta_[slots - 1].assign(alpha_[slots - 1].size(), 0.0);
        ahead_[slots - 1].assign(alpha_[slots - 1].size(), -1);
        for (std::size_t i = slots - 1; i-- > 0;) {
            const std::size_t count = terms_[i].unary.size();
            const std::size_t nextCount = terms_[i + 1].unary.size();
            beta_[i].assign(count * modulus_, kInfinity);
            ahead_[i].assign(count * modulus_, -1);
            for (std::size_t state = 0; state < beta_[i].size(); ++state) {
                if (alpha_[i][state] == kInfinity) continue;
                const std::size_t c = state / modulus_;
                double best = kInfinity;
                int arg = -1;
                for (std::size_t d = 0; d < nextCount; ++d) {
                    if (!Allowed(i + 1, d)) continue;
                    const std::size_t next = NextState(i + 1, state % modulus_, d);
                    if (next == kNone) continue;
                    const double cost = terms_[i].pairNext[c * nextCount + d] +
                                        terms_[i + 1].unary[d] + beta_[i + 1][next];
                    if (cost < best) {
                        best = cost;
                        arg = static_cast<int>(d);
                    }
                }
                beta_[i][state] = best;
                ahead_[i][state] = arg;
            }
        }
    }

    // The choices of slots 0 .. slot along the back pointers from the state.
    std::vector<int> Back(std::size_t slot, std::size_t state) const {
        std::vector<int> choice(slot + 1);
        for (std::size_t i = slot + 1; i-- > 0;) {
            choice[i] = static_cast<int>(state / modulus_);
            if (i == 0) break;
            const std::size_t sum = PreviousSum(i, state);
            state = static_cast<std::size_t>(back_[i][state]) * modulus_ + sum;
        }
        return choice;
    }

    const std::vector<SlotTerms>& terms_;
    const SymbolLayout& layout_;
    std::size_t modulus_;
    const std::vector<std::vector<char>>* allowed_;
    std::vector<std::vector<double>> alpha_, beta_;
    std::vector<std::vector<int>> back_, ahead_;
};

bool CheckHolds(const SymbolLayout& layout, const std::vector<int>& choice) {
    if (layout.checkModulus <= 1) return true;
    int sum = 0;
    for (std::size_t i = 0; i < layout.slots.size(); ++i) {
        const Slot& slot = layout.slots[i];
        const int value = slot.candidates[static_cast<std::size_t>(choice[i])].value;
        if (slot.checkSlot) return value == sum % layout.checkModulus;
        sum = (sum + slot.checkWeight * value) % layout.checkModulus;
    }
    return false;
}

// The search with the check sum in its state, over the candidates that some path of the plain
// search within `bound` of its best passes through: no path of the check search that costs
// less than the plain best plus the bound is lost, at a small share of the time.
Solution CheckedSearch(const std::vector<SlotTerms>& terms, const SymbolLayout& layout,
                       double bound, bool runnerUp) {
    ChainSearch plain(terms, layout, 1);
    const Solution loose = plain.Solve(true);
    if (loose.best.choice.empty()) return loose;
    if (layout.checkModulus <= 1) return loose;
    std::vector<std::vector<char>> allowed(terms.size());
    const std::vector<std::vector<double>> marginals = plain.MinMarginals();
    for (std::size_t i = 0; i < terms.size(); ++i) {
        for (const double m : marginals[i])
            allowed[i].push_back(m <= loose.best.cost + bound ? 1 : 0);
    }
    return ChainSearch(terms, layout, layout.checkModulus, &allowed).Solve(runnerUp);
}

// The best text for the geometry; while the geometry is still rough (the first two rounds) it
// may break the check, which the plain search does not know.
std::vector<int> BestChoice(const std::vector<SlotTerms>& terms, const SymbolLayout& layout,
                            double bound, bool checked) {
    std::vector<int> choice = ChainSearch(terms, layout, 1).Solve(false).best.choice;
    if (checked && !choice.empty() && !CheckHolds(layout, choice)) {
        choice = CheckedSearch(terms, layout, bound, false).best.choice;
    }
    return choice;
}

std::string TextOf(const SymbolLayout& layout, const std::vector<int>& choice) {
    std::string text;
    for (std::size_t i = 0; i < choice.size(); ++i) {
        text += layout.slots[i].candidates[static_cast<std::size_t>(choice[i])].text;
    }
    return text;
}

// The samples of each slot's own modules.
std::vector<SampleRange> SlotWindows(const SymbolLayout& layout, const ScanGeometry& g,
                                     std::size_t count) {
    std::vector<SampleRange> windows;
    double slotStart = 0;
    for (const Slot& slot : layout.slots) {
        const double slotEnd = slotStart + g.ModulesOf(slot.width);
        windows.push_back(RangeAround(g.SampleAt(slotStart), g.SampleAt(slotEnd), 0, count));
        slotStart = slotEnd;
    }
    return windows;
}

struct Attempt {
    std::vector<int> choice;
    ScanGeometry geometry;
    LevelFit fit;
    int rounds = 0;
    bool Found() const { return !choice.empty(); }
};

// A first geometry from where the samples first and last fall a fifth of the way to the
// darkest: the symbol's outer edges, less the blur's reach at that level.
std::optional<ScanGeometry> InitialGeometry(const RawWave& raw, const SymbolLayout& layout,
                                            const ScanLevels& levels, double wideRatio,
                                            double blur) {
    const RawWave smooth = SmoothSamples(SmoothSamples(raw));
    const double darkest = *std::min_element(smooth.begin(), smooth.end());
    const double threshold = levels.high - 0.2 * (levels.high - darkest);
    std::size_t first = 0, last = 0;
    bool any = false;
    for (std::size_t t = 1; t + 1 < smooth.size(); ++t) {
        if (smooth[t] < threshold) {
            if (!any) first = t;
            last = t;
            any = true;
        }
    }
    if (!any || first == 0 || last + 1 >= smooth.size()) return std::nullopt;
    auto crossing = [&](std::size_t a, std::size_t b) {
        const double span = smooth[a] - smooth[b];
        return std::fabs(span) > 1e-9 ? (smooth[a] - threshold) / span : 0.5;
    };
    double from = static_cast<double>(first - 1) + crossing(first - 1, first) + 0.5;
    double to = static_cast<double>(last) + (1 - crossing(last + 1, last)) + 0.5;
    ScanGeometry geometry;
    geometry.wideRatio = wideRatio;
    geometry.gap = 1;
    geometry.blur = blur;
    const double modules = geometry.ModulesOf(layout.Width());
    if (to - from <= modules * 1.0) return std::nullopt;
    const double pitch = (to - from) / modules;
    constexpr double kFifthPoint = 0.84;  // sigmas from an edge to a fifth of its step
    from += kFifthPoint * blur * pitch;
    to -= kFifthPoint * blur * pitch;
    geometry.start = from;
    geometry.pitch = (to - from) / modules;
    if (geometry.pitch < 1.2) return std::nullopt;
    return geometry;
}

// Alternates the text search and the geometry's refit from the attempt's state up to the
// round, or until the text settles.
void Advance(const RawWave& raw, const std::vector<double>& weights, const SymbolLayout& layout,
             Attempt& attempt, int untilRound, double noise) {
    for (; attempt.rounds < untilRound; ++attempt.rounds) {
        const std::vector<SlotTerms> terms = BuildTerms(raw, weights, layout, attempt.geometry,
                                                        attempt.fit.paper, attempt.fit.contrast);
        const int round = attempt.rounds;
        const std::vector<int> choice =
            BestChoice(terms, layout, kSearchBound * noise * noise, round >= 2);
        if (choice.empty()) break;
        const FreeParameters free{round >= 1, round >= 1, round >= 2};
        ScanGeometry geometry = attempt.geometry;
        const LevelFit fit = RefitGeometry(raw, weights, layout, choice, geometry, free,
                                           round < 2 ? kRoughIterations : kRefitIterations);
        if (!(fit.contrast > 0)) break;
        const bool settled = choice == attempt.choice && round >= 2;
        attempt.choice = choice;
        attempt.geometry = geometry;
        attempt.fit = fit;
        // A fit far worse than the noise after the first rounds is no symbol of this layout.
        const double rms = std::sqrt(fit.squaredError / static_cast<double>(raw.size()));
        if (settled || (round >= 1 && rms > kHopelessFit * noise)) {
            attempt.rounds = untilRound;
            break;
        }
    }
}

Attempt DecodeDirection(const RawWave& raw, const std::vector<double>& weights,
                        const SymbolLayout& layout, const ScanLevels& levels) {
    // One round from each wide-to-narrow ratio; the best goes on.
    Attempt best;
    const double noise = std::max(levels.noise, kMinNoise);
    const std::vector<double> ratios =
        layout.hasWideRatio ? std::vector<double>{2.0, 2.5, 3.0} : std::vector<double>{3.0};
    for (const double ratio : ratios) {
        const std::optional<ScanGeometry> start =
            InitialGeometry(raw, layout, levels, ratio, kInitialBlur);
        if (!start) continue;
        Attempt attempt;
        attempt.geometry = *start;
        attempt.fit.paper = levels.high;
        attempt.fit.contrast = levels.Contrast();
        Advance(raw, weights, layout, attempt, 1, noise);
        if (attempt.Found() &&
            (!best.Found() || attempt.fit.squaredError < best.fit.squaredError)) {
            best = std::move(attempt);
        }
    }
    if (best.Found()) Advance(raw, weights, layout, best, kRounds, noise);
    return best;
}

// The residuals' noise in the quiet zones (beyond the blur's reach of the symbol) and over the
// symbol, and the mean squared residual of each slot's own samples; erased samples (weight 0)
// count nowhere.
struct FitQuality {
    double quietNoise = 0;
    double quietSpread = 0;  // the same from the median absolute residual: blind to a leftover bar
    std::size_t quietSamples = 0;
    double symbolNoise = 0;
    std::vector<double> windows;  // mean squared residual per slot
    double worstSpan = 0;         // the largest over any two modules
};

FitQuality MeasureFit(const RawWave& raw, const std::vector<double>& weights,
                      const SymbolLayout& layout, const Attempt& attempt) {
    const ScanGeometry& g = attempt.geometry;
    const std::vector<double> darkness = TextDarkness(layout, attempt.choice, g, raw.size());
    // Beyond three sigmas of the core blur the symbol leaves the quiet zone flat.
    const double reach = 3 * g.blur * g.pitch + 1;
    const double symbolFrom = g.SampleAt(0);
    const double symbolTo = g.SampleAt(g.ModulesOf(layout.Width()));
    FitQuality quality;
    double quiet = 0, symbol = 0;
    std::size_t symbolSamples = 0;
    std::vector<double> residuals(raw.size());
    std::vector<double> quietResiduals;
    for (std::size_t t = 0; t < raw.size(); ++t) {
        residuals[t] = raw[t] - attempt.fit.paper + attempt.fit.contrast * darkness[t];
        if (weights[t] == 0) continue;
        const double x = static_cast<double>(t) + 0.5;
        if (x < symbolFrom - reach || x > symbolTo + reach) {
            quiet += residuals[t] * residuals[t];
            quietResiduals.push_back(std::fabs(residuals[t]));
            ++quality.quietSamples;
        } else if (x >= symbolFrom && x <= symbolTo) {
            symbol += residuals[t] * residuals[t];
            ++symbolSamples;
        }
    }
    if (quality.quietSamples > 0) {
        quality.quietNoise = std::sqrt(quiet / static_cast<double>(quality.quietSamples));
        std::nth_element(quietResiduals.begin(), quietResiduals.begin() + quietResiduals.size() / 2,
                         quietResiduals.end());
        constexpr double kMadToSigma = 1.4826;  // for normal noise
        quality.quietSpread = kMadToSigma * quietResiduals[quietResiduals.size() / 2];
    }
    if (symbolSamples > 0) {
        quality.symbolNoise = std::sqrt(symbol / static_cast<double>(symbolSamples));
    }
    // The worst stretch of two modules anywhere over the symbol: a defect that a wrong character
    // absorbs in its window still leaves its mark at this scale.
    const std::size_t span = std::max<std::size_t>(
        kMinSpanSamples, static_cast<std::size_t>(std::lround(kSpanModules * g.pitch)));
    const SampleRange inside = RangeAround(symbolFrom, symbolTo, 0, raw.size());
    double spanSum = 0, spanCount = 0;
    for (std::size_t t = inside.from; t < inside.to; ++t) {
        spanSum += weights[t] * residuals[t] * residuals[t];
        spanCount += weights[t];
        if (t >= inside.from + span) {
            const std::size_t old = t - span;
            spanSum -= weights[old] * residuals[old] * residuals[old];
            spanCount -= weights[old];
        }
        if (t + 1 >= inside.from + span && spanCount > 0) {
            quality.worstSpan = std::max(quality.worstSpan, spanSum / spanCount);
        }
    }
    for (const SampleRange& own : SlotWindows(layout, g, raw.size())) {
        double sum = 0, count = 0;
        for (std::size_t t = own.from; t < own.to; ++t) {
            sum += weights[t] * residuals[t] * residuals[t];
            count += weights[t];
        }
        quality.windows.push_back(count > 0 ? sum / count : 0);
    }
    return quality;
}

// The squared error that a few print defects could take from a text's fit: each a void or a
// spot no wider than a thin element, blurred as the bars are, of any depth up to the contrast,
// placed where it takes away the most. Without a check character a text must beat the others
// even when their misfit may be blamed on such defects.
double DefectAllowance(const RawWave& raw, const std::vector<double>& weights,
                       const SymbolLayout& layout, const std::vector<int>& choice,
                       const ScanGeometry& g, const LevelFit& fit) {
    const std::size_t n = raw.size();
    const std::vector<double> darkness = TextDarkness(layout, choice, g, n);
    std::vector<double> residuals(n);
    for (std::size_t t = 0; t < n; ++t) {
        residuals[t] = weights[t] * (raw[t] - fit.paper + fit.contrast * darkness[t]);
    }
    const double symbolModules = g.ModulesOf(layout.Width());
    const double pitch = g.PitchAt(symbolModules / 2);
    const double sigma = g.blur * pitch;
    // The defect's profile, centred at a whole or half sample, for each width.
    struct Profile {
        std::vector<double> values;
        std::size_t before = 0;  // samples before the centre's own
    };
    std::vector<Profile> profiles;
    for (const double width : kDefectWidths) {
        const double half = width * pitch / 2;
        const double reach = half + kReachSigmasOfDefect * sigma + 1;
        const auto before = static_cast<std::size_t>(std::ceil(reach));
        for (const double phase : {0.5, 1.0}) {
            Profile profile;
            profile.before = before;
            profile.values.assign(2 * before + 1, 0.0);
            const double centre = static_cast<double>(before) + phase;
            AddSteps(0, profile.values.size(), centre - half, sigma, g.halo, 1.0,
                     profile.values.data());
            AddSteps(0, profile.values.size(), centre + half, sigma, g.halo, -1.0,
                     profile.values.data());
            profiles.push_back(std::move(profile));
        }
    }
    const SampleRange inside = RangeAround(g.SampleAt(0), g.SampleAt(symbolModules), 0, n);
    double taken = 0;
    for (int defect = 0; defect < kAllowedDefects; ++defect) {
        double bestGain = 0, bestAmplitude = 0;
        const Profile* bestProfile = nullptr;
        std::size_t bestFrom = 0;
        for (const Profile& profile : profiles) {
            const std::size_t size = profile.values.size();
            for (std::size_t t = inside.from; t < inside.to; ++t) {
                if (t < profile.before || t - profile.before + size > n) continue;
                const std::size_t from = t - profile.before;
                double dot = 0, norm = 0;
                for (std::size_t k = 0; k < size; ++k) {
                    const double v = profile.values[k] * weights[from + k];
                    dot += residuals[from + k] * v;
                    norm += v * v;
                }
                if (!(norm > 0)) continue;
                // The residual is the paper less the model: a void (less ink) leaves it positive.
                const double amplitude = std::clamp(dot / norm, -fit.contrast, fit.contrast);
                const double gain = 2 * amplitude * dot - amplitude * amplitude * norm;
                if (gain > bestGain) {
                    bestGain = gain;
                    bestAmplitude = amplitude;
                    bestProfile = &profile;
                    bestFrom = from;
                }
            }
        }
        if (bestProfile == nullptr) break;
        for (std::size_t k = 0; k < bestProfile->values.size(); ++k) {
            residuals[bestFrom + k] -=
                bestAmplitude * bestProfile->values[k] * weights[bestFrom + k];
        }
        taken += bestGain;
    }
    return taken;
}

ModelReading Refuse(ModelReading&& reading, const char* why) {
    reading.refusal = why;
    return std::move(reading);
}

// The reading of the best attempt against the best different text and the other direction's
// best (its squared error under the same erasures), with every check.
// The fit's measures of the attempt into the reading (its noise, fit ratio, worst window and
// span); false where the symbol leaves no quiet zones.
bool MeasureReading(const RawWave& wave, const std::vector<double>& weights,
                    const SymbolLayout& layout, const Attempt& best, double endNoise,
                    ModelReading& reading) {
    reading.best = TextOf(layout, best.choice);
    reading.geometry = best.geometry;
    // The symbology's quiet zones, as the edge readings ask them (a scan cut short is refused).
    const ScanGeometry& g = best.geometry;
    const double symbolModules = g.ModulesOf(layout.Width());
    if (!(g.SampleAt(-kQuietZoneModules) >= 0) ||
        !(g.SampleAt(symbolModules + kQuietZoneModules) <= static_cast<double>(wave.size()))) {
        reading.refusal = "quiet zone";
        return false;
    }
    const FitQuality quality = MeasureFit(wave, weights, layout, best);
    if (quality.quietSamples < kMinQuietSamples) {
        reading.refusal = "no quiet zone";
        return false;
    }
    // The reference noise: of the paper at the scan's very ends, or of the quiet zones' median
    // residual. A text of the wrong layout leaves residual in the quiet zones too, which must
    // not excuse it over the symbol.
    const double reference = std::max({endNoise, quality.quietSpread, kMinNoise});
    const double noise = std::max({quality.quietNoise, quality.symbolNoise, reference});
    reading.fitRatio = std::max(quality.symbolNoise, quality.quietNoise) / reference;
    for (std::size_t i = 0; i < quality.windows.size(); ++i) {
        const double ratio = quality.windows[i] / (noise * noise);
        if (ratio > reading.worstWindow) {
            reading.worstWindow = ratio;
            reading.worstSlot = static_cast<int>(i);
        }
    }
    reading.worstSpan = quality.worstSpan / (noise * noise);
    reading.noise = noise;
    reading.reference = reference;
    return true;
}

// The checks of the fit alone, written so that a measure that is not a number refuses; the
// refusal or null.
const char* FitRefusal(const ModelReading& reading, const Attempt& best,
                       double maxFitRatio = kMaxFitRatio) {
    if (!(reading.fitRatio <= maxFitRatio)) return "fit";
    if (!(best.geometry.blur <= kMaxPlausibleBlur)) return "blur";
    if (!(best.fit.contrast >= kMinSignalToNoise * reading.noise)) return "noisy";
    if (!(reading.worstWindow <= kMaxWindowRatio)) return "window";
    if (!(reading.worstSpan <= kMaxSpanRatio)) return "span";
    return nullptr;
}

ModelReading Judge(const RawWave& wave, const std::vector<double>& weights,
                   const SymbolLayout& layout, const Attempt& best, double otherError,
                   double endNoise) {
    ModelReading reading;
    if (!MeasureReading(wave, weights, layout, best, endNoise, reading)) return reading;
    const ScanGeometry& g = best.geometry;
    const double noise = reading.noise;
    const double variance2 = 2 * noise * noise;
    // Past a blur of a module the model's small errors of shape weigh more against the
    // characters' faint differences: the margin asked grows with the blur.
    const double needed = (layout.checkModulus > 1 ? kCode128Margin : kUncheckedMargin) *
                          (1 + kHeavyBlurMargin * std::max(0.0, g.blur - kHeavyBlur));
    reading.reverseMargin = (otherError - best.fit.squaredError) / variance2;
    reading.needed = needed;

    // The best different valid text at the final geometry, with its own geometry refitted.
    const std::vector<SlotTerms> terms =
        BuildTerms(wave, weights, layout, best.geometry, best.fit.paper, best.fit.contrast);
    const double bound = kMarginBound * needed * variance2;
    const Solution solution = CheckedSearch(terms, layout, bound, true);
    if (solution.best.choice != best.choice) return Refuse(std::move(reading), "unsettled");
    if (solution.runnerUp.choice.empty()) {
        reading.margin = bound / variance2;  // no other valid text within the bound
        reading.defectMargin = reading.margin;
    } else {
        ScanGeometry runnerGeometry = best.geometry;
        const LevelFit runnerFit =
            RefitGeometry(wave, weights, layout, solution.runnerUp.choice, runnerGeometry,
                          {true, true, true}, kRefitIterations);
        reading.margin = (runnerFit.squaredError - best.fit.squaredError) / variance2;
        if (layout.checkModulus <= 1) {
            const double runnerLeft =
                runnerFit.squaredError - DefectAllowance(wave, weights, layout,
                                                         solution.runnerUp.choice, runnerGeometry,
                                                         runnerFit);
            const double bestLeft = best.fit.squaredError -
                                    DefectAllowance(wave, weights, layout, best.choice,
                                                    best.geometry, best.fit);
            reading.defectMargin = (runnerLeft - bestLeft) / variance2;
            reading.runnerUp = TextOf(layout, solution.runnerUp.choice);
        }
    }
    // Written so that a measure that is not a number refuses.
    if (!CheckHolds(layout, best.choice)) return Refuse(std::move(reading), "check");
    if (const char* refusal = FitRefusal(reading, best)) return Refuse(std::move(reading), refusal);
    if (!(reading.margin >= needed)) return Refuse(std::move(reading), "margin");
    if (layout.checkModulus <= 1 && !(reading.defectMargin >= needed))
        return Refuse(std::move(reading), "defects");
    if (!(reading.reverseMargin >= needed)) return Refuse(std::move(reading), "direction");
    reading.text = reading.best;
    return reading;
}

// The other direction's squared error under the weights, its text's geometry refitted.
double OtherError(const RawWave& wave, const std::vector<double>& weights,
                  const SymbolLayout& layout, const Attempt& other) {
    if (!other.Found()) return kInfinity;
    ScanGeometry geometry = other.geometry;
    return RefitGeometry(wave, weights, layout, other.choice, geometry, {true, true, true},
                         kRefitIterations)
        .squaredError;
}

// The reading of the length's layout alone.
ModelReading ReadLength(const RawWave& raw, int type, int length) {
    ModelReading refused;
    const SymbolLayout layout = LayoutFor(type, length);
    if (layout.Empty()) return Refuse(std::move(refused), "layout");
    if (raw.size() < kMinSamples) return Refuse(std::move(refused), "short");
    if (!std::all_of(raw.begin(), raw.end(), [](double v) { return std::isfinite(v); })) {
        return Refuse(std::move(refused), "not numbers");
    }
    const ScanLevels levels = MeasureLevels(raw);
    if (levels.Contrast() < kMinContrast) return Refuse(std::move(refused), "flat");
    const std::vector<double> weights(raw.size(), 1.0);
    const RawWave reversed(raw.rbegin(), raw.rend());
    const Attempt forward = DecodeDirection(raw, weights, layout, levels);
    const Attempt backward = DecodeDirection(reversed, weights, layout, levels);
    if (!forward.Found() && !backward.Found()) return Refuse(std::move(refused), "no fit");
    const bool isForward = forward.Found() && (!backward.Found() || forward.fit.squaredError <=
                                                                        backward.fit.squaredError);
    const Attempt& best = isForward ? forward : backward;
    const Attempt& other = isForward ? backward : forward;
    const RawWave& wave = isForward ? raw : reversed;
    const RawWave& otherWave = isForward ? reversed : raw;
    ModelReading reading = Judge(wave, weights, layout, best,
                                 other.Found() ? other.fit.squaredError : kInfinity, levels.noise);
    reading.squaredError = best.fit.squaredError;
    const std::string_view refusal = reading.refusal;
    if (reading.text || (refusal != "window" && refusal != "span") || layout.checkModulus <= 1) {
        return reading;
    }
    // One character window that the model cannot explain (a print void or spot): its samples
    // are erased, and the check character must supply what they no longer tell. Start and stop
    // carry no character to recover.
    const int slot = reading.worstSlot;
    if (slot <= 0 || static_cast<std::size_t>(slot) + 1 >= layout.slots.size()) return reading;
    const SampleRange own =
        SlotWindows(layout, best.geometry, wave.size())[static_cast<std::size_t>(slot)];
    std::vector<double> erasedWeights = weights;
    for (std::size_t t = own.from; t < own.to; ++t) erasedWeights[t] = 0;
    const std::vector<double> otherWeights(erasedWeights.rbegin(), erasedWeights.rend());
    Attempt erased = best;
    erased.rounds = 0;
    const double noise = std::max(levels.noise, kMinNoise);
    Advance(wave, erasedWeights, layout, erased, kRounds, noise);
    if (!erased.Found()) return reading;
    ModelReading recovered =
        Judge(wave, erasedWeights, layout, erased,
              OtherError(otherWave, otherWeights, layout, other), levels.noise);
    recovered.erased = slot;
    recovered.squaredError = best.fit.squaredError;  // with the damage: a conservative measure
    return recovered;
}

// The best squared error of a symbol of the type and another length, either direction.
double OtherLengthError(const RawWave& raw, int type, int length) {
    const SymbolLayout layout = LayoutFor(type, length);
    if (layout.Empty()) return kInfinity;
    const ScanLevels levels = MeasureLevels(raw);
    const std::vector<double> weights(raw.size(), 1.0);
    const RawWave reversed(raw.rbegin(), raw.rend());
    double error = kInfinity;
    for (const RawWave* wave : {&raw, &reversed}) {
        const Attempt attempt = DecodeDirection(*wave, weights, layout, levels);
        if (attempt.Found()) error = std::min(error, attempt.fit.squaredError);
    }
    return error;
}

// The slot candidates that spell the text, or none.
std::vector<int> ChoiceOf(const SymbolLayout& layout, std::string_view text) {
    std::vector<int> choice;
    std::size_t at = 0;
    for (const Slot& slot : layout.slots) {
        int found = -1;
        for (std::size_t c = 0; c < slot.candidates.size() && found < 0; ++c) {
            const std::string& part = slot.candidates[c].text;
            if (text.substr(at, part.size()) == part) found = static_cast<int>(c);
        }
        if (found < 0) return {};
        at += slot.candidates[static_cast<std::size_t>(found)].text.size();
        choice.push_back(found);
    }
    if (at != text.size()) return {};
    return choice;
}

}  // namespace

ModelReading FitText(const RawWave& raw, int type, int length, const std::string& text) {
    ModelReading reading;
    const SymbolLayout layout = LayoutFor(type, length);
    if (layout.Empty() || raw.size() < kMinSamples) return Refuse(std::move(reading), "layout");
    const std::vector<int> choice = ChoiceOf(layout, text);
    if (choice.empty()) return Refuse(std::move(reading), "text");
    const ScanLevels levels = MeasureLevels(raw);
    if (levels.Contrast() < kMinContrast) return Refuse(std::move(reading), "flat");
    const std::vector<double> weights(raw.size(), 1.0);
    const RawWave reversed(raw.rbegin(), raw.rend());
    const std::vector<double> ratios =
        layout.hasWideRatio ? std::vector<double>{2.0, 2.5, 3.0} : std::vector<double>{3.0};
    // Each direction from each wide-to-narrow ratio, roughly; the best fit refined.
    Attempt best;
    const RawWave* bestWave = nullptr;
    for (const RawWave* wave : {&raw, &reversed}) {
        for (const double ratio : ratios) {
            const std::optional<ScanGeometry> start =
                InitialGeometry(*wave, layout, levels, ratio, kInitialBlur);
            if (!start) continue;
            Attempt attempt;
            attempt.choice = choice;
            attempt.geometry = *start;
            attempt.fit = RefitGeometry(*wave, weights, layout, choice, attempt.geometry,
                                        {false, true, false}, kRoughIterations);
            if (!(attempt.fit.contrast > 0)) continue;
            if (bestWave == nullptr || attempt.fit.squaredError < best.fit.squaredError) {
                best = std::move(attempt);
                bestWave = wave;
            }
        }
    }
    if (bestWave == nullptr) return Refuse(std::move(reading), "no fit");
    best.fit = RefitGeometry(*bestWave, weights, layout, choice, best.geometry, {true, true, true},
                             kRefitIterations);
    if (!MeasureReading(*bestWave, weights, layout, best, levels.noise, reading)) return reading;
    reading.squaredError = best.fit.squaredError;
    if (const char* refusal = FitRefusal(reading, best, kMaxCheckFitRatio)) {
        return Refuse(std::move(reading), refusal);
    }
    reading.text = reading.best;
    return reading;
}

ModelReading ReadByScanModel(const RawWave& raw, int type, int length) {
    ModelReading reading = ReadLength(raw, type, length);
    if (!reading.text || !(reading.geometry.blur >= kOtherLengthsBlur)) return reading;
    // At heavy blur a symbol of the next shorter or longer length, its pitch stretched, may fit
    // the samples nearly as well: the text must beat those by the margin too.
    const int step = type == kCode39 ? 1 : 2;
    reading.lengthMargin = kInfinity;
    for (const int other : {length - step, length + step}) {
        const double error = OtherLengthError(raw, type, other);
        reading.lengthMargin =
            std::min(reading.lengthMargin,
                     (error - reading.squaredError) / (2 * reading.noise * reading.noise));
    }
    if (!(reading.lengthMargin >= reading.needed)) return Refuse(std::move(reading), "length");
    return reading;
}

}  // namespace kesvar::robust::model
