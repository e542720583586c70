/*
 * Reads and writes the small text fields that settings and reader commands are made of. The
 * functions share no state. The parsers that return bool report bad input that way, while
 * NumbersIn skips whatever is not a digit and CountField forces its value into range.
 */
#include "text_fields.h"

#include <charconv>
#include <cstdio>

namespace kesvar::emu::text {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
    for (const char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        // The check drops the empty word that trailing blanks would otherwise add.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// On failure out keeps the bytes decoded before the bad escape, so callers should use it only when
// the result is true.
bool Unescape(std::string_view text, std::string& out, std::string& error) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        // All four characters must be present, so an escape cut off at the end of the text is an
        // error.
        if (i + 3 < text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0 &&
            HexValue(text[i + 3]) >= 0) {
            // For "\x4A" this is 4 * 16 + 10 = 74, the letter J.
            out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 3;
            continue;
        }
        error = "bad escape at '" + std::string(text.substr(i, 4)) +
                "' (\\xNN for a byte, \\\\ for a backslash)";
        return false;
    }
    return true;
}

std::string Escape(std::string_view bytes) {
    std::string out;
    // Unsigned, so that a byte such as 0xFC prints as two hexadecimal digits and not as a negative
    // int.
    for (unsigned char c : bytes) {
        if (c > 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            // Four characters and the terminating null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

bool ParseNumber(std::string_view text, double& value) {
    if (text.empty()) return false;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects "12x", though value has already been set to 12 by then.
    return status == std::errc() && end == text.data() + text.size();
}

bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty() || !IsDigit(text.front())) return false;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    return status == std::errc() && end == text.data() + text.size();
}

std::string CountField(long long value) {
    // Clamping comes first: a fifth digit or a minus sign would break the padding below, where 4
    // minus the length must not go below zero.
    std::string digits = std::to_string(value < 0 ? 0 : value > 9999 ? 9999 : value);
    return std::string(4 - digits.size(), '0') + digits;
}

std::vector<int> NumbersIn(std::string_view text) {
    std::vector<int> numbers;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsDigit(text[i])) {
            ++i;
            continue;
        }
        int value = 0;
        int digits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            // Nine digits at most keep the value within a 32-bit int. Further digits are still
            // consumed, so 12345678901 gives the single number 123456789 and not a second one.
            if (digits++ < 9) value = value * 10 + (text[i] - '0');
        }
        numbers.push_back(value);
    }
    return numbers;
}

}  // namespace kesvar::emu::text
