// omr serve as a user starts it: the addresses and tokens it refuses before it listens, and
// a console with a token that says where it is and never what the token is.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "omr_process.h"

namespace {

const std::string kToken = "token-of-the-serve-test-5b7e91c4";

TEST(OmrServe, RefusesWhatItCannotServeSafely) {
    const TempFolder folder;
    const std::string journal = folder.File("station.journal");
    const std::string notAJournal = folder.Write("notes.txt", "not a journal\n");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        Environment environment;
        const char* says;
    };
    const Case cases[] = {
        {"another address without a token", {"--listen", "0.0.0.0:0"}, {}, "KESVAR_CONSOLE_TOKEN"},
        {"another address with a short token", {"--listen", "0.0.0.0:0"}, {{"KESVAR_CONSOLE_TOKEN", "short"}},
         "at least 16 characters"},
        {"a short token on the loopback", {}, {{"KESVAR_CONSOLE_TOKEN", "short"}}, "shorter than 16"},
        {"an address without a port", {"--listen", "127.0.0.1"}, {}, "expected HOST:PORT"},
        {"a port out of range", {"--listen", "127.0.0.1:70000"}, {}, "expected HOST:PORT"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"serve", "--journal", journal};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const OmrRun run = RunOmr(arguments, "", c.environment);
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
    }
    const OmrRun wrongFile = RunOmr({"serve", "--journal", notAJournal, "--listen", "127.0.0.1:0"});
    EXPECT_EQ(wrongFile.status, 2) << wrongFile.err;
    EXPECT_NE(wrongFile.err.find("not a kesvar journal"), std::string::npos) << wrongFile.err;
    EXPECT_EQ(ReadWholeFile(notAJournal), "not a journal\n");
}

TEST(OmrServe, TellsWhereItListensButNeverTheToken) {
    const TempFolder folder;
    OmrChild serve({"serve", "--journal", folder.File("station.journal"), "--listen", "127.0.0.1:0"},
                   {{"KESVAR_CONSOLE_TOKEN", kToken}});
    for (int tries = 0; tries < 100 && serve.ErrorSoFar().find("console is at") == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    serve.Signal(SIGTERM);
    const OmrRun run = serve.Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("omr serve: the console is at http://127.0.0.1:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("requests need the token of KESVAR_CONSOLE_TOKEN"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("omr serve: stopped"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kToken), std::string::npos);
    EXPECT_EQ(run.out.find(kToken), std::string::npos);
}

}  // namespace
