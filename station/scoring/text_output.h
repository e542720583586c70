// Texts the station writes for people and for other programs: record bytes in printable
// form and CSV fields.
#pragma once

#include <string>
#include <string_view>

namespace kesvar::station {

// Printable ASCII as it stands, a backslash and every other byte as \xNN.
std::string EscapeBytes(std::string_view bytes);

// A CSV field: as it stands, or in double quotes (inner quotes doubled) when it holds a
// comma, a quote or a line end.
std::string CsvField(std::string_view text);

}  // namespace kesvar::station
