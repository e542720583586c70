// The copy of a journal to a real PostgreSQL server: every settled sheet and event once,
// byte for byte; a second copy adds nothing; a row that differs is a conflict and the
// server's copy stays; a copy cut off by the server's stop resumes where it stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal/journal.h"
#include "postgres_server.h"
#include "site_rows.h"
#include "sync/journal_copy.h"
#include "sync/server_schema.h"
#include "sync/site_reading.h"

namespace {

using namespace kesvar::station;
using kesvar::testing::JournalEvents;
using kesvar::testing::JournalSheets;
using kesvar::testing::PostgresServer;
using kesvar::testing::ServerEvents;
using kesvar::testing::ServerSheets;

// Gives each test its own server, a journal inside that server's folder and one open connection
// between them. A test writes rows through the journal, copies them, then compares what the server
// returns with what is read back from the journal file by its path. A helper that can stop early
// on a fatal assertion returns only from itself, so the test body that called it goes on.
class JournalCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server starts first because the journal is put in its folder and the connection
        // needs it to be up. A fatal failure in this method keeps the test body from running.
        const auto error = server.Start();
        ASSERT_FALSE(error.has_value()) << *error;
        path = server.Folder() + "/station.journal";
        auto opened = Journal::Open(path);
        ASSERT_TRUE(opened.Ok()) << opened.error;
        journal = std::move(opened.value);
        Connect();
    }

    // Also called after the server was restarted, since a connection does not outlive the server
    // process it was made to. The schema is then prepared a second time on the same database, so
    // preparing it must accept tables that are already there.
    void Connect() {
        site = std::make_unique<PostgresConnection>(server.Url());
        ASSERT_TRUE(site->Ok()) << site->Error();
        ASSERT_EQ(PrepareServerSchema(*site), "");
    }

    // The returned id means something only in the journal it came from, so it must be passed on
    // together with that same journal. The check is a non-fatal one because a fatal assertion
    // cannot be used in a function that returns a value.
    std::int64_t Start(Journal& into, const std::string& name,
                       const std::string& format = "L 010/\n") {
        auto batch = into.StartBatch({"st1", name, format, "emulated", "robust", "ana"});
        EXPECT_TRUE(batch.Ok()) << batch.error;
        return batch.value.id;
    }

    // Stores `count` sheets whose records hold every byte value somewhere.
    void Store(Journal& into, std::int64_t batch, int count) {
        // The sheet number picks the eight bytes: sheet 1 holds 08 to 0F, sheet 31 holds F8 to FF,
        // and sheet 32 wraps round to 00 to 07. It therefore takes 32 consecutive numbers to cover
        // all 256 values; a test that stores only two or three sheets covers just a few of them.
        for (int i = 0; i < count; ++i) {
            auto number = into.RecordIntent(batch, "FT1234");
            ASSERT_TRUE(number.Ok()) << number.error;
            std::string record = "1";
            for (int b = 0; b < 8; ++b) record += static_cast<char>((number.value * 8 + b) & 0xFF);
            const SheetRecord sheet{record, "2024" + std::to_string(number.value), true, "00",
                                    "FT1234"};
            ASSERT_TRUE(into.StoreSheet(batch, number.value, sheet).Ok());
        }
    }

    CopyReport Copy(CopyOptions options = {}) { return CopyJournal(*journal, *site, options); }

    void ExpectServerEqualsJournal() {
        EXPECT_EQ(ServerSheets(*site), JournalSheets(path));
        EXPECT_EQ(ServerEvents(*site), JournalEvents(path));
    }

    // Declared first so that it is destroyed last: the connection and the journal are closed
    // before the server stops and its folder is removed.
    PostgresServer server;
    std::string path;
    std::unique_ptr<Journal> journal;
    std::unique_ptr<PostgresConnection> site;
};

