/*
 * Runs one scan at a time as a child process and keeps the tail of its output for the page. Start
 * spawns the child with its output on a pipe and hands both to a collector thread, which reads
 * lines until the pipe ends, reaps the child and records its exit status. The mutex guards state,
 * pid and stopSent, which the callers' threads share with the collector.
 */
#include "scan_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace kesvar::station {
namespace {

constexpr std::size_t kLinesKept = 20;
constexpr std::size_t kLineLength = 300;

}  // namespace

ScanRunner::ScanRunner(std::string journal, ScanCommand scan)
    : journalPath(std::move(journal)), command(std::move(scan)) {}

ScanRunner::~ScanRunner() {
    {
        // The lock must be released before the join, because Collect needs it to finish.
        std::unique_lock<std::mutex> lock(mutex);
        SendStop();
    }
    if (collector.joinable()) collector.join();
}

std::string ScanRunner::Start(const std::string& batch, std::optional<int> cards) {
    if (!CanStart()) return "this console was started without a reader for scans";
    std::unique_lock<std::mutex> lock(mutex);
    if (state && state->running) return "batch " + state->batch + " is being scanned";
    // Joining under the lock does not deadlock: running turns false in Collect's last locked
    // section.
    if (collector.joinable()) collector.join();  // the last scan's collector has ended

    // The batch's name is one argument of its own ("--batch=NAME"): it is never read as an
    // option, and no shell sees it.
    std::vector<std::string> arguments = {command.program, "scan", "--journal", journalPath,
                                          "--batch=" + batch};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    if (cards) arguments.push_back("--cards=" + std::to_string(*cards));
    std::vector<char*> argv;
    // argv points into these strings, so arguments must not change from here on.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps the pipe out of other children, whose copy of the write end would hold
    // off the end of the output. The child's copies at 1 and 2 do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::string("cannot start omr scan: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // The console's sockets and journal stay the console's.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child takes SIGINT and SIGTERM as omr scan does, whatever the console blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    // A process group of its own: Ctrl-C on the console's terminal reaches the console, which
    // passes one stop on. A second SIGINT would end the scan at once, not after the sheet.
    posix_spawnattr_setpgroup(&attributes, 0);
    // An attribute set above takes effect only when its flag is given here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The console must give up its write end, or read in Collect would never see the end of the
    // output.
    close(fds[1]);
    // posix_spawn returns its error number rather than setting errno.
    if (spawned != 0) {
        close(fds[0]);
        return std::string("cannot start omr scan: ") + std::strerror(spawned);
    }
    pid = child;
    stopSent = false;
    // Set before the thread starts, since Collect dereferences state. A failed start returns
    // earlier and leaves the last scan's state in place.
    state = ScanState{batch, true, std::nullopt, {}};
    collector = std::thread(&ScanRunner::Collect, this, fds[0], child);
    return "";
}

void ScanRunner::Collect(int output, pid_t child) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        // CR or LF ends a line, so progress rewritten with CR shows up as lines; CR LF yields an
        // empty one, skipped below.
        while ((end = pending.find_first_of("\r\n")) != std::string::npos) {
            std::string line = pending.substr(0, std::min(end, kLineLength));
            pending.erase(0, end + 1);
            if (line.empty()) continue;
            std::unique_lock<std::mutex> lock(mutex);
            state->lines.push_back(std::move(line));
            if (state->lines.size() > kLinesKept) state->lines.erase(state->lines.begin());
        }
        // Output without line ends is cut too, so pending stays small.
        if (pending.size() > kLineLength) pending.resize(kLineLength);
    }
    close(output);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::unique_lock<std::mutex> lock(mutex);
    pid = -1;
    state->running = false;
    // An exit status of 3 stays 3; death by signal 9 gives 137.
    state->exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ScanRunner::Stop(const std::string& batch) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!state || !state->running || state->batch != batch || pid <= 0) {
        return "batch " + batch + " is not being scanned from this console";
    }
    SendStop();
    return "";
}

// Call with the mutex held. The guard on pid matters, as kill with -1 would signal every process
// it may.
void ScanRunner::SendStop() {
    if (pid <= 0 || stopSent) return;
    kill(pid, SIGINT);
    stopSent = true;
}

std::optional<ScanState> ScanRunner::Current() const {
    std::unique_lock<std::mutex> lock(mutex);
    return state;
}

}  // namespace kesvar::station
