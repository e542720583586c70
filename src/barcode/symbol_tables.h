// The symbol tables of Code 128, Interleaved 2 of 5 and Code 39 as constant data, from the
// published symbology standards, with the structural rules they are checked against.
#pragma once

#include <array>
#include <string_view>

namespace kesvar {

struct SymbolPattern {
    std::string_view symbol;
    std::string_view pattern;
};

// Code 128: the symbol values 0 to 105 (code set C reading), then the stop pattern. Each
// pattern lists the module widths of its elements, bar first.
inline constexpr std::array<SymbolPattern, 107> kCode128Table{{
    {"00", "212222"},     {"01", "222122"},     {"02", "222221"},    {"03", "121223"},
    {"04", "121322"},     {"05", "131222"},     {"06", "122213"},    {"07", "122312"},
    {"08", "132212"},     {"09", "221213"},     {"10", "221312"},    {"11", "231212"},
    {"12", "112232"},     {"13", "122132"},     {"14", "122231"},    {"15", "113222"},
    {"16", "123122"},     {"17", "123221"},     {"18", "223211"},    {"19", "221132"},
    {"20", "221231"},     {"21", "213212"},     {"22", "223112"},    {"23", "312131"},
    {"24", "311222"},     {"25", "321122"},     {"26", "321221"},    {"27", "312212"},
    {"28", "322112"},     {"29", "322211"},     {"30", "212123"},    {"31", "212321"},
    {"32", "232121"},     {"33", "111323"},     {"34", "131123"},    {"35", "131321"},
    {"36", "112313"},     {"37", "132113"},     {"38", "132311"},    {"39", "211313"},
    {"40", "231113"},     {"41", "231311"},     {"42", "112133"},    {"43", "112331"},
    {"44", "132131"},     {"45", "113123"},     {"46", "113321"},    {"47", "133121"},
    {"48", "313121"},     {"49", "211331"},     {"50", "231131"},    {"51", "213113"},
    {"52", "213311"},     {"53", "213131"},     {"54", "311123"},    {"55", "311321"},
    {"56", "331121"},     {"57", "312113"},     {"58", "312311"},    {"59", "332111"},
    {"60", "314111"},     {"61", "221411"},     {"62", "431111"},    {"63", "111224"},
    {"64", "111422"},     {"65", "121124"},     {"66", "121421"},    {"67", "141122"},
    {"68", "141221"},     {"69", "112214"},     {"70", "112412"},    {"71", "122114"},
    {"72", "122411"},     {"73", "142112"},     {"74", "142211"},    {"75", "241211"},
    {"76", "221114"},     {"77", "413111"},     {"78", "241112"},    {"79", "134111"},
    {"80", "111242"},     {"81", "121142"},     {"82", "121241"},    {"83", "114212"},
    {"84", "124112"},     {"85", "124211"},     {"86", "411212"},    {"87", "421112"},
    {"88", "421211"},     {"89", "212141"},     {"90", "214121"},    {"91", "412121"},
    {"92", "111143"},     {"93", "111341"},     {"94", "131141"},    {"95", "114113"},
    {"96", "114311"},     {"97", "411113"},     {"98", "411311"},    {"99", "113141"},
    {"CODEB", "114131"},  {"CODEA", "311141"},  {"FNC1", "411131"},  {"STARTA", "211412"},
    {"STARTB", "211214"}, {"STARTC", "211232"}, {"STOP", "2331112"},
}};

// Interleaved 2 of 5: the five elements of a digit, "1" wide and "0" narrow.
inline constexpr std::array<SymbolPattern, 10> kInterleaved2of5Table{{
    {"0", "00110"},
    {"1", "10001"},
    {"2", "01001"},
    {"3", "11000"},
    {"4", "00101"},
    {"5", "10100"},
    {"6", "01100"},
    {"7", "00011"},
    {"8", "10010"},
    {"9", "01010"},
}};

// Code 39: the nine elements bar, space, ..., bar of a character, "1" wide and "0" narrow.
// The standard's hyphen "010000101" is keyed "_": a hyphen in the barcode reads as "_".
inline constexpr std::array<SymbolPattern, 44> kCode39Table{{
    {"0", "000110100"}, {"1", "100100001"}, {"2", "001100001"}, {"3", "101100000"},
    {"4", "000110001"}, {"5", "100110000"}, {"6", "001110000"}, {"7", "000100101"},
    {"8", "100100100"}, {"9", "001100100"}, {"A", "100001001"}, {"B", "001001001"},
    {"C", "101001000"}, {"D", "000011001"}, {"E", "100011000"}, {"F", "001011000"},
    {"G", "000001101"}, {"H", "100001100"}, {"I", "001001100"}, {"J", "000011100"},
    {"K", "100000011"}, {"L", "001000011"}, {"M", "101000010"}, {"N", "000010011"},
    {"O", "100010010"}, {"P", "001010010"}, {"Q", "000000111"}, {"R", "100000110"},
    {"S", "001000110"}, {"T", "000010110"}, {"U", "110000001"}, {"V", "011000001"},
    {"W", "111000000"}, {"X", "010010001"}, {"Y", "110010000"}, {"Z", "011010000"},
    {"_", "010000101"}, {".", "110000100"}, {" ", "011000100"}, {"*", "010010100"},
    {"$", "010101000"}, {"/", "010100010"}, {"+", "010001010"}, {"%", "000101010"},
}};

namespace symbol_rules {

constexpr int DigitSum(std::string_view text, std::size_t first, std::size_t step) {
    int sum = 0;
    for (std::size_t i = first; i < text.size(); i += step) sum += text[i] - '0';
    return sum;
}

constexpr bool OnlyDigits(std::string_view text, char low, char high) {
    for (const char c : text) {
        if (c < low || c > high) return false;
    }
    return true;
}

template <std::size_t N>
constexpr bool AllDistinct(const std::array<SymbolPattern, N>& table) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (table[i].symbol == table[j].symbol || table[i].pattern == table[j].pattern) {
                return false;
            }
        }
    }
    return true;
}

// Six elements of 1 to 4 modules summing to 11 (the stop: seven summing to 13), the bars an
// even number of modules.
constexpr bool Code128Valid() {
    for (std::size_t i = 0; i < kCode128Table.size(); ++i) {
        const std::string_view p = kCode128Table[i].pattern;
        const bool stop = i + 1 == kCode128Table.size();
        if (p.size() != (stop ? 7u : 6u) || !OnlyDigits(p, '1', '4')) return false;
        if (DigitSum(p, 0, 1) != (stop ? 13 : 11) || DigitSum(p, 0, 2) % 2 != 0) return false;
    }
    return true;
}

// A width elements, exactly wide of them "1".
template <std::size_t N>
constexpr bool WideNarrowValid(const std::array<SymbolPattern, N>& table, std::size_t width,
                               int wide) {
    for (const SymbolPattern& entry : table) {
        if (entry.pattern.size() != width || !OnlyDigits(entry.pattern, '0', '1')) return false;
        if (DigitSum(entry.pattern, 0, 1) != wide) return false;
    }
    return true;
}

static_assert(Code128Valid() && AllDistinct(kCode128Table));
static_assert(WideNarrowValid(kInterleaved2of5Table, 5, 2) && AllDistinct(kInterleaved2of5Table));
static_assert(WideNarrowValid(kCode39Table, 9, 3) && AllDistinct(kCode39Table));

}  // namespace symbol_rules

}  // namespace kesvar
