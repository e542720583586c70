#include "barcode/robust/scan_runs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

#include "barcode/robust/side_bits.h"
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

// Where a turning point must lie (see kSideMargin) and how far the samples must swing back.
double SpaceFloor(const ScanLevels& levels) {
    return levels.Middle() - kSideMargin * levels.Contrast();
}
double BarCeiling(const ScanLevels& levels) {
    return levels.Middle() + kSideMargin * levels.Contrast();
}
double MinSwing(const ScanLevels& levels, double hysteresis) {
    return std::max(hysteresis * levels.Contrast(), kMinSwing);
}

// The first sample from i on that ends the run of the candidate: a sample further than the
// candidate becomes the candidate; one that swings back by swing or more (or a NaN on either
// side) ends it; the number of samples when none does.
template <bool seekMax>
std::size_t RunEnd(const RawWave& raw, std::size_t i, std::size_t& candidate, double swing) {
    const double* const x = raw.data();
    const std::size_t n = raw.size();
    std::size_t at = candidate;
    double best = x[at];
    // The candidate moves by selections, not by a branch: on a blurred edge "further" holds for a
    // few samples and then not, which a branch would mispredict at every turning point besides
    // the run's own end. std::max and std::min keep best where the sample is not further (a NaN
    // included), as the comparison does. A sample not further lies on the near side of best (or
    // is a NaN, or best is): the swing back is the difference towards it, |best - value| to the
    // bit, without taking the absolute value.
    for (; i < n; ++i) {
        const double value = x[i];
        const bool further = seekMax ? value > best : value < best;
        const double back = seekMax ? best - value : value - best;
        if (!further && !(back < swing)) break;
        at = further ? i : at;
        best = seekMax ? std::max(best, value) : std::min(best, value);
    }
    candidate = at;
    return i;
}

// No turning point (see BumpTakenBack).
constexpr std::size_t kNoPoint = static_cast<std::size_t>(-1);

// A bump (or dip) whose run a walk with the swing walkSwing did not keep, as a wider walk may
// meet it: the turning point the walk took back (kNoPoint in the scan's first run) and the one
// before it (kNoPoint for the walk's first point), the bump's extreme, the sample that ended
// its run and the candidate the walk went on with after it. Only indices: a walk takes many
// points back, and the swings are measured only where a wider walk asks.
struct BumpTakenBack {
    std::size_t takenBack;
    std::size_t before;
    std::size_t extreme;
    std::size_t end;
    std::size_t resumed;
    bool isMax;  // the bump's extreme is a maximum (a bump inside a bar)

    // Whether a wider walk with the swing minSwing meets the bump as the narrower one did (see
    // SameTurnsWithSwing): the swing into the bump below minSwing; or the swing from the point
    // before to the point taken back and the widest swing out of the bump, up to the end of the
    // run that went on after it, minSwing or more. Each swing as the walks measure one. Never
    // in the scan's first run or where a NaN ends the bump's run (a wider walk ends its run on
    // the NaN); a NaN as the bump's extreme fails every comparison.
    bool SameWithSwing(const RawWave& raw, double walkSwing, double minSwing) const {
        if (takenBack == kNoPoint || std::isnan(raw[end])) return false;
        const double point = raw[takenBack];
        const double into = isMax ? raw[extreme] - point : point - raw[extreme];
        if (into < minSwing) return true;
        if (before != kNoPoint) {
            const double from = raw[before];
            if (!(minSwing <= (isMax ? from - point : point - from))) return false;
        }
        // The run after the bump, walked again to its end (it seeks the other way).
        std::size_t candidate = resumed;
        const std::size_t next = isMax ? RunEnd<false>(raw, end + 1, candidate, walkSwing)
                                       : RunEnd<true>(raw, end + 1, candidate, walkSwing);
        double far = raw[end];
        for (std::size_t i = end + 1; i < next; ++i) {
            far = isMax ? std::min(far, raw[i]) : std::max(far, raw[i]);
        }
        return minSwing <= (isMax ? raw[extreme] - far : far - raw[extreme]);
    }
};

