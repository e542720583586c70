// Runs omr as a child process with a given standard input, and collects what it did.
#pragma once

#include <string>
#include <vector>

struct OmrRun {
    int status = -1;  // exit status; -1 when it did not exit normally (a signal)
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::string out;  // standard output
    std::string err;  // standard error
    std::string LastLine() const;
};

// Settings of the environment for omr: name and value.
using Environment = std::vector<std::pair<std::string, std::string>>;

OmrRun RunOmr(const std::vector<std::string>& arguments, const std::string& input = "",
              const Environment& environment = {});

// Runs omr on a terminal of its own (a pseudo-terminal) that is given `typed` as input; out
// holds everything it showed there, standard output and error alike, the echo of the input
// among it.
OmrRun RunOmrOnTerminal(const std::vector<std::string>& arguments, const std::string& typed);

// omr running while the test goes on: to be signalled, then waited for.
class OmrChild {
public:
    OmrChild(const std::vector<std::string>& arguments, const Environment& environment = {},
             const std::string& input = "");
    ~OmrChild();  // kills a child not waited for
    OmrChild(const OmrChild&) = delete;
    OmrChild& operator=(const OmrChild&) = delete;

    void Signal(int signal) const;
    // To omr and every process it started in its group, as Ctrl-C on its terminal.
    void SignalGroup(int signal) const;
    OmrRun Wait();
    // What it has written to standard error so far.
    std::string ErrorSoFar() const;

private:
    std::string folder;
    int pid = -1;
};

// A fresh folder for the files of one test, removed with it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string Write(const std::string& name, const std::string& content) const;

private:
    std::string path;
};

std::string ReadWholeFile(const std::string& path);
