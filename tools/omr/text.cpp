/*
 * Turns raw bytes into text for messages and CSV; the GBK conversion falls back to byte escapes
 * when iconv offers no such converter.
 */
#include "text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace omr {

std::string GbkToUtf8(std::string_view gbk) {
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return EscapeBytes(gbk);
    std::string out;
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size();
    while (inLeft > 0) {
        char buffer[256];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // E2BIG only means that the 256-byte buffer is full: the next pass goes on from the moved
        // input pointer. Any other error, a character cut off at the end included, skips one byte,
        // so the loop always ends.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    return out;
}

std::string EscapeBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so that a literal one cannot pass for an escape.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        // Quotes inside are doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

}  // namespace omr