TEST_F(JournalCopyTest, CopiesEverySettledSheetAndEventOnceByteForByte) {
    const std::int64_t quiz = Start(*journal, "quiz");
    Store(*journal, quiz, 40);
    // A failed feed and a sheet in doubt are sheets of the batch too; the intent in flight
    // is not settled yet and waits.
    auto failed = journal->RecordIntent(quiz, "FT1234");
    ASSERT_TRUE(journal->MarkFailed(quiz, failed.value, "03", "ana", R"({"code": "03"})").Ok());
    auto doubt = journal->RecordIntent(quiz, "FT1234");
    ASSERT_TRUE(journal->MarkInDoubt(quiz, doubt.value, "ana", "{}").Ok());
    // Has a number but no outcome yet, so it is left out of the expected total: 40 stored, one
    // failed and one in doubt here, and three in the next batch make 45.
    ASSERT_TRUE(journal->RecordIntent(quiz, "FT1234").Ok());
    // A batch whose format holds bytes that are not UTF-8.
    Store(*journal, Start(*journal, "forms", "L 010/\n\xB5\xDA\n"), 3);

    // Seven rows per transaction is far fewer than the 45 sheets, so the copy has to commit
    // several times and carry on correctly after each commit.
    CopyReport first = Copy({.rowsPerTransaction = 7});
    ASSERT_TRUE(first.Ok()) << first.error;
    EXPECT_EQ(first.batches, 2);
    EXPECT_EQ(first.sheets, 45);
    EXPECT_GT(first.events, 0);
    EXPECT_TRUE(first.conflicts.empty());
    ExpectServerEqualsJournal();
    EXPECT_EQ(JournalSheets(path).size(), 45u);

    // Again: the server's position says there is nothing new.
    const CopyReport again = Copy();
    ASSERT_TRUE(again.Ok()) << again.error;
    // None of these counts can be negative, so a sum of zero shows that each one is zero.
    EXPECT_EQ(again.sheets + again.sheetsAgain + again.events + again.batches, 0);
    EXPECT_EQ(again.batchesUpToDate, 1);  // "forms"; "quiz" waits for its sheet in flight

    // From the start: every row compared, none written twice.
    const CopyReport full = Copy({.fromStart = true});
    ASSERT_TRUE(full.Ok()) << full.error;
    EXPECT_EQ(full.sheets, 0);
    EXPECT_EQ(full.sheetsAgain, 45);
    EXPECT_TRUE(full.conflicts.empty());
    // Counted on the server itself, so a row written twice would show even if the report had
    // missed it.
    EXPECT_EQ(server.Query("SELECT count(*) FROM sheets").value, "45");
}

TEST_F(JournalCopyTest, ABatchsStateFollowsTheJournalOnceItsSheetsAreThere) {
    const std::int64_t quiz = Start(*journal, "quiz");
    Store(*journal, quiz, 2);
    ASSERT_TRUE(Copy().Ok());
    // An open batch has no end time, and in SQL joining text to NULL gives NULL, so the missing
    // time is turned into a dash to keep the state readable.
    EXPECT_EQ(server.Query("SELECT state || coalesce(ended_at, '-') FROM batches").value, "open-");
    Store(*journal, quiz, 1);
    ASSERT_TRUE(journal->SetBatchState(quiz, BatchState::Closed, "ana").Ok());
    const CopyReport report = Copy();
    ASSERT_TRUE(report.Ok()) << report.error;
    EXPECT_EQ(report.sheets, 1);
    // The server still held the batch as open when this copy began. A changed state is carried
    // over as an update, unlike a difference in a column such as the reader or the format, which
    // counts as a conflict.
    EXPECT_TRUE(report.conflicts.empty());
    EXPECT_EQ(server.Query("SELECT state FROM batches").value, "closed");
    ExpectServerEqualsJournal();
}

TEST_F(JournalCopyTest, AWholeBatchIsPassedOverUntilItOrItsCopyChanges) {
    const std::int64_t quiz = Start(*journal, "quiz");
    Store(*journal, quiz, 2);
    ASSERT_TRUE(journal->SetBatchState(quiz, BatchState::Closed, "ana").Ok());
    // The first copy has work to do and so passes over nothing; the second finds the batch closed
    // and complete, and passes over it.
    ASSERT_EQ(Copy().batchesUpToDate, 0);
    EXPECT_EQ(Copy().batchesUpToDate, 1);

    // Taken up again with a sheet more: copied, state and all.
    ASSERT_TRUE(journal->SetBatchState(quiz, BatchState::Open, "ana").Ok());
    Store(*journal, quiz, 1);
    CopyReport report = Copy();
    ASSERT_TRUE(report.Ok()) << report.error;
    EXPECT_EQ(report.batchesUpToDate, 0);
    EXPECT_EQ(report.sheets, 1);
    EXPECT_EQ(server.Query("SELECT state FROM batches").value, "open");
    ExpectServerEqualsJournal();

    // A server row that no longer matches is compared again, and its conflict reported.
    ASSERT_TRUE(server.Query("UPDATE batches SET reader = 'other'").ok);
    // No row was added to the journal and the copy does not begin from the start, yet the
    // difference is found: a batch is passed over only while its row on the server still matches.
    report = Copy();
    EXPECT_EQ(report.batchesUpToDate, 0);
    EXPECT_EQ(report.conflicts.size(), 1u);
}