// A point on the wrong side (a bump inside a bar, a dip inside a space) does not end its run:
// the run goes on as if the bump were not there. Every such bump goes into bumps (whose earlier
// contents go).
void TurnsWithSwing(const RawWave& raw, const ScanLevels& levels, double minSwing,
                    std::vector<Turn>& turns, std::vector<BumpTakenBack>& bumps) {
    const double spaceFloor = SpaceFloor(levels);
    const double barCeiling = BarCeiling(levels);
    turns.clear();
    bumps.clear();
    bool seekMax = true;  // a scan starts on paper
    std::size_t candidate = 0;
    for (std::size_t i = 1; i < raw.size(); ++i) {
        i = seekMax ? RunEnd<true>(raw, i, candidate, minSwing)
                    : RunEnd<false>(raw, i, candidate, minSwing);
        if (i == raw.size()) break;
        const bool plausible =
            seekMax ? raw[candidate] >= spaceFloor : raw[candidate] <= barCeiling;
        if (plausible) {
            turns.push_back({candidate, seekMax});
            candidate = i;
        } else {
            // The run before the bump goes on: take its turning point back and seek further.
            const std::size_t from = turns.empty() ? 0 : turns.back().index;
            const std::size_t takenBack = turns.empty() ? kNoPoint : from;
            const std::size_t before =
                turns.size() >= 2 ? turns[turns.size() - 2].index : kNoPoint;
            if (!turns.empty()) turns.pop_back();
            const std::size_t extreme = candidate;
            candidate = ArgExtreme(raw, from, i, !seekMax);
            bumps.push_back({takenBack, before, extreme, i, candidate, seekMax});
        }
        seekMax = !seekMax;
    }
    if (!raw.empty()) {
        const bool plausible =
            seekMax ? raw[candidate] >= spaceFloor : raw[candidate] <= barCeiling;
        if (plausible) turns.push_back({candidate, seekMax});
    }
}

// Whether a walk with the swing minSwing finds the turning points turns that a walk with a
// swing no larger found, without walking again. It does where every swing from one of that
// walk's turning points to the next is minSwing or more and it met every bump whose point it
// took back as the wider walk does: the wider walk's runs then end between the same turning
// points (after each, by the next at the latest), each run's extreme is the same point, and its
// last run, which may go on to the end of the samples where the narrower walk turned once more
// on a candidate it could not keep, ends on the same last point.
//
// The bumps: where the narrower walk takes a point back, its run goes on as if the bump had not
// been there (every sample of the bump lies on the near side of the point taken back, and the
// new candidate is the run's extreme so far). The wider walk's run began no earlier, so it holds
// an extreme no further out. Where the swing into the bump is less than minSwing, the wider walk
// swings back by no more than that inside it (the differences round in the same order) and does
// not end its run there. Where the swing from the point before to the point taken back is
// minSwing or more, the wider run began by that point and holds it as the narrower one did; if
// the swing out of the bump is minSwing or more too, the wider walk ends its run inside the bump
// by the bump's extreme at the latest and ends the bump's run within the run after it (no swing
// back inside the bump reaches the narrower swing, from an extreme no further out, and no sample
// after it lies beyond the bump's extreme), with the same candidate, on the wrong side: it takes
// the same point back and goes on with the candidate that the narrower walk holds at that
// sample. walkSwing is the narrower walk's swing, to find the end of the run after a bump. On a
// clean scan every edge swings by far more than the largest hysteresis.
bool SameTurnsWithSwing(const RawWave& raw, const std::vector<Turn>& turns,
                        const std::vector<BumpTakenBack>& bumps, double walkSwing,
                        double minSwing) {
    for (const BumpTakenBack& bump : bumps) {
        if (!bump.SameWithSwing(raw, walkSwing, minSwing)) return false;
    }
    for (std::size_t k = 0; k + 1 < turns.size(); ++k) {
        const double swing = std::fabs(raw[turns[k].index] - raw[turns[k + 1].index]);
        if (!(swing >= minSwing)) return false;
    }
    return true;
}

// Where sample j + 0.5 lies for the crossing of the level between samples j and j + 1. Sample
// i stands for the pitch from i to i + 1, so its value lies at i + 0.5. The index is converted
// as a signed number, the same value for every index a scan has, in one instruction (from an
// unsigned one the compiler makes a test and a branch for the values from 2^63 on).
double CrossingAt(const RawWave& raw, std::size_t j, double level) {
    const auto place = static_cast<double>(static_cast<std::int64_t>(j));
    return place + 0.5 + (raw[j] - level) / (raw[j] - raw[j + 1]);
}

// The middle of the first and the last crossing, each interpolated between its two samples. A
// single crossing is its own middle: (a + a) / 2 is a, to the bit. Inline: one call an edge
// costs more than the interpolation.
inline double MiddleCrossing(const RawWave& raw, std::size_t first, std::size_t last,
                             double level) {
    if (first == last) return CrossingAt(raw, first, level);
    return (CrossingAt(raw, first, level) + CrossingAt(raw, last, level)) / 2;
}

// The first sample from i on (i + 1 the first one looked at) whose next one lies on the other
// side of the level than `above` says, found by walking forward: there must be one, the walk
// has no bound.
template <bool above>
std::size_t LastOnSideForward(const double* x, std::size_t i, double level) {
    while ((x[i + 1] >= level) == above) ++i;
    return i;
}

// The last sample before i (i the first one looked at) that lies on the other side of the level
// than `above` says, found by walking back: there must be one, the walk has no bound.
template <bool above>
std::size_t LastOffSideBack(const double* x, std::size_t i, double level) {
    while ((x[i] >= level) == above) --i;
    return i;
}

