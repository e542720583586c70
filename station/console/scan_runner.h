// The station's reader driven from the console: a batch is scanned by a child process, omr
// scan, which writes the journal as it would from a terminal. One process drives one
// reader, so one scan runs at a time. Stopping sends the child SIGINT: it ends the batch
// after the sheet in hand, as it does on Ctrl-C.
#pragma once

#include <sys/types.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kesvar::station {

struct ScanCommand {
    std::string program;                 // "" the console cannot start scans
    std::vector<std::string> arguments;  // after "scan --journal J --batch=NAME": format, reader...
};

struct ScanState {
    std::string batch;
    bool running = false;
    std::optional<int> exitStatus;  // when it has ended: its status, or 128 + a signal
    std::vector<std::string> lines; // its last lines for the operator
};

class ScanRunner {
public:
    ScanRunner(std::string journalPath, ScanCommand command);
    ~ScanRunner();  // stops a running scan and waits for it
    ScanRunner(const ScanRunner&) = delete;
    ScanRunner& operator=(const ScanRunner&) = delete;

    bool CanStart() const { return !command.program.empty(); }
    // Starts scanning the batch (created or resumed by omr scan); why it cannot, or "".
    std::string Start(const std::string& batch, std::optional<int> cards);
    // Asks the batch's scan to end after the sheet in hand; why it cannot, or "".
    std::string Stop(const std::string& batch);
    // The running scan, or the one that ended last.
    std::optional<ScanState> Current() const;

private:
    void Collect(int output, pid_t child);
    void SendStop();  // once a scan: omr scan takes a second SIGINT as "end now"

    std::string journalPath;
    ScanCommand command;
    mutable std::mutex mutex;
    std::optional<ScanState> state;
    pid_t pid = -1;
    bool stopSent = false;
    std::thread collector;
};

}  // namespace kesvar::station
