#include "barcode/robust/scan_runs.h"

#include <algorithm>
#include <cmath>

#include "barcode/vector_path.h"

namespace kesvar::robust {

namespace {

// A turning point must lie on its own side of the scan's middle by at least this share of
// the contrast short of the far level: a bar's lowest point below 75 %, a space's highest
// above 25 %. Noise inside a wide bar or space never gets there; a blurred narrow element
// does.
constexpr double kSideMargin = 0.25;

// No turning point swings less than one level of the 8-bit samples.
constexpr double kMinSwing = 1.0;

// The share of the samples at either end taken as noise spikes when the levels are measured.
constexpr double kLevelQuantile = 0.02;

// The samples at each end of a scan whose spread measures its noise.
constexpr std::size_t kNoiseSamples = 8;

// An edge level is kept this far inside the swing of the two turning points it separates.
constexpr double kLevelInset = 0.25;

// The local level is the middle of the turning points this far on either side of an edge:
// enough to take in a wide bar and a wide space of every symbology.
constexpr std::size_t kEnvelopeTurns = 8;

std::size_t ArgExtreme(const RawWave& raw, std::size_t from, std::size_t to, bool isMax) {
    std::size_t best = from;
    for (std::size_t i = from + 1; i <= to; ++i) {
        if (isMax ? raw[i] > raw[best] : raw[i] < raw[best]) best = i;
    }
    return best;
}

// A point on the wrong side (a bump inside a bar, a dip inside a space) does not end its run:
// the run goes on as if the bump were not there.
std::vector<Turn> TurnsWithSwing(const RawWave& raw, const ScanLevels& levels, double swing) {
    const double spaceFloor = levels.Middle() - kSideMargin * levels.Contrast();
    const double barCeiling = levels.Middle() + kSideMargin * levels.Contrast();
    std::vector<Turn> turns;
    bool seekMax = true;  // a scan starts on paper
    std::size_t candidate = 0;
    for (std::size_t i = 1; i < raw.size(); ++i) {
        const bool further = seekMax ? raw[i] > raw[candidate] : raw[i] < raw[candidate];
        if (further) {
            candidate = i;
            continue;
        }
        if (std::fabs(raw[candidate] - raw[i]) < std::max(swing, kMinSwing)) continue;
        const bool plausible =
            seekMax ? raw[candidate] >= spaceFloor : raw[candidate] <= barCeiling;
        if (plausible) {
            turns.push_back({candidate, seekMax});
            candidate = i;
        } else {
            // The run before the bump goes on: take its turning point back and seek further.
            const std::size_t from = turns.empty() ? 0 : turns.back().index;
            if (!turns.empty()) turns.pop_back();
            candidate = ArgExtreme(raw, from, i, !seekMax);
        }
        seekMax = !seekMax;
    }
    if (!raw.empty()) {
        const bool plausible =
            seekMax ? raw[candidate] >= spaceFloor : raw[candidate] <= barCeiling;
        if (plausible) turns.push_back({candidate, seekMax});
    }
    return turns;
}

// Where the samples between two turning points cross the level: the middle of the first and
// the last crossing, each interpolated between its two samples. Sample i stands for the
// pitch from i to i + 1, so its value lies at i + 0.5.
double CrossingBetween(const RawWave& raw, std::size_t from, std::size_t to, double level) {
    double first = -1;
    double last = -1;
    for (std::size_t j = from; j < to; ++j) {
        const bool above = raw[j] >= level;
        if (above == (raw[j + 1] >= level)) continue;
        const double at = static_cast<double>(j) + 0.5 + (raw[j] - level) / (raw[j] - raw[j + 1]);
        if (first < 0) first = at;
        last = at;
    }
    // The level lies strictly inside the swing, so a crossing exists; the middle of the two
    // turning points stands in should rounding ever miss it.
    if (first < 0) return static_cast<double>(from + to) / 2 + 0.5;
    return (first + last) / 2;
}

// The highest and the lowest turning point among the kEnvelopeTurns on either side of every
// edge k (from k - kEnvelopeTurns to k + 1 + kEnvelopeTurns), the local level's envelope.
struct Envelope {
    std::vector<double> hi;
    std::vector<double> lo;
};

// The envelope by scanning the turning points around every edge.
Envelope ScannedEnvelope(const RawWave& raw, const std::vector<Turn>& turns) {
    Envelope envelope;
    for (std::size_t k = 0; k + 1 < turns.size(); ++k) {
        const std::size_t from = k >= kEnvelopeTurns ? k - kEnvelopeTurns : 0;
        const std::size_t to = std::min(turns.size() - 1, k + 1 + kEnvelopeTurns);
        double hi = raw[turns[k].index];
        double lo = hi;
        for (std::size_t j = from; j <= to; ++j) {
            hi = std::max(hi, raw[turns[j].index]);
            lo = std::min(lo, raw[turns[j].index]);
        }
        envelope.hi.push_back(hi);
        envelope.lo.push_back(lo);
    }
    return envelope;
}

// The extreme of a window that only moves on: a queue of the turning points that may still
// become the extreme, their values decreasing (highest first) or increasing.
class SlidingExtreme {
public:
    SlidingExtreme(const std::vector<double>& of, bool seekHighest)
        : values(of), highest(seekHighest) {}

