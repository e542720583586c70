// Code 128: finding the data and check characters between the start and the stop character
// by an ordered search over the integer candidates of the pair widths, and the check rule.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "barcode/pattern_tables.h"
#include "barcode/wave.h"

namespace kesvar {

// For every pair width (the sum of two neighbouring element widths, in modules) its three
// nearest integers, nearest first (rank 0, 1, 2).
using PairCandidates = std::vector<std::array<int, 3>>;

// For every pair width, its distance to the rank-0 candidate (0.0 to 0.5).
using RoundingDistances = std::vector<double>;

// Reads dataCount characters from pair width 5 on, the first one following the two-module
// last bar of Start C; every character is searched in the order of the first one's rounding
// distances. Appends one pattern per character; on true lastWidth is the width of the last
// element of the last character. False when a character fits no pattern of patternSymbols
// (the patterns found so far stay) or lies beyond the pair widths.
bool MatchDataSymbols(const PairCandidates& candidates, const RoundingDistances& distances,
                      int dataCount, PatternList& patterns, int& lastWidth,
                      const PatternSymbols& patternSymbols);

// Reads the check character from the pair widths 13 to 8 before the end, following an element
// of lastWidth modules, and appends its pattern; true when a pattern passes VerifyCode128Check.
bool MatchCheckSymbol(const PairCandidates& candidates, const RoundingDistances& distances,
                      int lastWidth, PatternList& patterns, const PatternSymbols& patternSymbols);

// The check rule with the Start C value: (105 + sum of i x value of the i-th data pattern)
// modulo 103 is the value of checkPattern. False when any pattern has no value.
bool VerifyCode128Check(const PatternList& dataPatterns, std::string_view checkPattern,
                        const PatternSymbols& patternSymbols);

}  // namespace kesvar
