// The sheets and events of journals and of the site's server as comparable lines, every
// value in hex, so that a test can tell that the server holds each byte of the journals.
#pragma once

#include <string>
#include <vector>

#include "sync/postgres_connection.h"

namespace kesvar::testing {

// One line per settled sheet, "station batch number state record barcode ...", sorted.
std::vector<std::string> JournalSheets(const std::string& journalPath);
std::vector<std::string> ServerSheets(kesvar::station::PostgresConnection& server);

// One line per event, "station id batch sheet kind who at payload", sorted.
std::vector<std::string> JournalEvents(const std::string& journalPath);
std::vector<std::string> ServerEvents(kesvar::station::PostgresConnection& server);

}  // namespace kesvar::testing
