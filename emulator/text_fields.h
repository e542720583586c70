// Small helpers for the emulator's text settings (card decks, faults, environment): blanks,
// escapes and numbers, with errors as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kesvar::emu::text {

// An ASCII digit, and a whole text of them (the empty text included).
bool IsDigit(char c);
bool AllDigits(std::string_view text);

std::string_view Trim(std::string_view text);                // blanks, tabs and carriage returns
std::vector<std::string_view> Words(std::string_view text);  // parted by blanks and tabs

// "\xNN" is the byte NN (two hexadecimal digits) and "\\" a backslash; any other "\" is an
// error. Returns false and sets error then.
bool Unescape(std::string_view text, std::string& out, std::string& error);
// The reverse: bytes outside printable ASCII, blanks and "\" as escapes.
std::string Escape(std::string_view bytes);

bool ParseNumber(std::string_view text, double& value);  // a decimal number, nothing after it
bool ParseUnsigned(std::string_view text, std::uint64_t& value);  // decimal digits only

// A four-digit count field: "0042"; values above 9999 give "9999".
std::string CountField(long long value);

// The text's runs of ASCII digits, as numbers, in order (a run longer than 9 digits is cut).
std::vector<int> NumbersIn(std::string_view text);

}  // namespace kesvar::emu::text
