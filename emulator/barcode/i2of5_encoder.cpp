// Interleaved 2 of 5: digits in pairs, the first digit of a pair in the five bars, the second
// in the five spaces between them; each digit has two wide elements of five.
#include <array>

#include "kesvar_emulator/barcode.h"
#include "text_fields.h"

namespace kesvar::emu {

namespace {

// The five elements of each digit, 1 = wide.
constexpr std::array<std::string_view, 10> kDigits = {
    "00110", "10001", "01001", "11000", "00101", "10100", "01100", "00011", "10010", "01010",
};

}  // namespace

BarcodeElements EncodeInterleaved2of5(std::string_view digits, double wideRatio) {
    BarcodeElements out;
    if (!(wideRatio >= 2.0 && wideRatio <= 3.0)) {
        out.error = "the wide-to-narrow ratio must lie from 2 to 3";
        return out;
    }
    if (digits.size() % 2 != 0 || !text::AllDigits(digits)) {
        out.error = "i2of5 needs an even number of digits: '" + std::string(digits) + "'";
        return out;
    }
    auto width = [wideRatio](char element) { return element == '1' ? wideRatio : 1.0; };
    out.widths = {1, 1, 1, 1};  // start: narrow bar, space, bar, space
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const std::string_view bars = kDigits[static_cast<std::size_t>(digits[i] - '0')];
        const std::string_view spaces = kDigits[static_cast<std::size_t>(digits[i + 1] - '0')];
        for (std::size_t k = 0; k < 5; ++k) {
            out.widths.push_back(width(bars[k]));
            out.widths.push_back(width(spaces[k]));
        }
    }
    out.widths.insert(out.widths.end(), {wideRatio, 1, 1});  // stop: wide bar, space, bar
    return out;
}

}  // namespace kesvar::emu