// CrossingBetween where the turning points lie on either side of the level. The walk in from
// the first stops at the last point at the latest, and the walk in from the last at the first
// crossing, whose sample lies on the first point's side: neither needs a bound.
double WalkedCrossing(const RawWave& raw, std::size_t from, std::size_t to, double level,
                      bool fromAbove) {
    const double* const x = raw.data();
    const std::size_t first = fromAbove ? LastOnSideForward<true>(x, from, level)
                                        : LastOnSideForward<false>(x, from, level);
    const std::size_t last = fromAbove ? LastOffSideBack<false>(x, to - 1, level)
                                       : LastOffSideBack<true>(x, to - 1, level);
    return MiddleCrossing(raw, first, last, level);
}

// The side bits of no vector path: the crossings are walked to.
struct WalkedSides {};

// The place of the highest set bit of bits, which has one (the side bits of one window or of
// two, widened).
inline std::size_t HighestBit(std::uint64_t bits) {
    return static_cast<std::size_t>(63 - __builtin_clzll(bits));
}

// The two walks of WalkedCrossing read off the side bits of a window of samples that holds
// both turning points. With bit t set where sample from + t lies on the first point's side
// (bit 0 is, bit to - from is not), the walk forward stops before the lowest clear bit and the
// walk back at the highest set bit below to - from.
template <typename SideBits>
double CrossingFromBits(const RawWave& raw, std::size_t from, std::size_t to, double level,
                        bool fromAbove) {
    const std::size_t start = std::min(from, raw.size() - kSideWindow);
    const std::size_t span = to - from;
    std::uint32_t bits = SideBits::Of(raw.data() + start, level) >> (from - start);
    bits ^= static_cast<std::uint32_t>(fromAbove) - 1;  // all flipped where from lies below
    bits &= (2u << span) - 1;                           // the samples from to to
    const std::size_t first = from + static_cast<std::size_t>(std::countr_one(bits)) - 1;
    const std::uint32_t before = bits & ((1u << span) - 1);  // bit 0 among them
    const std::size_t last = from + HighestBit(before);
    return MiddleCrossing(raw, first, last, level);
}

// CrossingFromBits for the edges wider than a window, with both turning points inside two
// neighbouring windows: the side bits of both, 64 bits wide.
template <typename SideBits>
double CrossingFromTwoWindows(const RawWave& raw, std::size_t from, std::size_t to, double level,
                              bool fromAbove) {
    const std::size_t start = std::min(from, raw.size() - 2 * kSideWindow);
    const std::size_t span = to - from;
    const double* const x = raw.data() + start;
    std::uint64_t bits = (SideBits::Of(x, level) |
                          std::uint64_t{SideBits::Of(x + kSideWindow, level)} << kSideWindow) >>
                         (from - start);
    bits ^= static_cast<std::uint64_t>(fromAbove) - 1;  // all flipped where from lies below
    bits &= (std::uint64_t{2} << span) - 1;             // the samples from to to
    const std::size_t first = from + static_cast<std::size_t>(std::countr_one(bits)) - 1;
    const std::uint64_t before = bits & ((std::uint64_t{1} << span) - 1);  // bit 0 among them
    const std::size_t last = from + HighestBit(before);
    return MiddleCrossing(raw, first, last, level);
}

// CrossingBetween where the turning points lie on either side of the level: from the side
// bits where a window holds both points or two windows do (the walks to the crossings of the
// few wider edges would cost a mispredicted branch at the end of each), by walking otherwise.
template <typename SideBits>
double CrossingAcross(const RawWave& raw, std::size_t from, std::size_t to, double level,
                      bool fromAbove) {
    if constexpr (!std::is_same_v<SideBits, WalkedSides>) {
        if (to - from < kSideWindow && raw.size() >= kSideWindow) {
            return CrossingFromBits<SideBits>(raw, from, to, level, fromAbove);
        }
        if (to - from < 2 * kSideWindow && raw.size() >= 2 * kSideWindow) {
            return CrossingFromTwoWindows<SideBits>(raw, from, to, level, fromAbove);
        }
    }
    return WalkedCrossing(raw, from, to, level, fromAbove);
}

// Where the samples between two turning points cross the level: the middle of the first and
// the last crossing.
template <typename SideBits>
double CrossingBetween(const RawWave& raw, std::size_t from, std::size_t to, double level) {
    // Up to the first crossing every sample lies on the side of the first one, after the last
    // on the side of the last one: each is found by walking in from its end.
    const auto above = [&raw, level](std::size_t j) { return raw[j] >= level; };
    if (above(from) != above(to)) {
        return CrossingAcross<SideBits>(raw, from, to, level, above(from));
    }
    std::size_t first = from;
    while (first < to && above(first + 1) == above(from)) ++first;
    // The level lies strictly inside the swing, so a crossing exists; the middle of the two
    // turning points stands in should rounding ever miss it.
    if (first >= to) return static_cast<double>(from + to) / 2 + 0.5;
    std::size_t last = to - 1;
    while (last > first && above(last) == above(to)) --last;
    return MiddleCrossing(raw, first, last, level);
}

