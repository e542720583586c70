/*
 * Runs a loop on its own thread that copies the journal to the server, waits, and copies again
 * until Finish ends it. Run keeps the connection and the retry pause as locals; CopyOnce does one
 * round and WaitFor sleeps between rounds. The caller's thread and the loop meet only through the
 * flags, deadline and totals, which are guarded by the mutex, and the condition variable that cuts
 * a wait short. Start comes first, then any number of Nudge calls, then Finish.
 */
#include "sync/sync_worker.h"

#include <pthread.h>

#include <csignal>

#include "sync/server_schema.h"

namespace kesvar::station {

namespace {

constexpr auto kPause = std::chrono::milliseconds(500);       // between copies
constexpr auto kFirstRetry = std::chrono::milliseconds(500);  // after a failure, doubling
constexpr auto kLastRetry = std::chrono::milliseconds(4000);

}  // namespace

SyncWorker::SyncWorker(std::string journal, std::string serverUrl,
                       std::function<void(const std::string&)> teller)
    : journalPath(std::move(journal)), url(std::move(serverUrl)), tell(std::move(teller)) {}

// A std::thread destroyed while joinable would end the program, so it is joined here. After an
// earlier Finish this changes nothing: the deadline is kept and there is no thread left to join.
SyncWorker::~SyncWorker() { Finish(std::chrono::milliseconds(0)); }

void SyncWorker::Start() {
    // The thread takes none of the process's signals: the scan's Ctrl-C goes to the scan.
    sigset_t all, previous;
    // A new thread inherits the signal mask of its creator, so the signals are blocked before it
    // is made and the caller's mask is put back after.
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    thread = std::thread(&SyncWorker::Run, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void SyncWorker::Nudge() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        nudged = true;
    }
    wake.notify_one();
}

SyncTotals SyncWorker::Finish(std::chrono::milliseconds wait) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!finishing) {
            finishing = true;
            nudged = true;  // the last copy starts at once
            deadline = std::chrono::steady_clock::now() + wait;
        }
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    return totals;
}

// The end is worked out again on each turn because Finish may set the deadline during the wait: in
// a pause of 4000 ms, Finish(1000) called after 500 ms ends it at 1500 ms. A nudge that came
// during a copy is still set, so the next nudgeable wait returns at once.
void SyncWorker::WaitFor(std::chrono::milliseconds pause, bool nudgeable) {
    std::unique_lock<std::mutex> lock(mutex);
    const auto until = std::chrono::steady_clock::now() + pause;
    const auto end = [&] { return finishing ? std::min(until, deadline) : until; };
    while (!(nudgeable && nudged) && std::chrono::steady_clock::now() < end()) {
        wake.wait_until(lock, end());
    }
    nudged = false;
}

bool SyncWorker::CopyOnce(std::unique_ptr<PostgresConnection>& server, bool& prepared) {
    std::string error;
    if (!server || !server->Ok()) {
        server = std::make_unique<PostgresConnection>(url);
        prepared = false;
        if (!server->Ok()) error = server->Error();
    }
    if (error.empty() && !prepared) {
        error = PrepareServerSchema(*server);
        prepared = error.empty();
        // This matches the wording of TooNew in server_schema.cpp, so the two must change
        // together. Retrying cannot help here, so refused makes Run end the thread.
        if (error.find("newer than this omr") != std::string::npos) {
            tell("sync: " + error);
            std::lock_guard<std::mutex> lock(mutex);
            refused = true;
            totals.lastError = error;
            return false;
        }
    }
    CopyReport report;
    if (error.empty()) {
        auto journal = Journal::Open(journalPath, OpenMode::Existing);
        if (!journal.Ok()) {
            error = "the journal: " + journal.error;
        } else {
            report = CopyJournal(*journal.value, *server);
            error = report.error;
        }
    }
    for (const std::string& conflict : report.conflicts) tell("sync: conflict: " + conflict);
    std::lock_guard<std::mutex> lock(mutex);
    // The counts add up over all copies, while caughtUp and lastError describe the latest one.
    totals.sheets += report.sheets;
    totals.events += report.events;
    totals.conflicts += static_cast<int>(report.conflicts.size());
    totals.caughtUp = error.empty();
    totals.lastError = error;
    // The flag down limits this to one line per outage, however many retries fail. tell is called
    // here with the mutex held, so it must not call Nudge or Finish.
    if (!error.empty() && !down) {
        down = true;
        const bool journalFault = error.starts_with("the journal: ");
        tell("sync: " +
             std::string(journalFault ? "the copy cannot read the journal"
                                      : "the site's server is not reachable") +
             " (" + error + "); the scan goes on and the copy resumes when it is back");
    } else if (error.empty() && down) {
        down = false;
        tell("sync: the site's server is back; the copy goes on");
    }
    // Without a connection the next round makes a new one and prepares the schema again.
    if (!error.empty()) server.reset();
    return error.empty();
}

void SyncWorker::Run() {
    std::unique_ptr<PostgresConnection> server;
    bool prepared = false;
    auto retry = kFirstRetry;
    for (;;) {
        // The last copy is one that began after Finish: it sees every sheet committed.
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            last = finishing;
        }
        const bool copied = CopyOnce(server, prepared);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (refused) return;
            // A failed last copy is tried again until the deadline; after Finish(0) it is not.
            if (last && (copied || std::chrono::steady_clock::now() >= deadline)) return;
        }
        // After a copy that reached the end, the next one follows a pause or a nudge; after
        // a failure, ever longer pauses, whatever the nudges.
        WaitFor(copied ? kPause : retry, copied);
        // Failures in a row wait 500, 1000, 2000, then 4000 ms each time; one success starts again
        // at 500.
        retry = copied ? kFirstRetry : std::min(retry * 2, kLastRetry);
    }
}

}  // namespace kesvar::station
