// omr sync: copies a journal to the site's server, once, and says what it sent.
#include <cstdio>

#include "commands.h"
#include "journal/journal.h"
#include "sync/journal_copy.h"
#include "sync/secret_text.h"
#include "sync/server_schema.h"

namespace omr {

using namespace kesvar::station;

// Each check returns before the next step starts, so the journal is opened only for a usable URL
// and the server is contacted only once the journal is open. The URL may hold a password, so every
// message prints it through RedactUrl.
int RunSync(const SyncOptions& options) {
    const std::string url = ChooseServerUrl(options.to);
    if (url.empty())
        return Fail("no site server: give --to URL or set KESVAR_SYNC_URL", kExitBadInput);
    if (!IsServerUrl(url)) {
        return Fail("the site server's address must be a postgresql:// URL, not " + RedactUrl(url),
                    kExitBadInput);
    }
    auto journal = Journal::Open(options.journal, OpenMode::Existing);
    if (!journal.Ok()) return Fail(journal.error, kExitBadInput);
    PostgresConnection server(url);
    if (!server.Ok()) {
        return Fail("cannot reach the site's server " + RedactUrl(url) + ": " + server.Error());
    }
    if (const std::string error = PrepareServerSchema(server); !error.empty()) return Fail(error);
    // Without options.full the copy does not ask to start from the beginning of the journal.
    const CopyReport report = CopyJournal(*journal.value, server, {.fromStart = options.full});
    for (const std::string& conflict : report.conflicts)
        std::fprintf(stderr, "omr: conflict: %s\n", conflict.c_str());
    // Printed before the error check, so a copy that stopped halfway still reports its counts.
    std::printf(
        "%d sheets, %d events and %d batches new on %s; %d sheets there already; "
        "%zu conflicts\n",
        report.sheets, report.events, report.batches, RedactUrl(url).c_str(), report.sheetsAgain,
        report.conflicts.size());
    if (!report.Ok()) {
        return Fail("the copy stopped: " + report.error +
                    "; what was sent stays, and the next omr sync goes on from there");
    }
    // Conflicts fail the command even when the copy ran to its end, so a calling script notices
    // them.
    return report.conflicts.empty() ? kExitOk : kExitFailed;
}

}  // namespace omr
