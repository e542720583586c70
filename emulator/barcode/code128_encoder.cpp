// Code 128, code set C: every symbol carries a pair of digits. The symbol starts with Start C
// and FNC1 (the application-identifier form), ends with the check symbol and Stop.
#include <array>

#include "kesvar_emulator/barcode.h"
#include "text_fields.h"

namespace kesvar::emu {

namespace {

// Bar, space, bar, space, bar, space widths of the symbol values 0 to 105, and Stop (106),
// which has a seventh element, the final bar.
constexpr std::array<std::string_view, 107> kPatterns = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312",  "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122",  "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122",  "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123",  "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",  "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311",  "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411",  "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412",  "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",  "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211",  "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113",  "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

constexpr int kFnc1 = 102;
constexpr int kStartC = 105;
constexpr int kStop = 106;
constexpr int kCheckModulus = 103;

}  // namespace

std::string_view Code128Pattern(int value) {
    return value >= 0 && value <= kStop ? kPatterns[static_cast<std::size_t>(value)] : "";
}

std::vector<int> Code128SymbolValues(std::string_view digits) {
    if (digits.size() % 2 != 0 || !text::AllDigits(digits)) return {};
    std::vector<int> values = {kStartC, kFnc1};
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        values.push_back((digits[i] - '0') * 10 + (digits[i + 1] - '0'));
    }
    // The check value: the start value plus each following value times its position.
    int sum = values[0];
    for (std::size_t i = 1; i < values.size(); ++i) sum += values[i] * static_cast<int>(i);
    values.push_back(sum % kCheckModulus);
    values.push_back(kStop);
    return values;
}

BarcodeElements EncodeCode128(std::string_view digits) {
    BarcodeElements out;
    const std::vector<int> values = Code128SymbolValues(digits);
    if (values.empty()) {
        out.error =
            "code128 (code set C) needs an even number of digits: '" + std::string(digits) + "'";
        return out;
    }
    for (int value : values) {
        for (char width : Code128Pattern(value)) out.widths.push_back(width - '0');
    }
    return out;
}

}  // namespace kesvar::emu
