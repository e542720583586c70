// Text as omr shows it: the library's GBK messages in UTF-8, record bytes in printable form,
// CSV fields.
#pragma once

#include <string>
#include <string_view>

#include "scoring/text_output.h"

namespace omr {

// GBK to UTF-8 through iconv; a byte that starts no GBK character becomes U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// Printable ASCII as it stands, a backslash and every other byte as \xNN: the station's.
using kesvar::station::EscapeBytes;

// A CSV field, quoted when it holds a comma, a quote or a line end: the station's.
using kesvar::station::CsvField;

}  // namespace omr
