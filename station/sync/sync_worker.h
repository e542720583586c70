// The continuous copy of a journal to the site's server while a station scans: a thread of
// its own with its own connections to the journal and the server, so that a feed never
// waits on the network. When the server is away it retries, and the copy resumes where the
// server's position says; what is left when the scan ends is sent by the next copy.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sync/journal_copy.h"

namespace kesvar::station {

struct SyncTotals {
    int sheets = 0;  // new on the server
    int events = 0;
    int conflicts = 0;
    bool caughtUp = false;  // the last copy reached the end of the journal
    std::string lastError;  // why the last copy did not, with no password in it
};

class SyncWorker {
public:
    // `tell` receives a line for the operator (the thread calls it).
    SyncWorker(std::string journalPath, std::string url,
               std::function<void(const std::string&)> tell);
    ~SyncWorker();
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    void Start();
    // Asks for a copy now (after a sheet); never waits.
    void Nudge();
    // Copies what is left, giving the server at most `wait` to take it, and ends the thread.
    SyncTotals Finish(std::chrono::milliseconds wait);

private:
    void Run();
    bool CopyOnce(std::unique_ptr<PostgresConnection>& server, bool& prepared);
    // Waits for the pause, or less when a nudge comes and `nudgeable`.
    void WaitFor(std::chrono::milliseconds pause, bool nudgeable);

    std::string journalPath;
    std::string url;
    std::function<void(const std::string&)> tell;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool nudged = false;
    bool finishing = false;
    bool refused = false;  // the server's schema is newer: no copy is tried again
    std::chrono::steady_clock::time_point deadline;
    SyncTotals totals;  // under mutex
    bool down = false;  // the operator was told that the server is away
};

}  // namespace kesvar::station
