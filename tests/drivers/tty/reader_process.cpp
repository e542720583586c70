/*
 * Starts the emulated reader as a child process, takes the path of its pseudo-terminal from its
 * standard output and ends it again. The constructor returns only once a whole line with that path
 * has come. Stop, Kill and the destructor all go through End, which sets the pid and the stdin
 * pipe to -1 once they are dealt with, so that a later call skips them.
 */
#include "reader_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace kesvar::testing {

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ReaderProcess::ReaderProcess(const std::vector<std::string>& settings,
                             const std::string& reportPath)
    : report(reportPath) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    environment.insert(environment.end(), settings.begin(), settings.end());  // later ones win
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipes are close-on-exec, so the child keeps only the copies that dup2 makes as its
    // stdin and stdout.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::string program = KESVAR_EMULATOR_PROGRAM;
    std::string pty = "--pty", reportOption = "--report";
    char* argv[] = {program.data(), pty.data(), reportOption.data(), report.data(), nullptr};
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here, or its exit would not show up as end of file on
    // output[0].
    close(input[0]);
    close(output[1]);
    toReader = input[1];
    if (failed) {
        close(output[0]);
        throw std::runtime_error("cannot start " + program);
    }

    // The first line is the path.
    char c = 0;
    // The 10 seconds apply to each byte, not to the whole line.
    pollfd entry{output[0], POLLIN, 0};
    while (poll(&entry, 1, 10000) > 0 && read(output[0], &c, 1) == 1 && c != '\n') path += c;
    close(output[0]);
    if (c != '\n') throw std::runtime_error("the reader printed no path");
}

ReaderProcess::~ReaderProcess() { End(SIGTERM); }

void ReaderProcess::End(int signal) {
    if (pid > 0) {
        kill(pid, signal);
        int status = 0;
        // Waiting for the exit lets the reader finish its report before Stop reads it.
        waitpid(pid, &status, 0);
        pid = -1;
    }
    if (toReader >= 0) close(toReader);
    toReader = -1;
}

std::vector<std::string> ReaderProcess::Stop() {
    End(SIGTERM);
    return ReadLines(report);
}

void ReaderProcess::Kill() { End(SIGKILL); }

bool ReaderProcess::EndsWhenStdinCloses(int withinMs) {
    close(toReader);
    toReader = -1;
    // With 100 ms this looks up to 11 times, 10 ms apart. An exit by a signal or with a non-zero
    // status gives false. After a time-out the pid is kept, so the destructor still ends the
    // process.
    for (int waited = 0; waited <= withinMs; waited += 10) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        usleep(10'000);
    }
    return false;
}

}  // namespace kesvar::testing
