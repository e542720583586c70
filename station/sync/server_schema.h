// The site server's schema: the journal's tables with the station in every key, created
// and upgraded by numbered migrations. A server whose schema is newer than this program's
// is refused before anything is written to it.
#pragma once

#include <string>

#include "sync/postgres_connection.h"

namespace kesvar::station {

// The version this program's migrations lead to.
constexpr int kServerSchemaVersion = 1;

// Brings the server's schema to kServerSchemaVersion (several stations may do so at once);
// "" when it is ready, else what is wrong.
std::string PrepareServerSchema(PostgresConnection& server);

// For readers of the server (omr batches, omr export): "" when its schema can be read by
// this program, else what is wrong. Changes nothing.
std::string CheckServerSchema(PostgresConnection& server);

}  // namespace kesvar::station
