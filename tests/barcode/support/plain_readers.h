// The readers and the recognition written out plainly, one value at a time: the patterns as
// strings, a table searched entry by entry, fresh lists for every attempt, entries removed one
// at a time. The reference that the library's recognition (its flat tables, shared buffers
// and one-pass reductions) is checked against, outcome for outcome and successFlag for
// successFlag. The front end (smoothing, interpolation, turning points, element widths) is the
// library's own, checked against plain_chain.h.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/conditioning.h"
#include "barcode/element_widths.h"
#include "barcode/pattern_tables.h"
#include "barcode/recognition.h"
#include "barcode/robust/robust_reader.h"
#include "barcode/turning_points.h"
#include "barcode/wave.h"
#include "plain_chain.h"

namespace kesvar::reference::readers {

// Returns the characters of the first matching entry, not a copy, or null when the pattern is not
// in the table. Callers read the result up to its terminating zero.
inline const char* Lookup(const PatternSymbols& table, std::string_view pattern) {
    for (const SymbolPattern& entry : table.byPattern) {
        if (entry.pattern == pattern) return entry.symbol.data();
    }
    return nullptr;
}

// Turns a table symbol into its Code 128 value. Leading digits are read as a number, so "07" gives
// 7. Null and unknown names give -1, which makes CheckHolds refuse the character.
inline int Code128Value(const char* symbol) {
    if (symbol == nullptr) return -1;
    if (symbol[0] >= '0' && symbol[0] <= '9') {
        long long value = 0;
        for (const char* c = symbol; *c >= '0' && *c <= '9'; ++c) {
            value = value * 10 + (*c - '0');
            // Tested after every digit, so the value is at most INT_MAX before the next
            // multiplication and long long cannot overflow.
            if (value > INT_MAX) return INT_MAX;
        }
        return static_cast<int>(value);
    }
    const std::string_view text = symbol;
    if (text == "CODEB") return 100;
    if (text == "CODEA") return 101;
    if (text == "FNC1") return 102;
    if (text == "STARTA") return 103;
    if (text == "STARTB") return 104;
    if (text == "STARTC") return 105;
    return -1;
}

// The smallest swing between neighbouring entries that index the wave, at most 255, at least
// floor.
inline double MinSwing(const FineWave& wave, const TurnList& turns, double floor) {
    double smallest = 255.0;
    const auto size = static_cast<double>(wave.size());
    for (std::size_t i = 0; i + 1 < turns.size(); ++i) {
        const double from = std::trunc(turns[i]);
        const double to = std::trunc(turns[i + 1]);
        // Written as a negated condition so that NaN entries are skipped along with those outside
        // the wave.
        if (!(from >= 0.0 && from < size && to >= 0.0 && to < size)) continue;
        const double swing =
            std::fabs(wave[static_cast<std::size_t>(to)] - wave[static_cast<std::size_t>(from)]);
        if (smallest >= swing) smallest = swing;
    }
    // With swings of 2 and 90 and a floor of 3 the result is 3; with swings of 12 and 90 it is 12.
    return floor > smallest ? floor : smallest;
}

// The swing between two entries, infinite when either lies outside the wave. An infinite swing is
// never within the threshold, so ThinTurns does not erase on such a comparison.
inline double Swing(const FineWave& wave, double from, double to) {
    const auto inside = [&wave](double entry) {
        return entry >= 0.0 && std::trunc(entry) < static_cast<double>(wave.size());
    };
    if (!inside(from) || !inside(to)) return std::numeric_limits<double>::infinity();
    return std::fabs(wave[static_cast<std::size_t>(from)] - wave[static_cast<std::size_t>(to)]);
}

// Passes that erase every neighbour within the threshold of the entry before it, the step
// counter running to the current length less 2; the floor raised by one a pass.
inline void ThinTurns(const FineWave& wave, TurnList& turns, std::int64_t limit) {
    // A negative limit stands for no limit: the passes are skipped and only the two end entries
    // are dropped.
    const std::size_t most =
        limit < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit);
    double floor = 3.0;
    double threshold = MinSwing(wave, turns, floor);
    while (turns.size() > most) {
        std::size_t k = 0;
        // The bound follows the shrinking list, so each erasure also shortens the pass. With 6
        // entries and an erasure at the first step, four comparisons are made and the last
        // remaining pair waits for the next pass. The reference depends on this count, so a loop
        // on k alone would thin differently.
        for (std::ptrdiff_t step = 0; step <= static_cast<std::ptrdiff_t>(turns.size()) - 2;
             ++step) {
            if (Swing(wave, turns[k], turns[k + 1]) <= threshold) {
                // k stays where it is, so the next neighbour is compared with the same entry.
                turns.erase(turns.begin() + static_cast<std::ptrdiff_t>(k + 1));
            } else {
                ++k;
            }
        }
        if (turns.size() <= most) break;
        floor += 1.0;
        // Measured again on the thinned list, whose smallest swing may have changed. The rising
        // floor makes each pass at least one level more demanding than the floor before.
        threshold = MinSwing(wave, turns, floor);
    }
    // The first and last entries mark the ends of the wave and not elements. The callers' limits
    // therefore allow two entries more than the readers expect.
    if (!turns.empty()) turns.erase(turns.begin());
    if (!turns.empty()) turns.pop_back();
}

