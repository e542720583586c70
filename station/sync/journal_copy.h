// The copy of a journal to the site's server: batches, settled sheets and events, each row
// keyed by its station (a batch by its name, a sheet by its batch and number, an event by
// its id in the journal). A row the server holds already is compared, not written: equal,
// it counts as sent; different, it is a conflict, reported and recorded on the server, and
// the server's copy stays. The server keeps how far each station's copy has come, in the
// same transactions as the rows, so a copy cut off anywhere resumes where it stopped.
#pragma once

#include <string>
#include <vector>

#include "journal/journal.h"
#include "sync/postgres_connection.h"

namespace kesvar::station {

struct CopyOptions {
    bool fromStart = false;  // compare every row again, not only those after the position
    int rowsPerTransaction = 500;
};

struct CopyReport {
    int batches = 0;                     // batches new on the server
    int batchesUpToDate = 0;             // batches whole on the server already, not compared
    int sheets = 0;                      // sheets new on the server
    int sheetsAgain = 0;                 // sheets the server held already, equal
    int events = 0;                      // events new on the server
    std::vector<std::string> conflicts;  // one sentence each
    std::string error;                   // "" when the copy reached the end of the journal
    bool Ok() const { return error.empty(); }
};

// Copies what the server does not hold yet. The server's schema must be prepared
// (PrepareServerSchema). A failure (the server went away) leaves the server consistent;
// the next copy goes on from there.
CopyReport CopyJournal(Journal& journal, PostgresConnection& server,
                       const CopyOptions& options = {});

}  // namespace kesvar::station