    // The extreme of values[from .. to], from and to no smaller than in the call before.
    double Over(std::size_t from, std::size_t to) {
        for (; next <= to; ++next) {
            while (queue.size() > head && !Beats(queue.back(), next)) queue.pop_back();
            queue.push_back(next);
        }
        while (queue[head] < from) ++head;
        return values[queue[head]];
    }

private:
    // Whether the earlier point a stays ahead of the later b.
    bool Beats(std::size_t a, std::size_t b) const {
        return highest ? values[a] > values[b] : values[a] < values[b];
    }

    const std::vector<double>& values;
    bool highest;
    std::vector<std::size_t> queue;
    std::size_t head = 0;
    std::size_t next = 0;
};

// The same envelope in one pass. The extremes of distinct numbers do not depend on the order
// they are compared in; where a NaN or a zero (whose sign could tell two equal values apart)
// is among them, the scan decides.
Envelope LocalEnvelope(const RawWave& raw, const std::vector<Turn>& turns) {
    std::vector<double> values;
    values.reserve(turns.size());
    for (const Turn& turn : turns) {
        const double value = raw[turn.index];
        if (!(value != 0.0 && value == value)) return ScannedEnvelope(raw, turns);
        values.push_back(value);
    }
    if (ActiveVectorPath() == VectorPath::Plain) return ScannedEnvelope(raw, turns);
    Envelope envelope;
    SlidingExtreme hi(values, true);
    SlidingExtreme lo(values, false);
    for (std::size_t k = 0; k + 1 < turns.size(); ++k) {
        const std::size_t from = k >= kEnvelopeTurns ? k - kEnvelopeTurns : 0;
        const std::size_t to = std::min(turns.size() - 1, k + 1 + kEnvelopeTurns);
        envelope.hi.push_back(hi.Over(from, to));
        envelope.lo.push_back(lo.Over(from, to));
    }
    return envelope;
}

// The edge level between turning points k and k + 1: the middle of the highest and the lowest
// turning point among the kEnvelopeTurns on either side (the scan's own middle without an
// envelope), kept inside the swing of the two.
double EdgeLevel(const RawWave& raw, const std::vector<Turn>& turns, std::size_t k,
                 const ScanLevels& levels, const Envelope* envelope) {
    const double middle =
        envelope != nullptr ? (envelope->hi[k] + envelope->lo[k]) / 2 : levels.Middle();
    const double a = raw[turns[k].index];
    const double b = raw[turns[k + 1].index];
    const double inset = kLevelInset * std::fabs(a - b);
    return std::clamp(middle, std::min(a, b) + inset, std::max(a, b) - inset);
}

// The standard deviation of the kNoiseSamples first and last samples, each end about its own
// mean.
double EndNoise(const RawWave& raw) {
    const std::size_t count = std::min(kNoiseSamples, raw.size() / 2);
    if (count < 2) return 0;
    double squares = 0;
    for (const bool tail : {false, true}) {
        const auto first = tail ? raw.end() - static_cast<std::ptrdiff_t>(count) : raw.begin();
        double mean = 0;
        for (auto it = first; it != first + static_cast<std::ptrdiff_t>(count); ++it) mean += *it;
        mean /= static_cast<double>(count);
        for (auto it = first; it != first + static_cast<std::ptrdiff_t>(count); ++it) {
            squares += (*it - mean) * (*it - mean);
        }
    }
    return std::sqrt(squares / static_cast<double>(2 * (count - 1)));
}

}  // namespace

ScanLevels MeasureLevels(const RawWave& raw) {
    if (raw.size() < 2) return raw.empty() ? ScanLevels{} : ScanLevels{raw[0], raw[0]};
    RawWave sorted = raw;
    const auto skip = static_cast<std::ptrdiff_t>(kLevelQuantile * static_cast<double>(raw.size()));
    const auto low = sorted.begin() + skip;
    const auto high = sorted.end() - 1 - skip;
    std::nth_element(sorted.begin(), low, sorted.end());
    std::nth_element(low + 1, high, sorted.end());
    return {*low, *high, EndNoise(raw)};
}

RawWave SmoothSamples(const RawWave& raw) {
    RawWave smooth = raw;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        smooth[i] = (raw[i - 1] + 2 * raw[i] + raw[i + 1]) / 4;
    }
    return smooth;
}

ScanRuns ScanRuns::Reversed() const {
    ScanRuns reversed;
    reversed.widths.assign(widths.rbegin(), widths.rend());
    reversed.firstDark = widths.empty() ? firstDark : Dark(widths.size() - 1);
    return reversed;
}

std::vector<Turn> FindTurns(const RawWave& raw, const ScanLevels& levels, double hysteresis) {
    return TurnsWithSwing(raw, levels, hysteresis * levels.Contrast());
}

ScanRuns RunsBetween(const RawWave& raw, const std::vector<Turn>& turns, const ScanLevels& levels,
                     bool localLevel) {
    ScanRuns runs;
    if (turns.empty()) return runs;
    runs.firstDark = !turns.front().isMax;
    const Envelope envelope = localLevel ? LocalEnvelope(raw, turns) : Envelope{};
    double previous = 0;
    for (std::size_t k = 0; k + 1 < turns.size(); ++k) {
        const double level =
            EdgeLevel(raw, turns, k, levels, localLevel ? &envelope : nullptr);
        const double edge = CrossingBetween(raw, turns[k].index, turns[k + 1].index, level);
        runs.widths.push_back(edge - previous);
        previous = edge;
    }
    runs.widths.push_back(static_cast<double>(raw.size()) - previous);
    return runs;
}

}  // namespace kesvar::robust