// Joins the symbols of patterns first to end - 1 into text and returns the joined length. A
// pattern without a symbol is left out silently; Checked notices it because the length then falls
// short of the count.
inline int Join(const PatternSymbols& table, const PatternList& patterns, std::size_t first,
                std::size_t end, WorkText& text) {
    std::string joined;
    for (std::size_t i = first; i < end; ++i) {
        if (const char* symbol = Lookup(table, patterns[i])) joined += symbol;
    }
    // Leaves room for the terminating zero, so a long result is cut rather than written past the
    // buffer.
    joined.resize(std::min(joined.size(), text.size() - 1));
    std::copy(joined.begin(), joined.end(), text.begin());
    text[joined.size()] = '\0';
    return static_cast<int>(joined.size());
}

// Code 39.
inline bool ReadCode39(const FineWave& wave, const TurnList& turns, PatternList& patterns,
                       int count, bool forward) {
    // Start, count characters and stop have 9 elements each, with one gap between neighbours: 9 x
    // (count + 2) + (count + 1). Four characters need 59 entries.
    if (static_cast<std::int64_t>(turns.size()) != 10 * std::int64_t{count} + 19) return false;
    patterns.clear();
    // A step of 10 passes over the 9 elements of a character and the gap behind it.
    for (std::size_t g = 0; g + 1 < turns.size(); g += 10) {
        std::array<int, 9> positions{};
        for (std::size_t j = 0; j < 9; ++j) positions[j] = static_cast<int>(turns[g + j]);
        std::array<int, 9> widths{};
        MeasureElementWidths(wave, positions, widths);
        std::string text = MarkWidest(widths, 3);
        // A scan from the far end needs two reversals: the elements within each character here,
        // and the order of the characters after the loop.
        if (!forward) std::reverse(text.begin(), text.end());
        patterns.push_back(text);
    }
    if (!forward) std::reverse(patterns.begin(), patterns.end());
    // The start and stop pattern is not a palindrome, so a symbol read in the wrong direction
    // fails here and the caller can try the other one.
    return patterns.front() == "010010100" && patterns.back() == "010010100";
}

// Interleaved 2 of 5.
inline std::int64_t I2of5Elements(int count) {
    return 5 * (count % 2 == 0 ? count : std::int64_t{count} + 1) + 7;
}

