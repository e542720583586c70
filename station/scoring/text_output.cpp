/*
 * Turns bytes into printable text or one CSV field, reading one byte at a time and keeping no
 * state between calls.
 */
#include "text_output.h"

#include <cstdio>

namespace kesvar::station {

std::string EscapeBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            // Holds four characters and the terminator: 0x0A gives \x0A. Without the unsigned
            // cast, 0xE9 could widen to a negative int.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace kesvar::station
