/*
 * Starts omr by fork and exec and gathers what it printed and how it ended. Ordinary runs pass
 * through OmrChild, which gives the process plain files in a temporary folder as its three
 * standard streams; RunOmr is such a child waited for at once. RunOmrOnTerminal instead gives omr
 * a pseudo-terminal and reads from it until the output ends. Both share ExecOmr, which must run
 * only in the forked child because it never returns.
 */
#include "omr_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string OmrRun::LastLine() const {
    // Trailing line feeds go first, so "a\nb\n\n" gives "b"; empty output gives an empty string.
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
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/omr-test-XXXXXX";
    path = mkdtemp(pattern);
}

TempFolder::~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

std::string TempFolder::Write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of this statement, so the content is in the file
    // before its path is returned.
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
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers that the
    // child copied from the test process.
    _exit(127);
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
        // On Linux the read fails with EIO once the other side of the terminal is closed, so an
        // error here is the usual end of output.
        if (n <= 0) break;
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    kill(child, SIGKILL);  // no effect when it has exited; ends one that hangs
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    close(terminal);
    return run;
}

OmrRun RunOmr(const std::vector<std::string>& arguments, const std::string& input,
              const Environment& environment) {
    OmrChild child(arguments, environment, input);
    return child.Wait();
}

OmrChild::OmrChild(const std::vector<std::string>& arguments, const Environment& environment,
                   const std::string& input) {
    char pattern[] = "/tmp/omr-child-XXXXXX";
    folder = mkdtemp(pattern);
    const std::string in = folder + "/stdin";
    // Written in full before the fork, so omr reads all of it and then meets end of file.
    std::ofstream(in, std::ios::binary) << input;
    const std::string out = folder + "/stdout", err = folder + "/stderr";
    pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // a group of its own, as a shell's job: SignalGroup reaches it and its children
        const auto redirect = [](const std::string& path, int flags, int fd) {
            const int opened = open(path.c_str(), flags, 0644);
            if (opened < 0 || dup2(opened, fd) < 0) _exit(127);
            close(opened);
        };
        redirect(in, O_RDONLY, STDIN_FILENO);
        redirect(out, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        redirect(err, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        // Set after the fork, so the test's own environment stays as it was.
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        ExecOmr(arguments);
    }
}

OmrChild::~OmrChild() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

void OmrChild::Signal(int signal) const {
    // After Wait pid is -1, which kill would take as every process it may signal; hence the check.
    if (pid > 0) kill(pid, signal);
}

void OmrChild::SignalGroup(int signal) const {
    // A negative number names a process group, whose id is the child's pid after its setpgid(0,
    // 0).
    if (pid > 0) kill(-pid, signal);
}

std::string OmrChild::ErrorSoFar() const { return ReadWholeFile(folder + "/stderr"); }

OmrRun OmrChild::Wait() {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Once reaped, the number may be given to another process; -1 keeps the destructor and the
    // signal methods from using it.
    pid = -1;
    OmrRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    run.out = ReadWholeFile(folder + "/stdout");
    run.err = ReadWholeFile(folder + "/stderr");
    return run;
}