// Appends to patterns without clearing it, so the caller must pass an empty list; otherwise the
// start test would look at an earlier attempt.
inline bool ReadI2of5(const FineWave& wave, const TurnList& turns, PatternList& patterns,
                      int count) {
    if (static_cast<std::int64_t>(turns.size()) != I2of5Elements(count)) return false;
    const std::size_t m = turns.size();
    if (m >= 7) {
        std::vector<int> positions(m);
        for (std::size_t i = 0; i < m; ++i) positions[i] = static_cast<int>(turns[i]);
        std::vector<int> widths(m);
        MeasureElementWidths(wave, positions, widths);
        // The start has four narrow elements, so each must lie within half of their whole-number
        // mean. Widths 4, 4, 4, 10 have a mean of 5, and the 10 is off by more than 2.5, which
        // gives "0001" and a rejection.
        const int mean = (widths[0] + widths[1] + widths[2] + widths[3]) / 4;
        std::string start(4, '0');
        for (std::size_t j = 0; j < 4; ++j) {
            if (std::abs(widths[j] - mean) > 0.5 * mean) start[j] = '1';
        }
        patterns.push_back(start);
        for (std::size_t p = 4; p < m - 3 && p + 10 <= m; p += 10) {
            // The two digits of a pair are interleaved: the bars at p, p + 2 and so on carry the
            // first, the spaces at p + 1, p + 3 and so on the second.
            for (std::size_t first : {p, p + 1}) {
                std::array<int, 5> digit{};
                for (std::size_t j = 0; j < 5; ++j) digit[j] = widths[first + 2 * j];
                patterns.push_back(MarkWidest(digit, 2));
            }
        }
        std::string stop(3, '0');
        int best = 0;
        // 3 means that no width was above zero, and the stop then stays "000". On a tie the
        // earlier element wins, so 9, 9, 4 still gives the required "100".
        std::size_t widest = 3;
        for (std::size_t j = 0; j < 3; ++j) {
            if (widths[m - 3 + j] > best) {
                best = widths[m - 3 + j];
                widest = j;
            }
        }
        if (widest < 3) stop[widest] = '1';
        patterns.push_back(stop);
    }
    return patterns.front() == "0000" && patterns.back() == "100";
}

// Code 128: the pair widths' three nearest integers and the ordered candidate search.
struct PairTable {
    // Per pair of neighbouring entries, the nearest whole number first, then the second and the
    // third nearest.
    std::vector<std::array<int, 3>> candidates;
    // How far each measured sum lies from its first candidate, at most 0.5; the smaller, the
    // surer.
    std::vector<double> distances;
};

inline PairTable MakePairTable(const TurnList& turns, int characters, bool reverse) {
    const std::size_t n = turns.size();
    // From the middle of the first bar to the middle of the last is exactly 11 modules a
    // character: the stop's 2 extra modules are offset by the outer halves of two bars 2 modules
    // wide.
    const double moduleWidth = (turns[n - 1] - turns[0]) / (11.0 * characters);
    PairTable table;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double distance =
            reverse ? turns[n - 1 - k] - turns[n - 2 - k] : turns[k + 1] - turns[k];
        // The distance between two middles is half of each element, so twice the distance is the
        // sum of both widths in modules. A sum of 4.7 ranks 5, 4, 6 with a distance of 0.3; 5.2
        // ranks 5, 6, 4 with 0.2.
        double x = 2.0 * distance / moduleWidth;
        // Also catches the infinity or NaN of a zero module width, before the conversion to int.
        // No character can be built from a sum this large.
        if (!(std::fabs(x) < 1e6)) x = 1e6;
        const double whole = std::floor(x);
        const double fraction = x - whole;
        const int c = static_cast<int>(whole);
        if (fraction < 0.5) {
            table.candidates.push_back({c, c + 1, c - 1});
            table.distances.push_back(fraction);
        } else {
            table.candidates.push_back({c + 1, c, c + 2});
            table.distances.push_back(whole + 1.0 - x);
        }
    }
    return table;
}

// Tests whether each expected sum is among the three candidates of its pair. The caller must
// ensure that the pairs from first onwards suffice.
inline bool Admits(const PairTable& table, std::size_t first, const std::vector<int>& sums) {
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const auto& ranked = table.candidates[first + i];
        if (ranked[0] != sums[i] && ranked[1] != sums[i] && ranked[2] != sums[i]) return false;
    }
    return true;
}

// Positions 0 to 5 of the character, surest first. The stable sort keeps the earlier position
// first on equal distances, which fixes the order of the search.
inline std::array<int, 6> SearchOrder(const PairTable& table, std::size_t base) {
    std::array<int, 6> order{};
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return table.distances[base + static_cast<std::size_t>(a)] <
               table.distances[base + static_cast<std::size_t>(b)];
    });
    return order;
}

