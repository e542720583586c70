// Times in the journal: UTC as ISO 8601 text with milliseconds, "2026-12-24T17:35:10.123Z",
// which sorts as it reads and which sqlite3's date functions and PostgreSQL take as they are.
#pragma once

#include <string>

namespace kesvar::station {

std::string UtcNow();

}  // namespace kesvar::station
