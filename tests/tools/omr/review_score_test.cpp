// omr review and omr score on journals written by omr scan: a deck with one sheet for each
// review reason (the sheet in doubt made by killing the scan while it held the sheet), the
// decisions kept as events with the sheets untouched, the same reviewed export from a second
// journal that replays the decisions, and the scores of the reviewed batch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "omr_process.h"

namespace {

using nlohmann::json;

const std::string kDocs = std::string(KESVAR_SOURCE_DIR) + "/docs/scoring/";

// omr scan of the worked example's deck, killed when sheet 7's record arrived (deck card 8:
// card 4 was a duplicate), then resumed with an empty hopper: sheet 7 is in doubt.
void ScanWithACrash(const TempFolder& folder, const std::string& journal) {
    const std::vector<std::string> scan = {"scan", "--journal", journal, "--batch", "quiz",
                                           "--format", kDocs + "quiz5.txt", "--station", "desk1", "--deck"};
    std::vector<std::string> first = scan;
    first.push_back(kDocs + "quiz5_deck.txt");
    setenv("KESVAR_SCAN_KILL_AT", "record:7", 1);
    const OmrRun killed = RunOmr(first);
    unsetenv("KESVAR_SCAN_KILL_AT");
    ASSERT_EQ(killed.status, -1) << killed.err;  // SIGKILL
    std::vector<std::string> resume = scan;
    resume.push_back(folder.Write("empty.txt", "# the hopper is empty\n"));
    const OmrRun resumed = RunOmr(resume);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
}

std::vector<std::string> Review(const std::string& journal, std::vector<std::string> more) {
    std::vector<std::string> arguments = {"review", "--journal", journal, "--batch", "quiz"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

const std::vector<std::string> kDecisions = {"--barcode", "2=202400000079", "--answer", "4:2=D",
                                             "--accept",  "3,5,6",          "--reject", "7",
                                             "--who",     "ana"};

TEST(OmrReview, EveryReasonFromAScannedDeckAndDecisionsThatReplay) {
    const TempFolder folder;
    const std::string journal = folder.File("station.journal");
    ScanWithACrash(folder, journal);
    const std::string exportBefore = RunOmr({"export", "--journal", journal, "--batch", "quiz", "--csv"}).out;

    const OmrRun queue = RunOmr(Review(journal, {"--require", "1-5"}));
    ASSERT_EQ(queue.status, 0) << queue.err;
    EXPECT_EQ(queue.out,
              "batch quiz (station desk1): 7 sheets, 6 waiting for review\n"
              "sheet  barcode       record      review    reasons\n"
              "    2  ............  1ACBDA      pending   barcode not decoded\n"
              "    3  202400000024  1DBCAB      pending   barcode 202400000024 seen twice: a sheet with it was fed again\n"
              "    4  202400000031  1A*CDA      pending   more than one mark: question 2\n"
              "    5  202400000048  1AB-DA      pending   required answer blank: question 3\n"
              "    6                (failed)    pending   reader error 02\n"
              "    7                (in doubt)  pending   in doubt after a crash: its record was lost\n");

    // A command with one decision that does not fit writes none of them.
    const OmrRun refused = RunOmr(Review(journal, {"--accept", "3", "--answer", "4:6=A"}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "omr: sheet 4: question 6 is not on the card (its format has 5 questions); nothing was recorded\n");
    EXPECT_EQ(RunOmr(Review(journal, {})).out, queue.out);
    EXPECT_EQ(RunOmr(Review(journal, {"--barcode", "2:1"})).status, 2);

    const OmrRun decided = RunOmr(Review(journal, kDecisions));
    ASSERT_EQ(decided.status, 0) << decided.err;
    EXPECT_EQ(decided.out, "batch quiz (station desk1): 7 sheets, 0 waiting for review\n");
    const OmrRun csv = RunOmr(Review(journal, {"--csv"}));
    EXPECT_EQ(csv.out,
              "sheet,state,barcode,barcode_ok,record,review\n"
              "1,stored,202400000017,1,1ABCDA,clear\n"
              "2,stored,202400000079,1,1ACBDA,clear\n"
              "3,stored,202400000024,1,1DBCAB,accepted\n"
              "4,stored,202400000031,1,1ADCDA,clear\n"
              "5,stored,202400000048,1,1AB-DA,accepted\n"
              "6,failed,,,,accepted\n");

    EXPECT_EQ(RunOmr({"export", "--journal", journal, "--batch", "quiz", "--csv", "--reviewed"}).out, csv.out);

    // The sheets as scanned are untouched; the decisions are events with who and when.
    EXPECT_EQ(RunOmr({"export", "--journal", journal, "--batch", "quiz", "--csv"}).out, exportBefore);
    const json events = json::parse(RunOmr({"export", "--journal", journal, "--batch", "quiz", "--json"}).out)["events"];
    int decisions = 0;
    for (const json& event : events) {
        if (event["kind"].get<std::string>().rfind("review.", 0) != 0 || event["kind"] == "review.rules") continue;
        ++decisions;
        EXPECT_EQ(event["who"], "ana");
        EXPECT_FALSE(event["at"].get<std::string>().empty());
    }
    EXPECT_EQ(decisions, 6);

    // The same deck and decisions in another journal: the same reviewed batch, byte for byte.
    const std::string other = folder.File("other.journal");
    ScanWithACrash(folder, other);
    ASSERT_EQ(RunOmr(Review(other, {"--require", "1-5"})).status, 0);
    ASSERT_EQ(RunOmr(Review(other, kDecisions)).status, 0);
    EXPECT_EQ(RunOmr(Review(other, {"--csv"})).out, csv.out);
    EXPECT_EQ(RunOmr(Review(other, {"--json"})).out, RunOmr(Review(journal, {"--json"})).out);
}

TEST(OmrScore, TheReviewedBatchScoredWithTheKey) {
    const TempFolder folder;
    const std::string journal = folder.File("station.journal");
    ScanWithACrash(folder, journal);
    const std::vector<std::string> score = {"score", "--journal", journal, "--batch", "quiz",
                                            "--key", kDocs + "quiz5_key.txt"};
    std::vector<std::string> asJson = score;
    asJson.push_back("--json");
    const OmrRun pending = RunOmr(asJson);
    ASSERT_EQ(pending.status, 0) << pending.err;
    EXPECT_EQ(pending.err, "omr: 5 sheets wait for review (omr review): they are scored as they stand\n");
    EXPECT_EQ(json::parse(pending.out)["pending"], json::parse("[2, 3, 4, 6, 7]"));

    ASSERT_EQ(RunOmr(Review(journal, kDecisions)).status, 0);
    std::vector<std::string> withPng = asJson;
    withPng.insert(withPng.end(), {"--histogram", folder.File("totals.png")});
    const OmrRun run = RunOmr(withPng);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const json results = json::parse(run.out);
    // Worked by hand with the key (wrong -0.25; 2: B or D; 3: C 2, B 1; 5 dropped):
    // 1ABCDA 1+1+2+1, 1ACBDA 1-0.25+1+1, 1DBCAB -0.25+1+2-0.25, 1ADCDA (corrected) 1+1+2+1,
    // 1AB-DA 1+1+0+1; sheet 6 has no answers, sheet 7 is rejected.
    const std::pair<int, double> totals[] = {{1, 5}, {2, 2.75}, {3, 2.5}, {4, 5}, {5, 3}};
    ASSERT_EQ(results["sheets"].size(), std::size(totals));
    for (std::size_t i = 0; i < std::size(totals); ++i) {
        EXPECT_EQ(results["sheets"][i]["sheet"], totals[i].first);
        EXPECT_DOUBLE_EQ(results["sheets"][i]["total"].get<double>(), totals[i].second);
    }
    EXPECT_DOUBLE_EQ(results["sheets"][1]["sections"]["reading"].get<double>(), 0.75);
    EXPECT_DOUBLE_EQ(results["lowest"].get<double>(), -1);
    EXPECT_DOUBLE_EQ(results["highest"].get<double>(), 5);
    EXPECT_EQ(results["items"][3]["choices"]["D"]["count"], 4);
    EXPECT_EQ(results["items"][4]["dropped"], true);
    EXPECT_EQ(results["pending"], json::array());
    EXPECT_EQ(ReadWholeFile(folder.File("totals.png")).substr(1, 3), "PNG");

    // A key that does not fit the card: its line, status 2, nothing written.
    std::vector<std::string> bad = {"score", "--journal", journal, "--batch", "quiz",
                                    "--key", folder.Write("bad.txt", "1: A\n\n7: B\n"), "--output", folder.File("out.csv"), "--csv"};
    const OmrRun refused = RunOmr(bad);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("bad.txt: line 3: question 7 is not on the card"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadWholeFile(folder.File("out.csv")), "");
    // Results that cannot be written are a failure, not a silent success.
    std::vector<std::string> full = score;
    full.insert(full.end(), {"--csv", "--output", "/dev/full"});
    const OmrRun unwritten = RunOmr(full);
    EXPECT_EQ(unwritten.status, 1);
    EXPECT_EQ(unwritten.err, "omr: cannot write /dev/full\n");
    EXPECT_EQ(RunOmr(Review(journal, {"--csv", "--output", "/nonexistent/dir/r.csv"})).status, 1);
    // A file that is not a journal, a batch it does not have.
    EXPECT_EQ(RunOmr({"score", "--journal", kDocs + "quiz5.txt", "--batch", "quiz", "--key", kDocs + "quiz5_key.txt"}).status, 2);
    const OmrRun missing = RunOmr({"review", "--journal", journal, "--batch", "nope"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("the journal has no batch 'nope'"), std::string::npos) << missing.err;
}

}  // namespace