// CrossingBetween at two levels of the same edge, the scan's (first) and the local one: where
// both cross between points that a window holds, one window's samples are loaded for both
// levels' side bits; otherwise each level goes its own way.
template <typename SideBits>
std::array<double, 2> CrossingsBetween(const RawWave& raw, std::size_t from, std::size_t to,
                                       double scanLevel, double localLevel) {
    if constexpr (!std::is_same_v<SideBits, WalkedSides>) {
        const bool scanFromAbove = raw[from] >= scanLevel;
        const bool localFromAbove = raw[from] >= localLevel;
        if (to - from < kSideWindow && raw.size() >= kSideWindow &&
            scanFromAbove != (raw[to] >= scanLevel) && localFromAbove != (raw[to] >= localLevel)) {
            return {CrossingFromBits<SideBits>(raw, from, to, scanLevel, scanFromAbove),
                    CrossingFromBits<SideBits>(raw, from, to, localLevel, localFromAbove)};
        }
    }
    return {CrossingBetween<SideBits>(raw, from, to, scanLevel),
            CrossingBetween<SideBits>(raw, from, to, localLevel)};
}

// The middle of the highest and the lowest turning point among the kEnvelopeTurns on either
// side of edge k (from k - kEnvelopeTurns to k + 1 + kEnvelopeTurns), by scanning them.
double ScannedMiddle(const RawWave& raw, const std::vector<Turn>& turns, std::size_t k) {
    const std::size_t from = k >= kEnvelopeTurns ? k - kEnvelopeTurns : 0;
    const std::size_t to = std::min(turns.size() - 1, k + 1 + kEnvelopeTurns);
    double hi = raw[turns[k].index];
    double lo = hi;
    for (std::size_t j = from; j <= to; ++j) {
        hi = std::max(hi, raw[turns[j].index]);
        lo = std::min(lo, raw[turns[j].index]);
    }
    return (hi + lo) / 2;
}

// The highest and the lowest value of the turning points around every edge at once: windows of
// 2, 4, 8 and 16 points built each from two of the one before, every envelope of 2 x
// kEnvelopeTurns + 2 points then the extreme of a window of 16 and one of 2. The values are
// held with kEnvelopeTurns copies of the first before them and of the last after them, so that
// an envelope cut short by an end of the scan takes in the same points as the scan of it.
// Distinct numbers have one extreme whatever the order or the overlaps of the comparisons.
class EnvelopeTable {
public:
    // The values of the turning points, padded (at least one point).
    EnvelopeTable(const RawWave& raw, const std::vector<Turn>& turns) {
        const std::size_t count = turns.size();
        values.resize(count + 2 * kEnvelopeTurns + 2);
        for (std::size_t j = 0; j < count; ++j) values[kEnvelopeTurns + j] = raw[turns[j].index];
        const double first = values[kEnvelopeTurns];
        const double last = values[kEnvelopeTurns + count - 1];
        for (std::size_t j = 0; j < kEnvelopeTurns; ++j) values[j] = first;
        for (std::size_t j = kEnvelopeTurns + count; j < values.size(); ++j) values[j] = last;
    }

    // Whether the extremes are bound to be those of the scans: no value is a NaN or a zero.
    bool Exact() const {
        std::uint64_t misfits = 0;
        for (const double value : values) {
            misfits |= static_cast<std::uint64_t>(!(std::fabs(value) > 0.0));
        }
        return misfits == 0;
    }

    // The middle of the envelope of every edge k (turning points k - kEnvelopeTurns to
    // k + 1 + kEnvelopeTurns, as far as there are any), into middles (sized one for every
    // edge). The highest and the lowest values go through the same passes side by side: half
    // the loops.
    void Middles(std::vector<double>& middles) {
        const std::size_t size = values.size();
        pairsHigh.resize(size);
        pairsLow.resize(size);
        wideHigh.resize(size);
        wideLow.resize(size);
        const auto high = [](double a, double b) { return std::max(a, b); };
        const auto low = [](double a, double b) { return std::min(a, b); };
        for (std::size_t j = 0; j + 1 < size; ++j) {
            pairsHigh[j] = high(values[j], values[j + 1]);
            pairsLow[j] = low(values[j], values[j + 1]);
        }
        for (std::size_t j = 0; j + 3 < size; ++j) {
            wideHigh[j] = high(pairsHigh[j], pairsHigh[j + 2]);
            wideLow[j] = low(pairsLow[j], pairsLow[j + 2]);
        }
        for (std::size_t step = 4; step < 16; step *= 2) {
            for (std::size_t j = 0; j + 2 * step - 1 < size; ++j) {
                wideHigh[j] = high(wideHigh[j], wideHigh[j + step]);
                wideLow[j] = low(wideLow[j], wideLow[j + step]);
            }
        }
        for (std::size_t k = 0; k < middles.size(); ++k) {
            middles[k] =
                (high(wideHigh[k], pairsHigh[k + 16]) + low(wideLow[k], pairsLow[k + 16])) / 2;
        }
    }

private:
    static_assert(kEnvelopeTurns == 8, "an envelope is a window of 16 and one of 2");

