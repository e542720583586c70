// Code 39: each character is five bars and four spaces, three of the nine wide; the symbol
// begins and ends with "*", and characters are parted by a narrow gap.
#include <array>

#include "kesvar_emulator/barcode.h"

namespace kesvar::emu {

namespace {

// Even positions of elements are bars and odd ones spaces: 'A' is 100001001, so its first bar,
// third space and last bar are wide.
struct Character {
    char symbol;
    std::string_view elements;  // bar, space, ... bar; 1 = wide
};

constexpr std::array<Character, 44> kCharacters = {{
    {'0', "000110100"}, {'1', "100100001"}, {'2', "001100001"}, {'3', "101100000"},
    {'4', "000110001"}, {'5', "100110000"}, {'6', "001110000"}, {'7', "000100101"},
    {'8', "100100100"}, {'9', "001100100"}, {'A', "100001001"}, {'B', "001001001"},
    {'C', "101001000"}, {'D', "000011001"}, {'E', "100011000"}, {'F', "001011000"},
    {'G', "000001101"}, {'H', "100001100"}, {'I', "001001100"}, {'J', "000011100"},
    {'K', "100000011"}, {'L', "001000011"}, {'M', "101000010"}, {'N', "000010011"},
    {'O', "100010010"}, {'P', "001010010"}, {'Q', "000000111"}, {'R', "100000110"},
    {'S', "001000110"}, {'T', "000010110"}, {'U', "110000001"}, {'V', "011000001"},
    {'W', "111000000"}, {'X', "010010001"}, {'Y', "110010000"}, {'Z', "011010000"},
    {'-', "010000101"}, {'.', "110000100"}, {' ', "011000100"}, {'$', "010101000"},
    {'/', "010100010"}, {'+', "010001010"}, {'%', "000101010"}, {'*', "010010100"},
}};

// Searches the table from front to back by exact match; lower-case letters have no entry, so they
// give the empty view that EncodeCode39 takes as "cannot be encoded".
std::string_view ElementsOf(char c) {
    for (const auto& character : kCharacters) {
        if (character.symbol == c) return character.elements;
    }
    return {};
}

}  // namespace

BarcodeElements EncodeCode39(std::string_view text, double wideRatio) {
    BarcodeElements out;
    // Written as a negated range so that a NaN ratio, for which both comparisons are false, is
    // refused too.
    if (!(wideRatio >= 2.0 && wideRatio <= 3.0)) {
        out.error = "the wide-to-narrow ratio must lie from 2 to 3";
        return out;
    }
    for (char c : text) {
        // The table holds '*' for the frame added below, so it has to be refused here by name;
        // inside the text it would read as the end of the symbol.
        if (c == '*' || ElementsOf(c).empty()) {
            out.error = "code39 cannot encode '" + std::string(1, c) +
                        "' (0-9, A-Z, space and - . $ / + %)";
            return out;
        }
    }
    // Empty text is accepted and gives just the two frame characters, 19 widths.
    const std::string symbol = "*" + std::string(text) + "*";
    for (std::size_t i = 0; i < symbol.size(); ++i) {
        // A character starts and ends with a bar, so the gap is a space and bars stay at even
        // indices, as BarsOf in the sensor model expects. "A" gives 3 * 9 + 2 = 29 widths, 38
        // modules at ratio 2.
        if (i > 0) out.widths.push_back(1.0);  // the gap between characters
        for (char element : ElementsOf(symbol[i])) {
            out.widths.push_back(element == '1' ? wideRatio : 1.0);
        }
    }
    return out;
}

}  // namespace kesvar::emu
