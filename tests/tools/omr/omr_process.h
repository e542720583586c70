// Runs omr as a child process with a given standard input, and collects what it did.
#pragma once

#include <string>
#include <vector>

struct OmrRun {
    int status = -1;  // exit status; -1 when it did not exit normally (a signal)
    std::string out;  // standard output
    std::string err;  // standard error
    std::string LastLine() const;
};

OmrRun RunOmr(const std::vector<std::string>& arguments, const std::string& input = "");

// Runs omr on a terminal of its own (a pseudo-terminal) that is given `typed` as input; out
// holds everything it showed there, standard output and error alike, the echo of the input
// among it.
OmrRun RunOmrOnTerminal(const std::vector<std::string>& arguments, const std::string& typed);

// omr started as a child process, with NAME=VALUE settings added to its environment (later
// ones win), so that several can run at once; Wait collects what it did.
class OmrProcess {
public:
    OmrProcess(const std::vector<std::string>& arguments,
               const std::vector<std::string>& settings = {}, const std::string& input = "");
    ~OmrProcess();
    OmrProcess(const OmrProcess&) = delete;
    OmrProcess& operator=(const OmrProcess&) = delete;
    OmrRun Wait();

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
