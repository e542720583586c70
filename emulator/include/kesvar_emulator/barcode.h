// Barcode encoders: the bars and spaces of a symbol as element widths in modules, built from
// the symbology standards (Code 128 code set C, Interleaved 2 of 5, Code 39).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kesvar_emulator/reader_model.h"

namespace kesvar::emu {

// The host's barcode type numbers are 1, 2 and 3, in this order.
enum class Symbology { Code128 = 1, Interleaved2of5 = 2, Code39 = 3 };

KESVAR_EMULATOR_API const char* SymbologyName(Symbology symbology);  // "code128", ...
// "code128", "i2of5", "code39" or the type numbers "1", "2", "3".
KESVAR_EMULATOR_API std::optional<Symbology> SymbologyFromName(std::string_view name);

// A symbol from its first bar to its last: widths[0] is a bar, then spaces and bars
// alternate. Widths are in modules (the narrow element is one module).
struct KESVAR_EMULATOR_API BarcodeElements {
    std::vector<double> widths;
    std::string error;  // why the content cannot be encoded; widths is empty then

    bool Ok() const { return error.empty(); }
    double Modules() const;
};

// Code 128 code set C with a leading FNC1: the symbol values Start C (105), FNC1 (102), one
// value per digit pair, the check value (weighted sum modulo 103) and Stop (106). Empty when
// the content is not an even number of digits.
KESVAR_EMULATOR_API std::vector<int> Code128SymbolValues(std::string_view digits);
// The bar/space widths of a Code 128 symbol value 0 to 106 ("212222"; Stop has seven).
KESVAR_EMULATOR_API std::string_view Code128Pattern(int value);
KESVAR_EMULATOR_API BarcodeElements EncodeCode128(std::string_view digits);

// Interleaved 2 of 5: start (four narrow), digit pairs (first digit in the bars, second in
// the spaces), stop (wide bar, narrow space, narrow bar). The wide elements are wideRatio
// modules (2 to 3).
KESVAR_EMULATOR_API BarcodeElements EncodeInterleaved2of5(std::string_view digits,
                                                          double wideRatio = 3.0);

// Code 39: "*", the characters, "*", each of nine elements of which three are wide, with a
// one-module gap between characters. No check character.
KESVAR_EMULATOR_API BarcodeElements EncodeCode39(std::string_view text, double wideRatio = 3.0);

KESVAR_EMULATOR_API BarcodeElements Encode(Symbology symbology, std::string_view content,
                                           double wideRatio = 3.0);

}  // namespace kesvar::emu
