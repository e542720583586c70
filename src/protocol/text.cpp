/*
 * Reads digits, blanks and decimal numbers from text by plain ASCII comparison, so the results do
 * not depend on the locale.
 */
#include "protocol/text.h"

#include <climits>

namespace kesvar {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsTwoDigits(const char* reply) { return IsDigit(reply[0]) && IsDigit(reply[1]); }

int DecimalValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after every digit, so the long long cannot overflow however long the text is.
        // "-2147483648" also leaves here, with INT_MIN as its exact value.
        if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

int ExtractNumbers(std::string_view text, int* values, int maxValues, int maxDigits) {
    int count = 0;
    long long value = 0;
    int digits = 0;
    bool betweenNumbers = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (betweenNumbers) {
            if (!IsDigit(c)) continue;
            betweenNumbers = false;
            value = 0;
            digits = 0;
        }
        // Leading zeros count as digits: with a limit of 5, "000012" is refused at its sixth
        // character.
        if (digits >= maxDigits) return -1;  // the values stored so far stay stored
        value = value * 10 + (c - '0');
        ++digits;
        // Looking one character ahead closes a number that ends the text inside the loop. "r A
        // 0012 0345/" gives 12 and 345.
        const bool ends = i + 1 == text.size() || !IsDigit(text[i + 1]);
        if (ends) {
            if (count < maxValues) values[count] = static_cast<int>(value);
            ++count;
            betweenNumbers = true;
        }
    }
    return count;
}

}  // namespace kesvar
