// What a site sees on its server: every station's batches with their counts, and a batch's
// sheets, in the journal's own types so that omr batches and omr export show a server as
// they show a journal.
#pragma once

#include <string>
#include <vector>

#include "journal/journal.h"
#include "sync/postgres_connection.h"

namespace kesvar::station {

// Every station's batches, by station and start. A batch's id is 0: ids belong to journals.
Result<std::vector<Batch>> SiteBatches(PostgresConnection& server);

// The sheets of one station's batch, by number. `station` may be empty when only one
// station has a batch of that name.
Result<std::vector<Sheet>> SiteSheets(PostgresConnection& server, const std::string& station,
                                      const std::string& batch);

}  // namespace kesvar::station
