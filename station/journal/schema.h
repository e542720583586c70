// The journal's schema: its migrations, one per version, and the check that a file is a
// journal this code may open.
#pragma once

#include <sqlite3.h>

#include <string>

namespace kesvar::station {

// "KSVJ": the application id in the database header that marks a journal.
constexpr int kJournalApplicationId = 0x4B53564A;

// Makes an empty database a journal, upgrades an older journal to kJournalSchemaVersion, and
// refuses anything else; "" when the journal is ready.
std::string PrepareSchema(sqlite3* db, const std::string& path, bool mayCreate);

}  // namespace kesvar::station