    // Lists kept per thread from scan to scan: no allocation per list of runs.
    struct Lists {
        std::vector<double> values;
        std::vector<double> pairsHigh;
        std::vector<double> pairsLow;
        std::vector<double> wideHigh;
        std::vector<double> wideLow;
    };
    static Lists& Kept() {
        static thread_local Lists lists;
        return lists;
    }

    Lists& lists = Kept();
    std::vector<double>& values = lists.values;
    std::vector<double>& pairsHigh = lists.pairsHigh;
    std::vector<double>& pairsLow = lists.pairsLow;
    std::vector<double>& wideHigh = lists.wideHigh;
    std::vector<double>& wideLow = lists.wideLow;
};

// The middles of the envelopes from the table, into middles (one for every edge), where the
// table is exact (see EnvelopeTable::Exact); whether it was.
bool TableMiddles(EnvelopeTable& table, std::vector<double>& middles) {
    if (!table.Exact()) return false;
    table.Middles(middles);
    return true;
}

#if defined(__SSE2__) && !defined(_WIN32)
// TableMiddles compiled for AVX2 as a whole: the compiler compares four values at once.
__attribute__((target("avx2"), flatten)) bool Avx2TableMiddles(EnvelopeTable& table,
                                                               std::vector<double>& middles) {
    return TableMiddles(table, middles);
}
#endif

// The local levels of the edges: the middle of the envelope around each, into middles (one for
// every edge). Where a NaN or a zero (whose sign could tell two equal values apart) is among the
// turning points, and on the plain path, every envelope is scanned.
void LocalMiddles(const RawWave& raw, const std::vector<Turn>& turns,
                  std::vector<double>& middles) {
    middles.resize(turns.size() - 1);
    EnvelopeTable table(raw, turns);
    bool fromTable = false;
    switch (ActiveVectorPath()) {
#if defined(__SSE2__) && !defined(_WIN32)
        case VectorPath::Avx2:
            fromTable = Avx2TableMiddles(table, middles);
            break;
#endif
        case VectorPath::Plain:
            break;
        default:
            fromTable = TableMiddles(table, middles);
            break;
    }
    if (fromTable) return;
    for (std::size_t k = 0; k < middles.size(); ++k) middles[k] = ScannedMiddle(raw, turns, k);
}

// The bounds of the edge levels between turning points k and k + 1: inside the swing of the two.
struct LevelBounds {
    double low;
    double high;

    double Clamp(double middle) const { return std::clamp(middle, low, high); }
};

LevelBounds EdgeBounds(const RawWave& raw, const std::vector<Turn>& turns, std::size_t k) {
    const double a = raw[turns[k].index];
    const double b = raw[turns[k + 1].index];
    const double inset = kLevelInset * std::fabs(a - b);
    return {std::min(a, b) + inset, std::max(a, b) - inset};
}

// The edge level between turning points k and k + 1: the middle of their local envelope, or
// the scan's own middle, kept inside the swing of the two.
double EdgeLevel(const RawWave& raw, const std::vector<Turn>& turns, std::size_t k, double middle) {
    return EdgeBounds(raw, turns, k).Clamp(middle);
}

// The widths of the runs between the edges of neighbouring turning points, each at the level
// from its middle, into widths (one for every turning point).
template <typename SideBits>
void EdgeWidthsWith(const RawWave& raw, const std::vector<Turn>& turns,
                    const std::vector<double>& middles, double* widths) {
    double previous = 0;
    const std::size_t edges = turns.size() - 1;
    for (std::size_t k = 0; k < edges; ++k) {
        const double level = EdgeLevel(raw, turns, k, middles[k]);
        const double edge =
            CrossingBetween<SideBits>(raw, turns[k].index, turns[k + 1].index, level);
        widths[k] = edge - previous;
        previous = edge;
    }
    widths[edges] = static_cast<double>(raw.size()) - previous;
}

// EdgeWidthsWith at the scan's middle level and at the local levels from their middles at once,
// into scanWidths and localWidths: the turning points, their values and the bounds of the levels
// taken once for both, and the samples of a window loaded once (see CrossingsBetween).
template <typename SideBits>
void BothEdgeWidthsWith(const RawWave& raw, const std::vector<Turn>& turns, double scanMiddle,
                        const std::vector<double>& localMiddles, double* scanWidths,
                        double* localWidths) {
    double scanPrevious = 0;
    double localPrevious = 0;
    const std::size_t edges = turns.size() - 1;
    for (std::size_t k = 0; k < edges; ++k) {
        const LevelBounds bounds = EdgeBounds(raw, turns, k);
        const std::array<double, 2> edge = CrossingsBetween<SideBits>(
            raw, turns[k].index, turns[k + 1].index, bounds.Clamp(scanMiddle),
            bounds.Clamp(localMiddles[k]));
        scanWidths[k] = edge[0] - scanPrevious;
        localWidths[k] = edge[1] - localPrevious;
        scanPrevious = edge[0];
        localPrevious = edge[1];
    }
    scanWidths[edges] = static_cast<double>(raw.size()) - scanPrevious;
    localWidths[edges] = static_cast<double>(raw.size()) - localPrevious;
}

