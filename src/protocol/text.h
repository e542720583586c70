// The small text readers that the command pre-parse, the replies and the card-format parser
// share: digits, blanks, decimal values and runs of digits.
#pragma once

#include <string_view>

namespace kesvar {

// An ASCII digit; bytes above 0x7F are never digits.
bool IsDigit(char c);
// A blank as the C library's isspace sees it in the "C" locale: space, tab, line feed,
// vertical tab, form feed, carriage return.
bool IsBlank(char c);
// The first two bytes of a reply are ASCII digits (a reader's error code).
bool IsTwoDigits(const char* reply);

// Takes the runs of ASCII digits of text, in order, into values: at most maxValues are
// stored, each of at most maxDigits digits. Returns the count of numbers found (it may exceed
// maxValues), 0 for none, -1 as soon as a number has too many digits.
int ExtractNumbers(std::string_view text, int* values, int maxValues, int maxDigits);

// Reads a decimal text as the C library's atoi does (leading blanks, an optional sign,
// digits up to the first non-digit), without overflow: the value saturates.
int DecimalValue(std::string_view text);

}  // namespace kesvar
