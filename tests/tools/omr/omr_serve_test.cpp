// omr serve as a user starts it: the addresses and tokens it refuses before it listens, a
// console with a token that says where it is and never what the token is, and a console
// stopped while its scan runs, which ends the scan after the sheet in hand.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <iomanip>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "omr_process.h"

namespace {

// Each test runs omr as a child process and judges it by its exit status, its two output streams
// and the files it leaves. Runs that should be refused go through RunOmr. A console that should
// listen is an OmrChild: the test polls its standard error for the address, signals it, then
// collects the result with Wait. It listens on port 0, so the system picks a free port and the
// printed address is the only place to learn it. In the scan test, HTTP requests drive the
// console, and further omr runs read its journal once it has ended.
const std::string kToken = "token-of-the-serve-test-5b7e91c4";

TEST(OmrServe, RefusesWhatItCannotServeSafely) {
    const TempFolder folder;
    const std::string journal = folder.File("station.journal");
    const std::string notAJournal = folder.Write("notes.txt", "not a journal\n");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        Environment environment;
        // A fragment to find in standard error; the rest of the message may vary.
        const char* says;
    };
    // Arguments and environment vary independently. The third case gives no --listen, so the token
    // alone is at fault: "short" has 5 characters where 16 are needed. Port 70000 lies above
    // 65535, the highest a port can be.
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
    // The loopback address without a token is acceptable here, which leaves the journal as the
    // only reason to refuse.
    const OmrRun wrongFile = RunOmr({"serve", "--journal", notAJournal, "--listen", "127.0.0.1:0"});
    EXPECT_EQ(wrongFile.status, 2) << wrongFile.err;
    EXPECT_NE(wrongFile.err.find("not a kesvar journal"), std::string::npos) << wrongFile.err;
    // The refusal must also leave the user's file byte for byte as it was.
    EXPECT_EQ(ReadWholeFile(notAJournal), "not a journal\n");
}

TEST(OmrServe, TellsWhereItListensButNeverTheToken) {
    const TempFolder folder;
    OmrChild serve({"serve", "--journal", folder.File("station.journal"), "--listen", "127.0.0.1:0"},
                   {{"KESVAR_CONSOLE_TOKEN", kToken}});
    // Waits up to 100 times 100 ms, about 10 seconds. A console that never prints its address
    // still gets the signal, and the expectations below then fail with its output.
    for (int tries = 0; tries < 100 && serve.ErrorSoFar().find("console is at") == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    serve.Signal(SIGTERM);
    const OmrRun run = serve.Wait();
    // SIGTERM is an orderly stop, so the status is 0 and the last message is still printed.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("omr serve: the console is at http://127.0.0.1:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("requests need the token of KESVAR_CONSOLE_TOKEN"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("omr serve: stopped"), std::string::npos) << run.err;
    // Both streams are searched, since a leak in either would show the token.
    EXPECT_EQ(run.err.find(kToken), std::string::npos);
    EXPECT_EQ(run.out.find(kToken), std::string::npos);
}

// The port of "omr serve: the console is at http://127.0.0.1:PORT/", waited for.
int PortOf(const OmrChild& serve) {
    const std::string mark = "http://127.0.0.1:";
    for (int tries = 0; tries < 200; ++tries) {
        // One copy per try, so that the position found and the text cut from it belong together.
        const std::string said = serve.ErrorSoFar();
        if (const std::size_t at = said.find(mark); at != std::string::npos) {
            // stoi stops at the first character that is not a digit: "43127/" gives 43127.
            return std::stoi(said.substr(at + mark.size()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // After 200 tries of 50 ms the answer is 0, which is no port a client can reach; the caller
    // asserts a port above 0.
    return 0;
}

TEST(OmrServe, StoppedWhileItScansItEndsTheScanAfterTheSheetInHand) {
    const TempFolder folder;
    std::ofstream deck(folder.File("deck.txt"));
    for (int i = 1; i <= 60; ++i) {
        // setw holds for the next value only, so it is set again for each card; card 7 gets the
        // barcode 202400000007.
        deck << "card: 1ABCDA\nbarcode: code128 2024" << std::setw(8) << std::setfill('0') << i << "\n";
    }
    // Closing flushes the deck to disk before the child opens it.
    deck.close();
    const std::string journal = folder.File("station.journal");
    OmrChild serve({"serve", "--journal", journal, "--listen", "127.0.0.1:0", "--format",
                    std::string(KESVAR_SOURCE_DIR) + "/docs/scoring/quiz5.txt", "--deck", folder.File("deck.txt"),
                    "--station", "desk1"},
                   {{"KESVAR_EMU_REAL_TIME", "on"}});
    const int port = PortOf(serve);
    ASSERT_GT(port, 0) << serve.ErrorSoFar();
    httplib::Client client("127.0.0.1", port);
    const httplib::Result started = client.Post("/api/batches/morning/start", "{}", "application/json");
    // The result is false when no answer came, so it is tested before its status or body is read.
    ASSERT_TRUE(started && started->status == 200) << (started ? started->body : "no answer");
    int sheets = 0;
    for (int tries = 0; tries < 300 && sheets < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const nlohmann::json status = nlohmann::json::parse(client.Get("/api/status")->body);
        // The list may still be empty just after the start, and element 0 may be read only once it
        // exists.
        if (!status["batches"].empty()) sheets = status["batches"][0]["sheets"];
    }
    // Two sheets prove that the scan is under way, so the signal below lands in the middle of it.
    ASSERT_GE(sheets, 2);
    serve.SignalGroup(SIGINT);  // Ctrl-C on the console's terminal
    const OmrRun run = serve.Wait();
    EXPECT_EQ(run.status, 0) << run.err;

    const OmrRun batches = RunOmr({"batches", "--journal", journal, "--json"});
    const nlohmann::json batch = nlohmann::json::parse(batches.out)[0];
    EXPECT_EQ(batch["state"], "interrupted") << batches.out;
    EXPECT_EQ(batch["inDoubt"], 0) << batches.out;
    // Fewer than the deck's 60 cards shows that the signal ended the scan, not an empty hopper.
    EXPECT_LT(batch["stored"], 60) << batches.out;
    const OmrRun exported = RunOmr({"export", "--journal", journal, "--batch", "morning", "--csv"});
    EXPECT_EQ(exported.out.find(",intent,"), std::string::npos) << exported.out;  // nothing left in flight
}

}  // namespace
