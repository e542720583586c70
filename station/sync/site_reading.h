// What a site sees on its server: every station's batches with their counts, and a batch's
// sheets, in the journal's own types so that omr batches and omr export show a server as
// they show a journal.
#pragma once

#include <string>
#include <vector>

#include <memory>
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

namespace kesvar::station {

// The events of one station's batch, by id; an event's batchId is left empty.
Result<std::vector<Event>> SiteEvents(PostgresConnection& server, const std::string& station,
                                      const std::string& batch);

// Where omr batches and omr export read: a journal file or the site's server.
class BatchSource {
public:
    // A postgresql:// URL opens the server, anything else a journal that must exist.
    static Result<std::unique_ptr<BatchSource>> Open(const std::string& where);

    Result<std::vector<Batch>> Batches();
    Result<std::vector<Sheet>> Sheets(const Batch& batch);
    Result<std::vector<Event>> Events(const Batch& batch);
    // The journal, or nullptr for the server.
    Journal* JournalFile() { return journal.get(); }

private:
    std::unique_ptr<Journal> journal;
    std::unique_ptr<PostgresConnection> server;
};

}  // namespace kesvar::station