// Returns the first pattern that fits, or an empty string. A sum of two widths gives the second
// only if the first is known, so lastWidth, the width before the character, starts the chain:
// after a width of 2, the sums 4, 3, 3, 4, 4, 4 give 212222.
inline std::string SearchCharacter(const PairTable& table, std::size_t base,
                                   const std::array<int, 6>& order, int lastWidth,
                                   const std::function<bool(const std::string&)>& fits) {
    // All 3^6 choices, counted in base 3. Combination 0 takes the nearest sum everywhere, and the
    // last digit, which changes fastest, belongs to the least certain position, so the surest sums
    // are given up last.
    for (int combination = 0; combination < 729; ++combination) {
        std::array<int, 6> values{};
        int digits = combination;
        for (int loop = 5; loop >= 0; --loop) {
            const auto position = static_cast<std::size_t>(order[static_cast<std::size_t>(loop)]);
            values[position] = table.candidates[base + position][static_cast<std::size_t>(digits % 3)];
            digits /= 3;
        }
        std::string pattern;
        int previous = lastWidth;
        int modules = 0;
        for (const int value : values) {
            const int width = value - previous;
            if (width < 1 || width > 4) {
                pattern.clear();
                break;
            }
            pattern.push_back(static_cast<char>('0' + width));
            modules += width;
            previous = width;
        }
        // A Code 128 character is 11 modules wide. Sums that break this, or gave a width outside 1
        // to 4, leave the pattern empty.
        if (modules != 11) pattern.clear();
        if (!pattern.empty() && fits(pattern)) return pattern;
    }
    return {};
}

inline bool InRange(const PairTable& table, std::int64_t base) {
    return base >= 0 && base + 6 <= static_cast<std::int64_t>(table.candidates.size());
}

// Tests the weighted sum modulo 103. The first data character has weight 1 and the start character
// adds 105. Data values 12 and 34 give 12 + 2 x 34 = 80, and (80 + 105) % 103 = 82 is the check
// value needed.
inline bool CheckHolds(const PatternSymbols& table, const PatternList& data,
                       const std::string& check) {
    std::int64_t sum = 0;
    std::int64_t weight = 1;
    for (const std::string& pattern : data) {
        const int value = Code128Value(Lookup(table, pattern));
        if (value < 0) return false;
        sum = (sum + weight * value) % 103;
        ++weight;
    }
    const int checkValue = Code128Value(Lookup(table, check));
    return checkValue >= 0 && (sum + 105) % 103 == checkValue;
}