#if defined(__SSE2__) && !defined(_WIN32)
// The loops compiled for AVX2 as a whole, so that they take the side bits in.
__attribute__((target("avx2,bmi2"), flatten)) void Avx2EdgeWidths(
    const RawWave& raw, const std::vector<Turn>& turns, const std::vector<double>& middles,
    double* widths) {
    EdgeWidthsWith<Avx2SideBits>(raw, turns, middles, widths);
}

__attribute__((target("avx2,bmi2"), flatten)) void Avx2BothEdgeWidths(
    const RawWave& raw, const std::vector<Turn>& turns, double scanMiddle,
    const std::vector<double>& localMiddles, double* scanWidths, double* localWidths) {
    BothEdgeWidthsWith<Avx2SideBits>(raw, turns, scanMiddle, localMiddles, scanWidths,
                                     localWidths);
}
#endif

// BothEdgeWidthsWith on the path in use: the plain form walks to every crossing.
void BothEdgeWidths(const RawWave& raw, const std::vector<Turn>& turns, double scanMiddle,
                    const std::vector<double>& localMiddles, double* scanWidths,
                    double* localWidths) {
#if defined(__SSE2__)
    switch (ActiveVectorPath()) {
#if !defined(_WIN32)
        case VectorPath::Avx2:
            return Avx2BothEdgeWidths(raw, turns, scanMiddle, localMiddles, scanWidths,
                                      localWidths);
#endif
        case VectorPath::Plain:
            break;
        default:
            return BothEdgeWidthsWith<Sse2SideBits>(raw, turns, scanMiddle, localMiddles,
                                                    scanWidths, localWidths);
    }
#endif
    BothEdgeWidthsWith<WalkedSides>(raw, turns, scanMiddle, localMiddles, scanWidths,
                                    localWidths);
}

// Runs with no width yet, one a turning point (at least one), the first dark where the first
// point is a lowest one.
void StartRuns(const std::vector<Turn>& turns, ScanRuns& runs) {
    runs.firstDark = !turns.front().isMax;
    runs.widths.resize(turns.size());
}

// EdgeWidthsWith on the path in use: the plain form walks to every crossing.
void EdgeWidths(const RawWave& raw, const std::vector<Turn>& turns,
                const std::vector<double>& middles, double* widths) {
#if defined(__SSE2__)
    switch (ActiveVectorPath()) {
#if !defined(_WIN32)
        case VectorPath::Avx2:
            return Avx2EdgeWidths(raw, turns, middles, widths);
#endif
        case VectorPath::Plain:
            break;
        default:
            return EdgeWidthsWith<Sse2SideBits>(raw, turns, middles, widths);
    }
#endif
    EdgeWidthsWith<WalkedSides>(raw, turns, middles, widths);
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

// Whether every sample is a whole number from 0 to 255 (an 8-bit sample: no NaN, no negative
// zero), in a loop without a branch, which the compiler turns into vector instructions. Adding
// 2^52 to a sample of 0 to 2^52 rounds it to a whole number held in the low bits: taken off
// again, it must leave the sample as it was (a NaN or an infinity leaves a NaN), and those bits
// must hold no more than 255. No sample may carry a sign (negative zero included).
bool AllBytes(const double* x, std::size_t n) {
    constexpr double kWhole = 0x1p52;
    constexpr std::uint64_t kWholeBits = std::bit_cast<std::uint64_t>(kWhole);
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    constexpr std::uint64_t kAboveByte = ~std::uint64_t{0xFF};
    std::uint64_t misfits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double value = x[i];
        const double rounded = value + kWhole;
        misfits |= std::bit_cast<std::uint64_t>(value) & kSign;
        misfits |= std::bit_cast<std::uint64_t>(rounded - kWhole - value);
        misfits |= (std::bit_cast<std::uint64_t>(rounded) - kWholeBits) & kAboveByte;
    }
    return misfits == 0;
}

