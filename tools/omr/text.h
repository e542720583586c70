// Text as omr shows it: the library's GBK messages in UTF-8, record bytes in printable form.
#pragma once

#include <string>
#include <string_view>

namespace omr {

// GBK to UTF-8 through iconv; a byte that starts no GBK character becomes U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// Printable ASCII as it stands, a backslash and every other byte as \xNN.
std::string EscapeBytes(std::string_view bytes);

// A CSV field: as it stands, or in double quotes (doubled inside) when it holds a comma, a
// quote or a line end.
std::string CsvField(const std::string& text);

}  // namespace omr
