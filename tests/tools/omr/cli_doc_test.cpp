// The worked examples of docs/cli.md, run as they stand: every "$ " line of a session is run
// by the shell in a fresh folder holding docs/scoring's files, with omr on the path, and
// what it prints (standard output and standard error, as a terminal shows them) must be the
// lines that follow it in the page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "omr_process.h"

namespace {

namespace fs = std::filesystem;

struct Step {
    std::string command;
    std::string expected;
};

// The sessions over docs/scoring's files: ```text blocks whose first line is an omr scan of
// quiz5.txt.
std::vector<std::vector<Step>> Sessions(const std::string& page) {
    std::vector<std::vector<Step>> sessions;
    std::istringstream in(page);
    std::vector<Step>* session = nullptr;
    bool inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            session = nullptr;
            continue;
        }
        if (!inBlock) continue;
        if (session == nullptr && line.rfind("$ omr scan ", 0) == 0 &&
            line.find("--format quiz5.txt") != std::string::npos) {
            sessions.emplace_back();
            session = &sessions.back();
        }
        if (session == nullptr) continue;
        if (line.rfind("$ ", 0) == 0) {
            session->push_back({line.substr(2), ""});
        } else {
            session->back().expected += line + "\n";
        }
    }
    return sessions;
}

std::string RunShell(const std::string& folder, const std::string& command) {
    const std::string omrFolder = fs::path(OMR_PROGRAM).parent_path().string();
    const std::string script = "cd '" + folder + "' && PATH='" + omrFolder + "':\"$PATH\" " + command + " 2>&1";
    FILE* pipe = popen(script.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(CliDoc, TheReviewAndScoreSessionsPrintWhatThePageShows) {
    const std::string source = KESVAR_SOURCE_DIR;
    const std::vector<std::vector<Step>> sessions = Sessions(ReadWholeFile(source + "/docs/cli.md"));
    ASSERT_FALSE(sessions.empty()) << "no session block in docs/cli.md";
    for (const std::vector<Step>& session : sessions) {
        const TempFolder folder;
        for (const auto& entry : fs::directory_iterator(source + "/docs/scoring")) {
            fs::copy_file(entry.path(), folder.File(entry.path().filename().string()));
        }
        const std::string where = fs::path(folder.File("x")).parent_path().string();
        for (const Step& step : session) {
            EXPECT_EQ(RunShell(where, step.command), step.expected) << "$ " << step.command;
        }
    }
}

}  // namespace