// Appends the data and check characters to patterns, which must be empty on entry because the
// check sum covers the whole list. A failed attempt may leave characters behind.
inline Code128Outcome ReadCode128(const TurnList& turns, PatternList& patterns,
                                  const PatternSymbols& table, int pairCount, bool reverse,
                                  const std::function<void(bool)>& successFlag) {
    const auto n = static_cast<std::int64_t>(turns.size());
    // Returns before successFlag is called. Seven pairs need 67 entries, which make 11 characters:
    // start, 8 data, check and stop.
    if (n < 6 * (std::int64_t{pairCount} + 4) + 1 || n < 19) return Code128Outcome::TooFewCentres;
    const auto characters = static_cast<int>((n - 7) / 6 + 1);
    const PairTable pairs = MakePairTable(turns, characters, reverse);
    const auto read = [&]() {
        // Start C has the widths 2, 1, 1, 2, 3, 2, whose neighbouring sums are 3, 2, 3, 5, 5. The
        // stop's 2, 3, 3, 1, 1, 1, 2 give the six sums tested next.
        if (!Admits(pairs, 0, {3, 2, 3, 5, 5})) return Code128Outcome::NoStart;
        if (!Admits(pairs, pairs.candidates.size() - 6, {5, 6, 4, 2, 2, 3})) {
            return Code128Outcome::NoStop;
        }
        // The five sums inside the start are used up. Pair 5 joins its last element, 2 modules
        // wide, to the first element of the data.
        std::int64_t base = 5;
        int previous = 2;
        const int dataCount = characters - 3;
        if (dataCount > 0) {
            if (!InRange(pairs, base)) return Code128Outcome::NoData;
            // The order is ranked on the first data character and kept for all of them; only the
            // check character gets a ranking of its own. Ranking each character afresh could find
            // a different first fit.
            const auto order = SearchOrder(pairs, static_cast<std::size_t>(base));
            for (int character = 0; character < dataCount; ++character) {
                if (!InRange(pairs, base)) return Code128Outcome::NoData;
                const std::string pattern = SearchCharacter(
                    pairs, static_cast<std::size_t>(base), order, previous,
                    [&](const std::string& p) { return Lookup(table, p) != nullptr; });
                if (pattern.empty()) return Code128Outcome::NoData;
                previous = pattern.back() - '0';
                patterns.push_back(pattern);
                base += 6;
            }
        }
        // The stop takes the last 6 pairs, the join to it one more and the check character 6
        // before that; this is also where base stands after the data.
        const std::int64_t checkBase = static_cast<std::int64_t>(pairs.candidates.size()) - 13;
        if (!InRange(pairs, checkBase)) return Code128Outcome::NoCheck;
        const auto start = static_cast<std::size_t>(checkBase);
        const PatternList data = patterns;
        const std::string check =
            SearchCharacter(pairs, start, SearchOrder(pairs, start), previous,
                            [&](const std::string& p) { return CheckHolds(table, data, p); });
        if (check.empty()) return Code128Outcome::NoCheck;
        patterns.push_back(check);
        return Code128Outcome::Read;
    };
    const Code128Outcome outcome = read();
    // Called once for each direction tried, with false for a failure after the length test.
    if (successFlag) successFlag(outcome == Code128Outcome::Read);
    return outcome;
}

// The recognition, every attempt on lists of its own.
inline std::string Dots(int length) { return std::string(static_cast<std::size_t>(length), '.'); }

inline void Condition(const RawWave& raw, FineWave& fine, TurnList& turns) {
    fine.clear();
    turns.clear();
    if (raw.size() < 2) return;
    // Qualified with kesvar, as the plain names would find the reference functions in the
    // enclosing namespace instead of the library's. Too short a wave leaves both lists empty,
    // which the readers reject by length.
    kesvar::InterpolateWave(raw, fine, kInterpolationFactor);
    kesvar::FindTurnPoints(fine, turns);
}

using Confirmation = std::function<bool(std::string_view)>;

// Turns an attempt into an outcome: the text between start and stop, or dots and a driverResult of
// -1. Confirmation is asked only when the joined length equals the count.
inline RecognitionOutcome Checked(bool accepted, const PatternSymbols& table,
                                  const PatternList& patterns, int count, int length,
                                  const Confirmation& confirm) {
    RecognitionOutcome outcome;
    if (accepted) {
        WorkText text;
        const int assembled =
            patterns.size() < 2 ? Join(table, patterns, 0, 0, text)
                                : Join(table, patterns, 1, patterns.size() - 1, text);
        if (static_cast<std::size_t>(length) < text.size()) text[static_cast<std::size_t>(length)] = '\0';
        if (assembled == count && (!confirm || confirm(text.data()))) {
            outcome.text = text.data();
            outcome.driverResult = static_cast<int>(outcome.text.size());
            outcome.decoded = true;
            return outcome;
        }
    }
    outcome.text = Dots(length);
    outcome.driverResult = -1;
    return outcome;
}