#if defined(__SSE2__) && !defined(_WIN32)
// AllBytes four samples an instruction, by the same three tests on the same bits.
__attribute__((target("avx2"))) bool Avx2AllBytes(const RawWave& raw) {
    const __m256d whole = _mm256_set1_pd(0x1p52);
    const __m256i wholeBits = _mm256_castpd_si256(whole);
    const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{1} << 63));
    const __m256i aboveByte = _mm256_set1_epi64x(~0xFFll);
    const double* const x = raw.data();
    const std::size_t n = raw.size();
    __m256i misfits = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d value = _mm256_loadu_pd(x + i);
        const __m256d rounded = _mm256_add_pd(value, whole);
        misfits = _mm256_or_si256(misfits, _mm256_and_si256(_mm256_castpd_si256(value), sign));
        misfits = _mm256_or_si256(
            misfits, _mm256_castpd_si256(_mm256_sub_pd(_mm256_sub_pd(rounded, whole), value)));
        misfits = _mm256_or_si256(
            misfits,
            _mm256_and_si256(_mm256_sub_epi64(_mm256_castpd_si256(rounded), wholeBits), aboveByte));
    }
    return _mm256_testz_si256(misfits, misfits) != 0 && AllBytes(x + i, n - i);
}
#endif

// AllBytes on the path in use.
bool SamplesAreBytes(const RawWave& raw) {
#if defined(__SSE2__) && !defined(_WIN32)
    if (ActiveVectorPath() == VectorPath::Avx2) return Avx2AllBytes(raw);
#endif
    return AllBytes(raw.data(), raw.size());
}

// The values of ranks lowRank and highRank of the samples in increasing order, counted where
// every sample is a whole number from 0 to 255 (so that the values of a rank are one number to
// the bit); nothing for other samples.
std::optional<ScanLevels> ByteLevels(const RawWave& raw, std::size_t lowRank,
                                     std::size_t highRank) {
    if (!SamplesAreBytes(raw)) return std::nullopt;
    std::array<std::uint32_t, 256> counts{};
    for (const double value : raw) ++counts[static_cast<std::uint32_t>(value)];
    // The low rank counted up from level 0, the high one down from level 255: each walk passes
    // only the levels beyond its value (the paper lies near the top, the bars near the bottom).
    const auto valueOfRank = [&counts](std::size_t rank) {
        std::size_t below = 0;
        std::uint32_t level = 0;
        while (below + counts[level] <= rank) below += counts[level++];
        return static_cast<double>(level);
    };
    const auto valueOfRankFromTop = [&counts](std::size_t higher) {
        std::size_t above = 0;
        std::uint32_t level = 255;
        while (above + counts[level] <= higher) above += counts[level--];
        return static_cast<double>(level);
    };
    ScanLevels levels;
    levels.low = valueOfRank(lowRank);
    levels.high = valueOfRankFromTop(raw.size() - 1 - highRank);
    return levels;
}

// The smoothed middle samples from `from` up to n - 2, each (x[i - 1] + 2 x[i] + x[i + 1]) / 4:
// twice x[i], x[i - 1] added, then x[i + 1], a quarter of that (as exact as the division by 4).
// The vector forms below compute every sample by the same operations in the same order, so
// every path gives the same values to the bit.
void SmoothMiddle(const double* x, double* smooth, std::size_t from, std::size_t n) {
    for (std::size_t i = from; i + 1 < n; ++i) smooth[i] = (x[i - 1] + 2 * x[i] + x[i + 1]) / 4;
}

#if defined(__SSE2__)
void Sse2SmoothMiddle(const double* x, double* smooth, std::size_t n) {
    const __m128d quarter = _mm_set1_pd(0.25);
    std::size_t i = 1;
    for (; i + 2 < n; i += 2) {
        const __m128d at = _mm_loadu_pd(x + i);
        const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_add_pd(at, at), _mm_loadu_pd(x + i - 1)),
                                       _mm_loadu_pd(x + i + 1));
        _mm_storeu_pd(smooth + i, _mm_mul_pd(sum, quarter));
    }
    SmoothMiddle(x, smooth, i, n);
}

#if !defined(_WIN32)
__attribute__((target("avx2"))) void Avx2SmoothMiddle(const double* x, double* smooth,
                                                       std::size_t n) {
    const __m256d quarter = _mm256_set1_pd(0.25);
    std::size_t i = 1;
    for (; i + 4 < n; i += 4) {
        const __m256d at = _mm256_loadu_pd(x + i);
        const __m256d sum =
            _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(at, at), _mm256_loadu_pd(x + i - 1)),
                          _mm256_loadu_pd(x + i + 1));
        _mm256_storeu_pd(smooth + i, _mm256_mul_pd(sum, quarter));
    }
    SmoothMiddle(x, smooth, i, n);
}
#endif
#endif

}  // namespace

ScanLevels MeasureLevels(const RawWave& raw) {
    if (raw.size() < 2) return raw.empty() ? ScanLevels{} : ScanLevels{raw[0], raw[0]};
    const auto skip = static_cast<std::size_t>(kLevelQuantile * static_cast<double>(raw.size()));
    const std::size_t highRank = raw.size() - 1 - skip;
    if (std::optional<ScanLevels> levels = ByteLevels(raw, skip, highRank)) {
        levels->noise = EndNoise(raw);
        return *levels;
    }
    static thread_local RawWave sorted;  // kept from scan to scan: no allocation per scan
    sorted.assign(raw.begin(), raw.end());
    const auto low = sorted.begin() + static_cast<std::ptrdiff_t>(skip);
    const auto high = sorted.begin() + static_cast<std::ptrdiff_t>(highRank);
    std::nth_element(sorted.begin(), low, sorted.end());
    std::nth_element(low + 1, high, sorted.end());
    return {*low, *high, EndNoise(raw)};
}