TEST_F(JournalCopyTest, ARowThatDiffersIsAConflictAndTheServersCopyStays) {
    const std::int64_t quiz = Start(*journal, "quiz");
    Store(*journal, quiz, 3);
    ASSERT_TRUE(Copy().Ok());
    // The server's record becomes the two bytes 00 and FF, where the journal has nine bytes for
    // sheet 2. Both columns change in one row, which must give one conflict naming both and not
    // two conflicts.
    ASSERT_TRUE(server
                    .Query("UPDATE sheets SET record = '\\x00ff', barcode = NULL "
                           "WHERE number = 2")
                    .ok);

    // Sheet 2 lies before the position the first copy reached and its batch row is unchanged, so
    // the sheet is compared again only because this copy begins from the start.
    const CopyReport report = Copy({.fromStart = true});
    // A conflict does not make the copy fail; callers have to look at the list of conflicts as
    // well as at the error.
    ASSERT_TRUE(report.Ok()) << report.error;
    ASSERT_EQ(report.conflicts.size(), 1u);
    EXPECT_EQ(report.conflicts[0],
              "station st1, batch quiz, sheet 2 differs from the server's copy in record, "
              "barcode: the server's copy is kept");
    EXPECT_EQ(server.Query("SELECT encode(record, 'hex') FROM sheets WHERE number = 2").value,
              "00ff");
    EXPECT_EQ(server
                  .Query("SELECT kind || ' ' || batch || ' ' || key || ' ' || columns "
                         "FROM conflicts")
                  .value,
              "sheet quiz 2 record, barcode");
    // Reported again by the next full copy, recorded once.
    EXPECT_EQ(Copy({.fromStart = true}).conflicts.size(), 1u);
    EXPECT_EQ(server.Query("SELECT count(*) FROM conflicts").value, "1");
}

TEST_F(JournalCopyTest, AnotherBatchOfTheSameNameIsAConflictAndNoneOfItsSheetsGo) {
    Store(*journal, Start(*journal, "quiz"), 2);
    ASSERT_TRUE(Copy().Ok());
    // A second journal of the same station (a reinstalled station) that reuses the name.
    auto other = Journal::Open(server.Folder() + "/other.journal");
    ASSERT_TRUE(other.Ok());
    // Five sheets against the two on the server: numbers 1 and 2 are taken there, but 3 to 5 are
    // free. If the copy went on after the batch conflict, those three would be added and the count
    // below would be 5.
    Store(*other.value, Start(*other.value, "quiz", "L 020/\n"), 5);

    const CopyReport report = CopyJournal(*other.value, *site);
    ASSERT_TRUE(report.Ok()) << report.error;
    ASSERT_FALSE(report.conflicts.empty());
    EXPECT_EQ(report.conflicts[0],
              "station st1, batch quiz differs from the server's copy in format_text, "
              "format_hash, started_at: the server's copy is kept");
    EXPECT_EQ(report.sheets, 0);
    EXPECT_EQ(server.Query("SELECT count(*) FROM sheets").value, "2");
    EXPECT_EQ(ServerSheets(*site), JournalSheets(path));
}

TEST_F(JournalCopyTest, ResumesWhereItStoppedAfterTheServerWentDown) {
    const std::int64_t quiz = Start(*journal, "quiz");
    Store(*journal, quiz, 30);
    ASSERT_TRUE(Copy({.rowsPerTransaction = 10}).Ok());
    Store(*journal, quiz, 25);

    server.Stop();
    // Uses the connection made before the stop, so the copy has to report an error and count no
    // sheet as copied.
    const CopyReport down = Copy({.rowsPerTransaction = 10});
    EXPECT_FALSE(down.Ok());
    EXPECT_EQ(down.sheets, 0);
    // A later start reuses the cluster, so the 30 sheets copied earlier and the position reached
    // are still there.
    ASSERT_FALSE(server.Start().has_value());
    Connect();

    const CopyReport resumed = Copy({.rowsPerTransaction = 10});
    ASSERT_TRUE(resumed.Ok()) << resumed.error;
    // Had the position been lost, the first 30 sheets would be compared again and counted as such;
    // only the 25 new ones are sent.
    EXPECT_EQ(resumed.sheets, 25);
    EXPECT_EQ(resumed.sheetsAgain, 0);  // from its position, not from the start
    ExpectServerEqualsJournal();
}

