#include "omr_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string OmrRun::LastLine() const {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/omr-test-XXXXXX";
    path = mkdtemp(pattern);
}

TempFolder::~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

std::string TempFolder::Write(const std::string& name, const std::string& content) const {
    std::ofstream(File(name), std::ios::binary) << content;
    return File(name);
}

namespace {

[[noreturn]] void ExecOmr(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(OMR_PROGRAM));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(OMR_PROGRAM, argv.data());
    _exit(127);
}

int ExitStatus(pid_t child) {
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace

OmrRun RunOmrOnTerminal(const std::vector<std::string>& arguments, const std::string& typed) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) ExecOmr(arguments);
    OmrRun run;
    if (child < 0) return run;
    // The terminal keeps what is typed until omr reads it.
    if (write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
        kill(child, SIGKILL);
    }
    // Everything shown, until omr closes the terminal; a minute at most.
    for (pollfd ready{terminal, POLLIN, 0}; poll(&ready, 1, 60000) > 0;) {
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    kill(child, SIGKILL);  // no effect when it has exited; ends one that hangs
    run.status = ExitStatus(child);
    close(terminal);
    return run;
}

OmrProcess::OmrProcess(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& settings, const std::string& input) {
    char pattern[] = "/tmp/omr-run-XXXXXX";
    folder = mkdtemp(pattern);
    const std::string in = folder + "/stdin", out = folder + "/stdout", err = folder + "/stderr";
    std::ofstream(in, std::ios::binary) << input;
    const pid_t child = fork();
    if (child == 0) {
        const auto redirect = [](const std::string& path, int flags, int fd) {
            const int opened = open(path.c_str(), flags, 0644);
            if (opened < 0 || dup2(opened, fd) < 0) _exit(127);
            close(opened);
        };
        redirect(in, O_RDONLY, STDIN_FILENO);
        redirect(out, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        redirect(err, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        for (const std::string& setting : settings) {
            const std::size_t equals = setting.find('=');
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
        ExecOmr(arguments);
    }
    pid = child;
}

OmrProcess::~OmrProcess() {
    if (pid > 0) Wait();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

OmrRun OmrProcess::Wait() {
    OmrRun run;
    if (pid <= 0) return run;
    run.status = ExitStatus(pid);
    pid = -1;
    run.out = ReadWholeFile(folder + "/stdout");
    run.err = ReadWholeFile(folder + "/stderr");
    return run;
}

OmrRun RunOmr(const std::vector<std::string>& arguments, const std::string& input) {
    return OmrProcess(arguments, {}, input).Wait();
}
