// omr read loses nothing: its machine-readable output is omr's alone, every record is written
// as it arrives, an output that cannot be written is refused before the first feed, and a
// stop signal ends the batch after the card in hand with the summary.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "omr_process.h"

namespace {

using nlohmann::json;

constexpr const char* kMarksFormat = "; marks only\nL 010/\nF 001 020 01 04 ABCD/\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Deck(int cards) {
    std::string deck;
    for (int i = 1; i <= cards; ++i) deck += "card: 1REC" + std::to_string(i) + "\n";
    return deck;
}

// The demo format reads a Code 128 barcode on each sheet: the library writes its successFlag
// lines for each, and none of them reaches omr's standard output.
TEST(OmrReadOutput, StandardOutputHoldsOnlyOmrsRecords) {
    const OmrRun object = RunOmr({"read", "--format", OMR_DEMO_FORMAT, "--cards", "2", "--json"});
    ASSERT_EQ(object.status, 0) << object.err;
    const nlohmann::json whole = nlohmann::json::parse(object.out);  // all of it, one object
    EXPECT_EQ(whole["cards"].size(), 2u);
    EXPECT_NE(object.err.find("successFlag: 1"), std::string::npos) << object.err;

    const OmrRun csv = RunOmr({"read", "--format", OMR_DEMO_FORMAT, "--cards", "2", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 3u) << csv.out;
    EXPECT_EQ(rows[0], "card,barcode,barcode_ok,record,code,error");
    EXPECT_EQ(rows[1], "1,202400000017,1,1ABCDABCDABCDABCDABCD,,");

    const OmrRun lines = RunOmr({"read", "--format", OMR_DEMO_FORMAT, "--cards", "2", "--jsonl"});
    ASSERT_EQ(lines.status, 0) << lines.err;
    const std::vector<std::string> objects = Lines(lines.out);
    ASSERT_EQ(objects.size(), 4u) << lines.out;
    EXPECT_TRUE(json::parse(objects[0]).contains("format"));
    EXPECT_EQ(json::parse(objects[2])["barcode"], "202400000024");
    EXPECT_EQ(json::parse(objects[3])["summary"]["cards"], 2);
}

TEST(OmrReadOutput, AnOutputThatCannotBeWrittenIsRefusedBeforeTheFirstFeed) {
    const TempFolder folder;
    const std::string format = folder.Write("marks.txt", kMarksFormat);
    for (const char* output : {"/nonexistent/dir/o.csv", "/dev/full"}) {
        for (const char* kind : {"--csv", "--json", "--jsonl"}) {
            const OmrRun run = RunOmr({"read", "--format", format, kind, "--output", output});
            EXPECT_EQ(run.status, 2) << output << " " << kind << ": " << run.err;
            EXPECT_NE(run.err.find(std::string("cannot write ") + output), std::string::npos)
                << run.err;
            // Refused before the reader was brought on line: no card was read.
            EXPECT_EQ(run.out.find("cards read"), std::string::npos) << run.out;
            EXPECT_EQ(run.err.find("successFlag"), std::string::npos) << run.err;
        }
    }
}

TEST(OmrReadOutput, TheCardsOptionSaysWhatEndedReading) {
    const TempFolder folder;
    const std::string format = folder.Write("marks.txt", kMarksFormat);
    const std::string deck = folder.Write("deck.txt", Deck(5));
    const OmrRun three = RunOmr({"read", "--format", format, "--deck", deck, "--cards", "3"});
    EXPECT_EQ(three.status, 0) << three.err;
    EXPECT_NE(three.out.find("3 cards read; stopped at --cards 3"), std::string::npos) << three.out;
    const OmrRun all = RunOmr({"read", "--format", format, "--deck", deck, "--cards", "5"});
    EXPECT_NE(all.out.find("5 cards read; the hopper is empty"), std::string::npos) << all.out;
    for (const char* bad : {"0", "-2", "two"}) {
        const OmrRun refused = RunOmr({"read", "--format", format, "--cards", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("at least 1"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.find("1797693134862315"), std::string::npos) << refused.err;
    }
}

// Waits until the file holds at least `rows` lines (a header and rows), or gives up.
bool WaitForLines(const std::string& path, std::size_t rows) {
    for (int i = 0; i < 600; ++i) {
        if (Lines(ReadWholeFile(path)).size() >= rows) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Every row of the CSV complete, numbered 1, 2, ... with its record.
void ExpectWholeRows(const std::string& csv, std::size_t atLeast) {
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.back(), '\n') << "a row written in part";
    const std::vector<std::string> rows = Lines(csv);
    ASSERT_GE(rows.size(), atLeast + 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], std::to_string(i) + ",,,1REC" + std::to_string(i) + ",,");
    }
}

TEST(OmrReadSignals, AStopSignalEndsTheBatchAfterTheCardInHand) {
    for (const int signal : {SIGINT, SIGTERM}) {
        const TempFolder folder;
        const std::string csv = folder.File("out.csv");
        OmrChild child({"read", "--format", folder.Write("marks.txt", kMarksFormat), "--deck",
                        folder.Write("deck.txt", Deck(300)), "--csv", "--output", csv});
        ASSERT_TRUE(WaitForLines(csv, 4)) << child.ErrorSoFar();
        child.Signal(signal);
        const OmrRun run = child.Wait();
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        const std::size_t rows = Lines(ReadWholeFile(csv)).size() - 1;
        ExpectWholeRows(ReadWholeFile(csv), 3);
        EXPECT_LT(rows, 300u);
        // The summary counts what the file holds.
        EXPECT_NE(run.out.find(std::to_string(rows) + " cards read; stopped by SIG"),
                  std::string::npos)
            << run.out;
    }
}

// Killed outright, omr leaves every record it had read in the file, each row whole.
TEST(OmrReadSignals, AKilledReadKeepsTheRecordsItHadRead) {
    const TempFolder folder;
    const std::string csv = folder.File("out.csv");
    OmrChild child({"read", "--format", folder.Write("marks.txt", kMarksFormat), "--deck",
                    folder.Write("deck.txt", Deck(300)), "--csv", "--output", csv});
    ASSERT_TRUE(WaitForLines(csv, 6)) << child.ErrorSoFar();
    child.Signal(SIGKILL);
    const OmrRun run = child.Wait();
    EXPECT_EQ(run.signal, SIGKILL);
    ExpectWholeRows(ReadWholeFile(csv), 5);
}

}  // namespace
