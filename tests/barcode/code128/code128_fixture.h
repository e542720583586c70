// Shared pieces of the Code 128 suites: the library's Code 128 table, and element-centre
// lists built from module widths of the published standard.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "barcode/pattern_tables.h"
#include "barcode/wave.h"

namespace kesvar::test {

// Module widths from the published Code 128 table, bar first.
inline constexpr std::string_view kStartA = "211412";
inline constexpr std::string_view kStartB = "211214";
inline constexpr std::string_view kStartC = "211232";
inline constexpr std::string_view kStop = "2331112";
inline constexpr std::string_view kFnc1 = "411131";
inline constexpr std::string_view kCodeA = "311141";
inline constexpr std::string_view kCodeB = "114131";
inline constexpr std::string_view kValue12 = "112232";
inline constexpr std::string_view kValue34 = "131123";
inline constexpr std::string_view kValue56 = "331121";
inline constexpr std::string_view kValue41 = "231311";
inline constexpr std::string_view kValue42 = "112133";
inline constexpr std::string_view kValue43 = "112331";
inline constexpr std::string_view kValue98 = "411311";
inline constexpr std::string_view kValue99 = "113141";
inline constexpr std::string_view kValue00 = "212222";
inline constexpr std::string_view kValue04 = "121322";

// The patterns a Code 128 recognition reads with.
inline PatternSymbols Code128PatternSymbols() { return PatternSymbolsOf(kCode128); }

// The element widths of the characters in order, as the scan meets them; reversed, the scan
// meets the stop end first.
inline std::vector<double> ElementWidths(const std::vector<std::string_view>& characters,
                                         bool reversed = false) {
    std::vector<double> widths;
    for (const std::string_view character : characters) {
        for (const char digit : character) widths.push_back(digit - '0');
    }
    if (reversed) std::reverse(widths.begin(), widths.end());
    return widths;
}

// The centre of every element, in samples: the symbol starts at offset, a module is
// samplesPerModule samples.
inline TurnList ElementCentres(const std::vector<double>& widths, double samplesPerModule,
                               double offset = 100.0) {
    TurnList centres;
    double edge = offset;
    for (const double width : widths) {
        centres.push_back(edge + width * samplesPerModule / 2.0);
        edge += width * samplesPerModule;
    }
    return centres;
}

}  // namespace kesvar::test
