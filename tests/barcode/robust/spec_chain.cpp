#include "spec_chain.h"

#include <algorithm>

#include "barcode/code128/code128_reader.h"
#include "barcode/code39/code39_reader.h"
#include "barcode/conditioning.h"
#include "barcode/i2of5/i2of5_reader.h"
#include "barcode/pattern_tables.h"
#include "barcode/text_assembly.h"
#include "barcode/turning_points.h"

namespace kesvar::test {

namespace {

constexpr int kFactor = 10;
constexpr std::size_t kSkipped = 4;  // the recognition's cut of a Code 128 text

struct Attempt {
    FineWave fine;
    TurnList turns;
};

Attempt Interpolate(const RawWave& raw) {
    Attempt attempt;
    InterpolateWave(raw, attempt.fine, kFactor);
    FindTurnPoints(attempt.fine, attempt.turns);
    return attempt;
}

WorkText Dots() {
    WorkText text;
    text.fill('.');
    text.back() = '\0';
    return text;
}

std::optional<std::string> Checked(const SymbolTable& table, const PatternList& patterns,
                                   int count) {
    WorkText text = Dots();
    const int length = AssembleText(table, patterns, text);
    if (length != count) return std::nullopt;
    text[static_cast<std::size_t>(count)] = '\0';
    return std::string(text.data());
}

}  // namespace

std::string CutCode128Text(const std::string& joined, int length) {
    if (joined.size() <= kSkipped) return {};
    return joined.substr(kSkipped, static_cast<std::size_t>(length));
}

std::optional<std::string> ReadSpecChain(RawWave raw, int type, int length) {
    PatternTables tables;
    BuildSymbolPatterns(tables.symbolPatterns, type);
    InvertPatterns(tables.patternSymbols, tables.symbolPatterns);
    if (raw.empty()) return std::nullopt;
    SmoothWave(raw);
    TrimFlatEnds(raw);
    const int count = type == kInterleaved2of5 || type == kCode39 ? length : length / 2;
    PatternList patterns;
    if (type == kCode39) {
        Attempt a = Interpolate(raw);
        ReduceTurnsCode39(a.fine, a.turns, count);
        if (!ReadCode39(a.fine, a.turns, patterns, count, true)) {
            ReadCode39(a.fine, a.turns, patterns, count, false);
        }
        return Checked(tables.patternSymbols, patterns, count);
    }
    if (type == kInterleaved2of5) {
        for (int attempt = 1; attempt <= 2; ++attempt) {
            if (attempt == 2) std::reverse(raw.begin(), raw.end());
            Attempt a = Interpolate(raw);
            patterns.clear();
            ReduceTurnsI2of5(a.fine, a.turns, count);
            if (ReadI2of5(a.fine, a.turns, patterns, count)) break;
        }
        return Checked(tables.patternSymbols, patterns, count);
    }
    Attempt a = Interpolate(raw);
    ReduceTurnsCode128(a.fine, a.turns, count);
    bool read = false;
    for (bool reverse : {false, true}) {
        patterns.clear();
        read = ReadCode128(a.turns, patterns, tables.patternSymbols, count, reverse, {}) ==
               Code128Outcome::Read;
        if (read) break;
    }
    if (!read) return std::nullopt;
    WorkText text = Dots();
    AssembleCode128Text(tables.patternSymbols, patterns, text);
    return CutCode128Text(text.data(), length);
}

}  // namespace kesvar::test
