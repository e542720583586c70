// ReadCode128: a code set C symbol read from the distances between neighbouring element
// centres, forward or stop end first.
#include "barcode/code128/code128_reader.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "barcode/code128/code128_symbol_search.h"

namespace kesvar {

namespace {

// The neighbouring-element sums inside Start C (2 1 1 2 3 2) and inside the stop character
// (2 3 3 1 1 1 2).
constexpr std::array<int, 5> kStartCSums{3, 2, 3, 5, 5};
constexpr std::array<int, 6> kStopSums{5, 6, 4, 2, 2, 3};

// The fewest entries that hold a start, a check and a stop character (K = 3): fewer would
// put the check character's pair widths before the first one.
constexpr std::int64_t kSmallestSymbol = 19;

struct PairTable {
    PairCandidates candidates;
    RoundingDistances distances;
};

// The three nearest integers of x, nearest first; on an exact half the larger comes first.
// distance: x's distance to the nearest.
void Candidates(double x, std::array<int, 3>& ranked, double& distance) {
    // Far outside any element sum no candidate can fit; keeping x finite and small keeps the
    // integer conversion defined (a zero module width gives an infinite or undefined x).
    constexpr double kFarOut = 1e6;
    if (!(std::fabs(x) < kFarOut)) x = kFarOut;
    const double whole = std::floor(x);
    const double fraction = x - whole;
    const int c = static_cast<int>(whole);
    if (fraction < 0.5) {
        ranked = {c, c + 1, c - 1};
        distance = fraction;
    } else {
        ranked = {c + 1, c, c + 2};
        distance = whole + 1.0 - x;
    }
}

// The centres of the first and the last bar (both two modules wide) are 11 K modules apart.
double ModuleWidth(const TurnList& turns, int characters) {
    return (turns.back() - turns.front()) / (11.0 * characters);
}

// Pair width k in modules: twice the distance of centres k and k + 1 (each centre lies in the
// middle of its element, so the distance is half the two elements' sum).
double PairWidth(const TurnList& turns, double moduleWidth, std::size_t k) {
    const double distance = turns[k + 1] - turns[k];
    return 2.0 * distance / moduleWidth;
}

// Candidates of the pair widths first .. end - 1 into the table.
void FillPairWidths(const TurnList& turns, double moduleWidth, std::size_t first, std::size_t end,
                    PairTable& table) {
    for (std::size_t k = first; k < end; ++k) {
        Candidates(PairWidth(turns, moduleWidth, k), table.candidates[k], table.distances[k]);
    }
}

// The table of a list of n centres, kept per thread from one reading to the next and only
// refilled: n - 1 pair widths, none of them filled in yet.
PairTable& EmptyPairTable(std::size_t n) {
    static thread_local PairTable table;
    table.candidates.resize(n - 1);
    table.distances.resize(n - 1);
    return table;
}

// Pair width k is the sum of the k-th and the (k+1)-th element in scan order, in modules.
const PairTable& MakePairTable(const TurnList& turns, int characters) {
    PairTable& table = EmptyPairTable(turns.size());
    FillPairWidths(turns, ModuleWidth(turns, characters), 0, turns.size() - 1, table);
    return table;
}

// The pair widths in reverse reading order: those of the scan order, last first (each is the
// same difference of the same two centres over the same module width). Kept per thread.
const PairTable& ReversedPairTable(const PairTable& forward) {
    static thread_local PairTable table;
    table.candidates.assign(forward.candidates.rbegin(), forward.candidates.rend());
    table.distances.assign(forward.distances.rbegin(), forward.distances.rend());
    return table;
}

// Whether each required sum is one of the candidates of its pair width, from first on.
template <std::size_t N>
bool Admits(const PairCandidates& candidates, std::size_t first, const std::array<int, N>& sums) {
    for (std::size_t i = 0; i < N; ++i) {
        const auto& ranked = candidates[first + i];
        if (ranked[0] != sums[i] && ranked[1] != sums[i] && ranked[2] != sums[i]) return false;
    }
    return true;
}

// Whether each required sum is one of the candidates of its pair width: the widths at first,
// first - 1, ... (scan order), the reverse reading's.
template <std::size_t N>
bool AdmitsBackwards(const PairCandidates& candidates, std::size_t first,
                     const std::array<int, N>& sums) {
    for (std::size_t i = 0; i < N; ++i) {
        const auto& ranked = candidates[first - i];
        if (ranked[0] != sums[i] && ranked[1] != sums[i] && ranked[2] != sums[i]) return false;
    }
    return true;
}

// The pair widths that the start and the stop character of either reading lie on: the first
// and the last kFramePairs in scan order.
constexpr std::size_t kFramePairs = 6;
static_assert(kFramePairs >= kStartCSums.size() && kFramePairs >= kStopSums.size());
static_assert(kSmallestSymbol - 1 >= 2 * kFramePairs);

// What the start and the stop character tell of a reading, as ReadSymbol finds them, on a
// table of which only the frame's pair widths need be filled in: NoStart, NoStop, or Read when
// both fit. Read in reverse, pair width j is pair width size - 1 - j in scan order.
Code128Outcome FrameOutcome(const PairCandidates& candidates, bool reverse) {
    const std::size_t widths = candidates.size();
    const std::size_t stopFirst = widths - kStopSums.size();
    if (!(reverse ? AdmitsBackwards(candidates, widths - 1, kStartCSums)
                  : Admits(candidates, 0, kStartCSums))) {
        return Code128Outcome::NoStart;
    }
    const bool stop = reverse ? AdmitsBackwards(candidates, widths - 1 - stopFirst, kStopSums)
                              : Admits(candidates, stopFirst, kStopSums);
    return stop ? Code128Outcome::Read : Code128Outcome::NoStop;
}

Code128Outcome ReadSymbol(const PairTable& table, int characters, PatternList& patterns,
                          const PatternSymbols& patternSymbols) {
    const PairCandidates& candidates = table.candidates;
    if (!Admits(candidates, 0, kStartCSums)) return Code128Outcome::NoStart;
    if (!Admits(candidates, candidates.size() - kStopSums.size(), kStopSums)) {
        return Code128Outcome::NoStop;
    }
    int lastWidth = 0;
    if (!MatchDataSymbols(candidates, table.distances, characters - 3, patterns, lastWidth,
                          patternSymbols)) {
        return Code128Outcome::NoData;
    }
    if (!MatchCheckSymbol(candidates, table.distances, lastWidth, patterns, patternSymbols)) {
        return Code128Outcome::NoCheck;
    }
    return Code128Outcome::Read;
}

// The number of characters of a symbol whose centre list has n entries, or 0 when the list
// is too short for pairCount (or for any symbol).
int SymbolCharacters(std::int64_t n, int pairCount) {
    if (n < Code128ElementCount(pairCount) || n < kSmallestSymbol) return 0;
    // A symbol of K characters has 6 K + 1 elements.
    return static_cast<int>((n - 7) / 6 + 1);
}

Code128Outcome ReadTable(const PairTable& table, int characters, PatternList& patterns,
                         const PatternSymbols& patternSymbols,
                         const std::function<void(bool)>& successFlag) {
    const Code128Outcome outcome = ReadSymbol(table, characters, patterns, patternSymbols);
    if (successFlag) successFlag(outcome == Code128Outcome::Read);
    return outcome;
}

// One reading of ReadCode128EitherWay on a table whose frame is filled in: its start and stop
// tested first; the pair widths between them (the same for both readings) filled in only for
// a reading they admit.
Code128Outcome ReadFramed(const TurnList& turns, double moduleWidth, int characters, bool reverse,
                          PairTable& table, bool& filled, PatternList& patterns,
                          const PatternSymbols& patternSymbols,
                          const std::function<void(bool)>& successFlag) {
    const Code128Outcome frame = FrameOutcome(table.candidates, reverse);
    if (frame != Code128Outcome::Read) {
        if (successFlag) successFlag(false);
        return frame;
    }
    if (!filled) {
        FillPairWidths(turns, moduleWidth, kFramePairs, table.candidates.size() - kFramePairs,
                       table);
        filled = true;
    }
    return ReadTable(reverse ? ReversedPairTable(table) : table, characters, patterns,
                     patternSymbols, successFlag);
}

}  // namespace

Code128Outcome ReadCode128(const TurnList& turns, PatternList& patterns,
                           const PatternSymbols& patternSymbols, int pairCount, bool reverse,
                           const std::function<void(bool)>& successFlag) {
    const int characters = SymbolCharacters(static_cast<std::int64_t>(turns.size()), pairCount);
    if (characters == 0) return Code128Outcome::TooFewCentres;
    const PairTable& forward = MakePairTable(turns, characters);
    return ReadTable(reverse ? ReversedPairTable(forward) : forward, characters, patterns,
                     patternSymbols, successFlag);
}

Code128Readings ReadCode128EitherWay(const TurnList& turns, PatternList& patterns,
                                     const PatternSymbols& patternSymbols, int pairCount,
                                     const std::function<void(bool)>& successFlag) {
    Code128Readings readings;
    patterns.clear();
    const int characters = SymbolCharacters(static_cast<std::int64_t>(turns.size()), pairCount);
    if (characters == 0) return readings;
    PairTable& table = EmptyPairTable(turns.size());
    const double moduleWidth = ModuleWidth(turns, characters);
    const std::size_t widths = table.candidates.size();
    FillPairWidths(turns, moduleWidth, 0, kFramePairs, table);
    FillPairWidths(turns, moduleWidth, widths - kFramePairs, widths, table);
    bool filled = false;
    for (const bool reverse : {false, true}) {
        patterns.clear();
        const Code128Outcome outcome = ReadFramed(turns, moduleWidth, characters, reverse, table,
                                                  filled, patterns, patternSymbols, successFlag);
        if (outcome == Code128Outcome::NoStart) readings.noStart = true;
        if (outcome == Code128Outcome::Read) {
            readings.read = true;
            break;
        }
    }
    return readings;
}

}  // namespace kesvar