// In robust mode the robust reader's reading of the samples may be given (what
// ReadRobustScan returns for them), else it is made here.
inline RecognitionOutcome RecognizeWave(RawWave raw, int type, int length,
                                        const PatternSymbols& table,
                                        const std::function<void(bool)>& successFlag,
                                        BarcodeReaderMode mode = BarcodeReaderMode::Spec,
                                        const RobustReading* given = nullptr) {
    // A negative length would become a huge size in Dots.
    length = std::max(length, 0);
    Confirmation confirm;
    if (mode == BarcodeReaderMode::Robust) {
        const bool readable = type == kCode128 || CountsCharacters(type);
        // A type that is not readable is read as Code 128 here, but its text is not returned
        // directly; it serves only to confirm what the plain path finds.
        const RobustReading robust =
            given != nullptr ? *given : ReadRobustScan(raw, readable ? type : kCode128, length);
        if (robust.text && readable) {
            RecognitionOutcome outcome;
            outcome.decoded = true;
            if (CountsCharacters(type)) {
                outcome.text = *robust.text;
                outcome.driverResult = static_cast<int>(robust.text->size());
            } else {
                outcome.error.clearPending = true;
                outcome.text = Code128FieldText(*robust.text, length);
            }
            return outcome;
        }
        // Copies the samples before they are smoothed and trimmed below, because the loose reading
        // needs them as acquired. Types that count characters require a unanimous reading equal to
        // the text. Code 128 compares the resulting fields, and falls back on the loose reading
        // only when there is no unanimous one.
        confirm = [once = robust.unanimous, acquired = raw, type, length](std::string_view text) {
            if (CountsCharacters(type)) return once && *once == text;
            if (once) return Code128FieldText(*once, length) == Code128FieldText(text, length);
            const std::optional<std::string> loose = ReadCode128Loosely(acquired, length);
            return loose && Code128FieldText(*loose, length) == Code128FieldText(text, length);
        };
    }
    // A Code 128 character of set C carries two digits, so a length of 14 means 7 pairs.
    const int count = CountsCharacters(type) ? length : length / 2;
    reference::SmoothWave(raw);
    TrimFlatEnds(raw);
    FineWave fine;
    TurnList turns;
    PatternList patterns;
    Condition(raw, fine, turns);
    if (type == kCode39) {
        readers::ThinTurns(fine, turns, 10 * std::int64_t{count} + 21);
        const bool accepted = readers::ReadCode39(fine, turns, patterns, count, true) ||
                              readers::ReadCode39(fine, turns, patterns, count, false);
        return Checked(accepted, table, patterns, count, length, confirm);
    }
    if (type == kInterleaved2of5) {
        readers::ThinTurns(fine, turns, I2of5Elements(count) + 2);
        bool accepted = readers::ReadI2of5(fine, turns, patterns, count);
        if (!accepted) {
            // The smoothed and trimmed samples are turned round and the later steps repeated;
            // smoothing is not applied again. The patterns of the first attempt must go, since
            // ReadI2of5 appends.
            std::reverse(raw.begin(), raw.end());
            patterns.clear();
            Condition(raw, fine, turns);
            readers::ThinTurns(fine, turns, I2of5Elements(count) + 2);
            accepted = readers::ReadI2of5(fine, turns, patterns, count);
        }
        return Checked(accepted, table, patterns, count, length, confirm);
    }
    RecognitionOutcome outcome;
    outcome.error.clearPending = true;
    // Both directions read this one list, so nothing is conditioned again for the reverse attempt.
    reference::ReduceTurnsCode128(fine, turns, count);
    bool read = false;
    for (const bool reverse : {false, true}) {
        patterns.clear();
        const Code128Outcome reading = readers::ReadCode128(turns, patterns, table, count, reverse, successFlag);
        // Set by a missing start in either direction, and it stays set if the reverse attempt then
        // succeeds.
        if (reading == Code128Outcome::NoStart) outcome.error.transmissionError = true;
        if (reading == Code128Outcome::Read) {
            read = true;
            break;
        }
    }
    WorkText text;
    // The list holds no start or stop, so all of it is joined, check character included. Without a
    // reading text stays unfilled, and the test of read that follows keeps it from being used.
    if (read) Join(table, patterns, 0, patterns.size(), text);
    if (!read || (confirm && !confirm(text.data()))) {
        outcome.error.transmissionError = true;
        outcome.text = Dots(length);
        return outcome;
    }
    outcome.text = Code128FieldText(text.data(), length);
    outcome.decoded = true;
    return outcome;
}

}  // namespace kesvar::reference::readers
