// The emulated reader as a process of its own (kesvar-emulator --pty), started by a test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kesvar::testing {

// The lines of a file.
std::vector<std::string> ReadLines(const std::string& path);

class ReaderProcess {
public:
    // Starts the reader with these NAME=VALUE settings added to the environment and waits
    // for the path of its pseudo-terminal. It writes its report to reportPath when it ends.
    ReaderProcess(const std::vector<std::string>& settings, const std::string& reportPath);
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    const std::string& Path() const { return path; }
    // Ends the reader as a user would (SIGTERM) and returns its report, one fact a line.
    std::vector<std::string> Stop();
    // Kills the reader outright (SIGKILL).
    void Kill();
    // Closes the reader's stdin, as when the program that started it ends; whether the reader
    // then ended within the time.
    bool EndsWhenStdinCloses(int withinMs);

private:
    void End(int signal);

    pid_t pid = -1;
    int toReader = -1;  // the reader's stdin: when the test dies, the reader ends
    std::string path;
    std::string report;
};

}  // namespace kesvar::testing