TEST_F(JournalCopyTest, TheSiteSeesBatchesAndSheetsAsTheJournalsHaveThem) {
    const std::int64_t quiz = Start(*journal, "quiz");
    Store(*journal, quiz, 4);
    auto failed = journal->RecordIntent(quiz, "FT1234");
    ASSERT_TRUE(journal->MarkFailed(quiz, failed.value, "03", "ana", "{}").Ok());
    ASSERT_TRUE(Copy().Ok());
    // A second station with a batch of the same name.
    auto other = Journal::Open(server.Folder() + "/other.journal");
    ASSERT_TRUE(other.Ok());
    auto second = other.value->StartBatch({"st2", "quiz", "L 010/\n", "emulated", "spec", "bo"});
    ASSERT_TRUE(second.Ok());
    Store(*other.value, second.value.id, 2);
    ASSERT_TRUE(CopyJournal(*other.value, *site).Ok());

    const auto batches = SiteBatches(*site);
    ASSERT_TRUE(batches.Ok()) << batches.error;
    ASSERT_EQ(batches.value.size(), 2u);
    // The journal holds a single batch, so its entry 0 is the one to compare with the first batch
    // of the site, which lists st1 before st2.
    const auto mine = journal->ListBatches();
    ASSERT_TRUE(mine.Ok());
    const Batch& first = batches.value[0];
    EXPECT_EQ(first.station + " " + first.name, "st1 quiz");
    EXPECT_EQ(first.formatText, mine.value[0].formatText);
    EXPECT_EQ(first.startedAt, mine.value[0].startedAt);
    EXPECT_EQ(first.counts.stored, 4);
    EXPECT_EQ(first.counts.failed, 1);
    EXPECT_EQ(first.counts.events, mine.value[0].counts.events);
    EXPECT_EQ(batches.value[1].station, "st2");
    EXPECT_EQ(batches.value[1].counts.stored, 2);

    // With no station given, a batch name is enough only if a single station has it. Here two do,
    // and the answer is an error naming both, not the sheets of either one.
    const auto ambiguous = SiteSheets(*site, "", "quiz");
    EXPECT_EQ(ambiguous.error,
              "stations st1, st2 each have a batch quiz: choose one with --station");
    const auto sheets = SiteSheets(*site, "st1", "quiz");
    ASSERT_TRUE(sheets.Ok()) << sheets.error;
    const auto expected = journal->Sheets(quiz);
    // Fatal, because the loop reads both lists by the same index. The failed sheet is among the
    // five, so its state and missing data are compared too.
    ASSERT_EQ(sheets.value.size(), expected.value.size());
    for (std::size_t i = 0; i < expected.value.size(); ++i) {
        EXPECT_EQ(sheets.value[i].number, expected.value[i].number);
        EXPECT_EQ(sheets.value[i].state, expected.value[i].state);
        EXPECT_EQ(sheets.value[i].record, expected.value[i].record);
        EXPECT_EQ(sheets.value[i].barcode, expected.value[i].barcode);
        EXPECT_EQ(sheets.value[i].barcodeOk, expected.value[i].barcodeOk);
        EXPECT_EQ(sheets.value[i].doneAt, expected.value[i].doneAt);
    }
    EXPECT_EQ(SiteSheets(*site, "st2", "none").error,
              "the site's server has no batch none of station st2");
}

// The queries docs/journal.md shows for reading the server with psql.
std::vector<std::string> DocumentedQueries() {
    std::ifstream in(std::string(KESVAR_SOURCE_DIR) + "/docs/journal.md");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    // The page must keep this phrase, with the block of queries as the first SQL block after it.
    // The opening fence with its line break is seven characters, hence the 7 added below; the
    // search for the closing fence begins past them, or it would find the opening one again.
    const std::size_t start = page.find("```sql\n", page.find("Reading it with `psql`"));
    const std::size_t end = page.find("```", start + 7);
    std::vector<std::string> queries;
    std::istringstream block(page.substr(start + 7, end - start - 7));
    // Splits at every semicolon, so a query on the page must not have one inside a string or a
    // comment. The line break left after the last semicolon is dropped as blank.
    for (std::string query; std::getline(block, query, ';');) {
        if (query.find_first_not_of(" \n") != std::string::npos) queries.push_back(query);
    }
    return queries;
}

TEST_F(JournalCopyTest, TheDocumentedQueriesRead) {
    Store(*journal, Start(*journal, "quiz"), 2);
    ASSERT_TRUE(Copy().Ok());
    const std::vector<std::string> queries = DocumentedQueries();
    // A query added to or taken from the page needs this number changed, and the checks below rely
    // on the order of the queries.
    ASSERT_EQ(queries.size(), 3u);
    const SqlRows batches = site->Run(queries[0]);
    ASSERT_TRUE(batches.Ok()) << batches.Error();
    ASSERT_EQ(batches.Count(), 1u);
    EXPECT_EQ(batches.At(0, 0) + " " + batches.At(0, 1) + " " + batches.At(0, 3), "st1 quiz 2");
    const SqlRows sheets = site->Run(queries[1]);
    ASSERT_TRUE(sheets.Ok()) << sheets.Error();
    ASSERT_EQ(sheets.Count(), 2u);
    // The second row is sheet 2, whose barcode is 2024 followed by its number.
    EXPECT_EQ(sheets.At(1, 3), "20242");
    EXPECT_TRUE(site->Run(queries[2]).Ok());
}

}  // namespace
