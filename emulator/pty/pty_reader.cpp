/*
 * Runs a reader model behind a pseudo-terminal, so that a serial program can talk to it in real
 * time. The constructor opens and configures both sides and records a failure as text. Serve is
 * then a single-threaded poll loop: host bytes go from the master side into the model, its answers
 * collect in one buffer, and the buffer is written once the model's working time has passed. The
 * same loop tells the model about pauses of the host and ends on a signal or on the closing of a
 * watched stdin.
 */
#include "pty_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kesvar::emu {

namespace {

using Clock = std::chrono::steady_clock;

// Written by the signal handler, hence the type. Nothing resets it, so a later Serve call in this
// process returns at once.
volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// The signals that end the reader are blocked except while it waits, so that none is lost
// between a check of the flag and the wait.
sigset_t BlockStopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&stopSignals, signal);
    }
    // A write to a closed pipe then fails with EPIPE instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stopSignals, &previous);
    return previous;
}

bool StdinIsAPipe() {
    struct stat info {};
    return fstat(STDIN_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

// A deadline already past becomes a zero timeout, since ppoll rejects negative times. 1.5 s gives
// {1, 500000000}.
timespec Span(Clock::duration duration) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::max(duration, Clock::duration::zero()))
                        .count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

std::string Escaped(std::string_view bytes) {
    std::string out;
    // The unsigned type keeps bytes from 0x80 up positive, so that each prints as two hex digits:
    // a line feed becomes \x0A, a backslash \x5C.
    for (const unsigned char c : bytes) {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", c);
        out += c >= 0x20 && c < 0x7F && c != '\\' ? std::string(1, static_cast<char>(c)) : escape;
    }
    return out;
}

PtyReader::PtyReader() { Open(); }

// The slave side can be opened only after grantpt and unlockpt. Each step returns at its first
// failure, while errno still holds the reason; the destructor closes whatever was opened by then.
void PtyReader::Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return Fail("posix_openpt");
    if (grantpt(master) != 0 || unlockpt(master) != 0) return Fail("unlockpt");
    const char* name = ptsname(master);
    if (!name) return Fail("ptsname");
    path = name;
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return Fail(name);
    termios settings{};
    if (tcgetattr(slave, &settings) != 0) return Fail("tcgetattr");
    cfmakeraw(&settings);  // no parity: some kernels refuse it on a pty, which has no line
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    if (tcsetattr(slave, TCSANOW, &settings) != 0) return Fail("tcsetattr");
    // With a non-blocking master, a host that stops reading cannot hold the loop in write.
    const int flags = fcntl(master, F_GETFL);
    if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) return Fail("fcntl");
}

PtyReader::~PtyReader() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
}

void PtyReader::Fail(const char* what) { error = std::string(what) + ": " + std::strerror(errno); }

void PtyReader::TraceBytes(const Options& options, const char* who,
                           const std::string& bytes) const {
    if (!options.trace || bytes.empty()) return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::fprintf(options.trace, "%12.3f ms  %-6s \"%s\"\n", ms, who, Escaped(bytes).c_str());
    std::fflush(options.trace);
}

void PtyReader::Serve(ReaderModel& reader, const Options& options) {
    const sigset_t waitMask = BlockStopSignals();
    const bool watchStdin = StdinIsAPipe();
    std::string toHost;            // answers not yet written to the host
    Clock::time_point readyAt{};   // when the reader's answers are ready
    Clock::time_point lastByte{};  // when the last bytes passed, either way
    bool pauseDue = false;         // the host has written since the last pause
    char chunk[4096];

    while (!stopRequested) {
        const Clock::time_point now = Clock::now();
        const bool answerReady = !toHost.empty() && now >= readyAt;
        // The next moment something is due without any input: an answer or a pause.
        Clock::time_point wake = Clock::time_point::max();
        if (!toHost.empty() && !answerReady) wake = readyAt;
        // The line pauses once the reader has said all it had to say.
        if (pauseDue && toHost.empty()) wake = std::min(wake, lastByte + options.idleGap);

        pollfd fds[2] = {{master, static_cast<short>(POLLIN | (answerReady ? POLLOUT : 0)), 0},
                         {STDIN_FILENO, POLLIN, 0}};
        const timespec span = Span(wake - now);
        // ppoll swaps in the old signal mask for the wait alone. A stop signal that came during
        // the work is still pending, ends the wait with EINTR, and the loop condition then sees
        // the flag.
        const int ready = ppoll(fds, watchStdin ? 2 : 1,
                                wake == Clock::time_point::max() ? nullptr : &span, &waitMask);
        if (ready < 0 && errno != EINTR) break;
        if (ready < 0) continue;

        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n > 0) {
                const std::string fromHost(chunk, static_cast<std::size_t>(n));
                TraceBytes(options, "host", fromHost);
                reader.Receive(fromHost, toHost);
                const auto busy = std::chrono::microseconds(reader.TakeBusyUs());
                // Answers share one buffer and one deadline. The maximum keeps a quick command
                // from bringing forward an answer that is still being worked on.
                readyAt = std::max(readyAt, Clock::now() + busy);
                lastByte = Clock::now();
                pauseDue = true;
            }
        }
        // Clearing pauseDue reports each pause once: with the last byte at 1000 ms and a gap of
        // 200 ms, Idle runs at about 1200 ms and not again until the host writes.
        if (pauseDue && toHost.empty() && Clock::now() >= lastByte + options.idleGap) {
            pauseDue = false;
            const std::size_t before = toHost.size();
            reader.Idle(toHost);
            reader.TakeBusyUs();  // the pause itself was the reader's time
            if (toHost.size() > before) readyAt = std::max(readyAt, Clock::now());
        }
        if ((fds[0].revents & POLLOUT) && !toHost.empty()) {
            const ssize_t n = write(master, toHost.data(), toHost.size());
            if (n > 0) {
                TraceBytes(options, "reader", toHost.substr(0, static_cast<std::size_t>(n)));
                // A write may take only part of the buffer; the rest stays for the next round.
                toHost.erase(0, static_cast<std::size_t>(n));
                lastByte = Clock::now();
            }
        }
        if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // Input on stdin is read and dropped, or poll would report it again at once. Only end
            // of file or a real error ends the loop.
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
        }
    }
}

}  // namespace kesvar::emu