RawWave SmoothSamples(const RawWave& raw) {
    RawWave smooth;
    SmoothSamples(raw, smooth);
    return smooth;
}

void SmoothSamples(const RawWave& raw, RawWave& smooth) {
    // Each sample written once: the ends, then the middle (no copy of the samples first).
    const std::size_t n = raw.size();
    smooth.resize(n);
    if (n == 0) return;
    smooth[0] = raw[0];
    smooth[n - 1] = raw[n - 1];
#if defined(__SSE2__)
    switch (ActiveVectorPath()) {
#if !defined(_WIN32)
        case VectorPath::Avx2:
            return Avx2SmoothMiddle(raw.data(), smooth.data(), n);
#endif
        case VectorPath::Plain:
            break;
        default:
            return Sse2SmoothMiddle(raw.data(), smooth.data(), n);
    }
#endif
    SmoothMiddle(raw.data(), smooth.data(), 1, n);
}

void ScanRuns::Reverse(ScanRuns& reversed) const {
    reversed.widths.assign(widths.rbegin(), widths.rend());
    reversed.firstDark = widths.empty() ? firstDark : Dark(widths.size() - 1);
}

void FindTurns(const RawWave& raw, const ScanLevels& levels, double hysteresis,
               std::vector<Turn>& turns) {
    static thread_local std::vector<BumpTakenBack> bumps;
    TurnsWithSwing(raw, levels, MinSwing(levels, hysteresis), turns, bumps);
}

void FindTurnsTogether(std::span<const TurnSearch> searches, const ScanLevels& levels,
                       std::span<std::size_t> takenFrom) {
    // The searches in the order of their samples and, on the same samples, of their swing: each
    // search finds its points from the last one walked on its samples where it can.
    static thread_local std::vector<std::size_t> order;
    static thread_local std::vector<double> swings;
    order.resize(searches.size());
    swings.resize(searches.size());
    const auto before = [&](std::size_t a, std::size_t b) {
        if (searches[a].samples != searches[b].samples) {
            return std::less<>{}(searches[a].samples, searches[b].samples);
        }
        return swings[a] < swings[b];
    };
    // A few searches: sorted by insertion, ties kept in their order.
    for (std::size_t k = 0; k < searches.size(); ++k) {
        swings[k] = MinSwing(levels, searches[k].hysteresis);
        std::size_t at = k;
        for (; at > 0 && before(k, order[at - 1]); --at) order[at] = order[at - 1];
        order[at] = k;
    }
    std::size_t walked = searches.size();  // none yet
    double walkedSwing = 0;
    static thread_local std::vector<BumpTakenBack> bumps;  // of the last walk
    for (const std::size_t k : order) {
        const TurnSearch& search = searches[k];
        const RawWave& raw = *search.samples;
        const double swing = swings[k];
        if (walked < searches.size() && searches[walked].samples == search.samples &&
            walkedSwing <= swing &&
            SameTurnsWithSwing(raw, *searches[walked].turns, bumps, walkedSwing, swing)) {
            *search.turns = *searches[walked].turns;
            if (!takenFrom.empty()) takenFrom[k] = walked;
            continue;
        }
        TurnsWithSwing(raw, levels, swing, *search.turns, bumps);
        walked = k;
        walkedSwing = swing;
        if (!takenFrom.empty()) takenFrom[k] = k;
    }
}

void RunsBetween(const RawWave& raw, const std::vector<Turn>& turns, const ScanLevels& levels,
                 bool localLevel, ScanRuns& runs) {
    runs.widths.clear();
    runs.firstDark = false;
    if (turns.empty()) return;
    StartRuns(turns, runs);
    static thread_local std::vector<double> middles;  // kept from list to list: no allocation
    if (localLevel) {
        LocalMiddles(raw, turns, middles);
    } else {
        middles.assign(turns.size() - 1, levels.Middle());
    }
    EdgeWidths(raw, turns, middles, runs.widths.data());
}

void RunsBetween(const RawWave& raw, const std::vector<Turn>& turns, const ScanLevels& levels,
                 ScanRuns& scanRuns, ScanRuns& localRuns) {
    for (ScanRuns* runs : {&scanRuns, &localRuns}) {
        runs->widths.clear();
        runs->firstDark = false;
    }
    if (turns.empty()) return;
    StartRuns(turns, scanRuns);
    StartRuns(turns, localRuns);
    static thread_local std::vector<double> middles;  // kept from list to list: no allocation
    LocalMiddles(raw, turns, middles);
    BothEdgeWidths(raw, turns, levels.Middle(), middles, scanRuns.widths.data(),
                   localRuns.widths.data());
}

}  // namespace kesvar::robust
