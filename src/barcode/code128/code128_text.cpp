// The Code 128 value of a symbol text, and the text of a read symbol.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>

#include "barcode/code128/code128_reader.h"
#include "barcode/text_assembly.h"

namespace kesvar {

namespace {

struct NamedValue {
    std::string_view text;
    int value;
};

// The symbols of the table that are not digit pairs and carry a value; "STOP" has none.
constexpr std::array<NamedValue, 6> kNamedValues{{
    {"CODEB", 100},
    {"CODEA", 101},
    {"FNC1", 102},
    {"STARTA", 103},
    {"STARTB", 104},
    {"STARTC", 105},
}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int Code128SymbolValue(const char* symbolText) {
    if (symbolText == nullptr) return -1;
    if (IsDigit(symbolText[0])) {
        // The table's digit texts are two digits; longer runs saturate rather than overflow.
        long long value = 0;
        for (const char* c = symbolText; IsDigit(*c); ++c) {
            value = value * 10 + (*c - '0');
            if (value > INT_MAX) return INT_MAX;
        }
        return static_cast<int>(value);
    }
    for (const NamedValue& named : kNamedValues) {
        if (named.text == symbolText) return named.value;
    }
    return -1;
}

void AssembleCode128Text(const PatternSymbols& patternSymbols, const PatternList& patterns,
                         WorkText& text) {
    JoinSymbols(patternSymbols, patterns, text);
}

}  // namespace kesvar
