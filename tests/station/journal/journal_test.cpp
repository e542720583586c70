// The journal as its users see it: a file that is refused unless it is a journal of a known
// schema, batches with their counts, sheets that go once from intent to a settled state with
// their bytes exact, events read in order from an id on, and changes that are all or nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal/batch_lock.h"
#include "journal/journal.h"
#include "sha256.h"

namespace {

using namespace kesvar::station;
namespace fs = std::filesystem;

// Each test has a folder of its own and one path in it, so a test can drop its Journal and open
// the same file again to see what really reached the disk.
class JournalTest : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/journal-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        path = (folder / "station.journal").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    std::unique_ptr<Journal> OpenJournal() {
        Result<std::unique_ptr<Journal>> opened = Journal::Open(path);
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value; callers
        // that need the journal check the pointer.
        EXPECT_TRUE(opened.Ok()) << opened.error;
        return std::move(opened.value);
    }

    // The format's text is fixed, because one test compares the batch's hash with the hash of this
    // very string.
    Batch Start(Journal& journal, const std::string& name, const std::string& station = "st1") {
        Result<Batch> batch =
            journal.StartBatch({station, name, "L 010/\n", "emulated", "robust", "ana"});
        EXPECT_TRUE(batch.Ok()) << batch.error;
        return batch.value;
    }

    // Reads raw bytes, so that a file compared before and after shows any change at all.
    std::string Contents(const std::string& file) const {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    fs::path folder;
    std::string path;
};

std::int64_t PragmaValue(Journal& journal, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(journal.Handle(), sql, -1, &statement, nullptr);
    std::int64_t value = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
    // A statement left open would keep the connection from closing properly.
    sqlite3_finalize(statement);
    return value;
}

TEST_F(JournalTest, ANewJournalIsDurableAndVersioned) {
    std::unique_ptr<Journal> journal = OpenJournal();
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->SchemaVersion().value, kJournalSchemaVersion);
    EXPECT_EQ(PragmaValue(*journal, "PRAGMA synchronous"), 2);  // FULL
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(journal->Handle(), "PRAGMA journal_mode", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    // Closes the file, so that the next open has to go by what is on disk.
    journal.reset();
    // Opened again, it is the same journal and nothing is migrated twice.
    journal = OpenJournal();
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->SchemaVersion().value, kJournalSchemaVersion);
}

// Each file is refused with its reason, and left as it was.
TEST_F(JournalTest, RefusesWhatIsNotAJournalOfAKnownSchema) {
    const std::string text = (folder / "notes.txt").string();
    // Longer than the 100 bytes of an SQLite header, so the file is refused for what it holds and
    // not for being too short.
    std::ofstream(text) << "not a database, but long enough to look like a header of one.....\n"
                        << std::string(200, 'x');
    const std::string other = (folder / "other.db").string();
    const std::string newer = (folder / "newer.journal").string();
    {
        sqlite3* db = nullptr;
        sqlite3_open(other.c_str(), &db);
        // A sound SQLite database, but not a journal: being readable by SQLite must not be enough.
        sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    {
        // The temporary journal closes at the end of this statement. Closing the last connection
        // moves the write-ahead log into the main file, so the copy on the next line is complete.
        ASSERT_TRUE(OpenJournal());
        fs::copy_file(path, newer);
        sqlite3* db = nullptr;
        sqlite3_open(newer.c_str(), &db);
        // The schema version is kept in SQLite's user_version, so this makes a proper journal look
        // as if a later program had written it.
        sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // The newer journal appears twice, once in each mode: it is refused either way, and the two
    // rows check two parts of the message.
    const struct {
        std::string file;
        OpenMode mode;
        std::string reason;
    } cases[] = {
        {text, OpenMode::CreateIfMissing, "is not a kesvar journal"},
        {other, OpenMode::CreateIfMissing, "is not a kesvar journal"},
        {newer, OpenMode::CreateIfMissing, "schema version 99"},
        {newer, OpenMode::Existing, "use a newer omr"},
    };
    for (const auto& c : cases) {
        const std::string before = Contents(c.file);
        Result<std::unique_ptr<Journal>> opened = Journal::Open(c.file, c.mode);
        EXPECT_FALSE(opened.Ok()) << c.file;
        EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
        // A refusal must come before any write, be it a migration or a change of journal mode.
        EXPECT_EQ(Contents(c.file), before) << c.file;
        EXPECT_FALSE(fs::exists(c.file + "-wal")) << c.file;
    }
    // A journal that is only asked for is not created.
    const std::string missing = (folder / "missing.journal").string();
    EXPECT_FALSE(Journal::Open(missing, OpenMode::Existing).Ok());
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(JournalTest, BatchesAreNamedPerStationAndCounted) {
    std::unique_ptr<Journal> journal = OpenJournal();
    const Batch first = Start(*journal, "morning");
    EXPECT_EQ(first.state, BatchState::Open);
    EXPECT_EQ(first.formatHash, Sha256Hex("L 010/\n"));
    EXPECT_FALSE(first.endedAt);
    // The name is taken even though the format and the mode differ: station and name alone
    // identify a batch.
    EXPECT_FALSE(journal->StartBatch({"st1", "morning", "", "emulated", "spec", "ana"}).Ok());
    const Batch other = Start(*journal, "morning", "st2");
    EXPECT_NE(other.id, first.id);

    // Two stored, one in doubt, one failed, one duplicate.
    for (int i = 1; i <= 5; ++i) {
        // Each pass settles its intent before the next begins, because a batch can have only one
        // pending at a time.
        Result<int> number = journal->RecordIntent(first.id, "FT01");
        ASSERT_TRUE(number.Ok()) << number.error;
        if (i <= 2) {
            ASSERT_TRUE(journal
                            ->StoreSheet(first.id, number.value,
                                         {"r" + std::to_string(i), "B" + std::to_string(i), true,
                                          "00", "FT01"})
                            .Ok());
        } else if (i == 3) {
            ASSERT_TRUE(journal->MarkInDoubt(first.id, number.value, "ana", "{}").Ok());
        } else if (i == 4) {
            ASSERT_TRUE(journal->MarkFailed(first.id, number.value, "03", "ana", "{}").Ok());
        } else {
            // A dropped duplicate leaves no sheet behind, yet it is still counted further down.
            ASSERT_TRUE(journal->DropDuplicate(first.id, number.value, 1, "ana", "{}").Ok());
        }
    }
    ASSERT_TRUE(journal->SetBatchState(first.id, BatchState::Interrupted, "ana", "stop").Ok());
    Result<std::vector<Batch>> batches = journal->ListBatches();
    ASSERT_TRUE(batches.Ok()) << batches.error;
    ASSERT_EQ(batches.value.size(), 2u);
    const Batch& listed = batches.value[0];
    EXPECT_EQ(listed.state, BatchState::Interrupted);
    // An interrupted batch has an end time just as a closed one would; opening it again below
    // clears it.
    EXPECT_TRUE(listed.endedAt);
    EXPECT_EQ(listed.counts.stored, 2);
    EXPECT_EQ(listed.counts.inDoubt, 1);
    EXPECT_EQ(listed.counts.failed, 1);
    EXPECT_EQ(listed.counts.duplicates, 1);
    // All five intents were settled, so none is left pending.
    EXPECT_EQ(listed.counts.intents, 0);
    EXPECT_EQ(batches.value[1].counts.stored, 0);

    // A resume opens it again.
    ASSERT_TRUE(journal->SetBatchState(first.id, BatchState::Open, "ana", "resume").Ok());
    const Result<std::optional<Batch>> found = journal->FindBatch("st1", "morning");
    ASSERT_TRUE(found.Ok() && found.value);
    EXPECT_EQ(found.value->state, BatchState::Open);
    EXPECT_FALSE(found.value->endedAt);
    // An unknown batch is an empty value, which callers have to tell apart from a failed query.
    EXPECT_FALSE(journal->FindBatch("st3", "morning").value);
}

TEST_F(JournalTest, ASheetIsSettledOnceWithItsBytesExact) {
    std::unique_ptr<Journal> journal = OpenJournal();
    const Batch batch = Start(*journal, "b");
    // The length is given because the string holds a NUL after 1A, where the constructor would
    // otherwise stop; counted with it, the bytes are twelve.
    const std::string bytes("1A\0B\xFF\xB5\xDA,\"x\"\n", 12);
    Result<int> first = journal->RecordIntent(batch.id, "FT01");
    ASSERT_EQ(first.value, 1);
    // One intent at a time.
    EXPECT_FALSE(journal->RecordIntent(batch.id, "FT01").Ok());
    ASSERT_TRUE(journal->PendingIntent(batch.id).value);
    ASSERT_TRUE(journal->StoreSheet(batch.id, 1, {bytes, "0042", false, "00", "FT01"}).Ok());
    EXPECT_FALSE(journal->PendingIntent(batch.id).value);
    // Settled once: neither stored again nor put in doubt afterwards.
    EXPECT_FALSE(journal->StoreSheet(batch.id, 1, {"other", "9", true, "00", ""}).Ok());
    EXPECT_FALSE(journal->MarkInDoubt(batch.id, 1, "ana", "").Ok());
    // Sheet 2 was never announced, and a sheet cannot be stored without its intent.
    EXPECT_FALSE(journal->StoreSheet(batch.id, 2, {"none", "9", true, "00", ""}).Ok());

    // A duplicate withdraws its intent: the next sheet takes the number.
    ASSERT_EQ(journal->RecordIntent(batch.id, "FT01").value, 2);
    ASSERT_TRUE(journal->DropDuplicate(batch.id, 2, 1, "ana", R"({"barcode":"0042"})").Ok());
    ASSERT_EQ(journal->RecordIntent(batch.id, "FT01").value, 2);
    // No barcode at all, which must come back as empty and not as an empty text or false.
    ASSERT_TRUE(
        journal->StoreSheet(batch.id, 2, {"2B", std::nullopt, std::nullopt, "00", ""}).Ok());

    // Read back from the file, so the checks below see what was saved and not what was still in
    // memory.
    journal.reset();
    journal = OpenJournal();
    Result<std::vector<Sheet>> sheets = journal->Sheets(batch.id);
    ASSERT_TRUE(sheets.Ok()) << sheets.error;
    ASSERT_EQ(sheets.value.size(), 2u);
    EXPECT_EQ(sheets.value[0].record, bytes);
    EXPECT_EQ(sheets.value[0].barcode, "0042");
    EXPECT_EQ(sheets.value[0].barcodeOk, false);
    EXPECT_EQ(sheets.value[0].serial, "FT01");
    EXPECT_EQ(sheets.value[0].state, SheetState::Stored);
    EXPECT_TRUE(sheets.value[0].doneAt);
    EXPECT_FALSE(sheets.value[1].barcode);
    EXPECT_FALSE(sheets.value[1].barcodeOk);
    // Found although the sheet was stored with barcodeOk false: the search goes by the barcode's
    // text alone.
    EXPECT_EQ(journal->FindStoredBarcode(batch.id, "0042").value->number, 1);
    EXPECT_FALSE(journal->FindStoredBarcode(batch.id, "0043").value);
}

TEST_F(JournalTest, EventsAreReadInOrderFromAnId) {
    std::unique_ptr<Journal> journal = OpenJournal();
    const Batch a = Start(*journal, "a");
    const Batch b = Start(*journal, "b");
    // Kinds of other components: a review decision with who, when and a JSON payload.
    Result<std::int64_t> decision =
        journal->AppendEvent({a.id, 1, "review.correct", "eva", R"({"field":"q3","to":"B"})",
                              "2026-12-24T10:00:00.000Z"});
    ASSERT_TRUE(decision.Ok()) << decision.error;
    ASSERT_TRUE(journal->AppendEvent({b.id, std::nullopt, "note", "eva", "plain text"}).Ok());
    ASSERT_TRUE(journal->AppendEvent({a.id, 2, "review.accept", "eva", "{}"}).Ok());
    // An event must have a kind; an empty one is refused and takes no place in the counts below.
    EXPECT_FALSE(journal->AppendEvent({a.id, 2, "", "eva", "{}"}).Ok());

    Result<std::vector<Event>> all = journal->Events({});
    ASSERT_TRUE(all.Ok()) << all.error;
    ASSERT_EQ(all.value.size(), 5u);  // two starts and three appended
    for (std::size_t i = 1; i < all.value.size(); ++i)
        EXPECT_LT(all.value[i - 1].id, all.value[i].id);

    // The filter is the batch, the id to start after and the largest number of events; 0 means
    // from the beginning and without a limit.
    Result<std::vector<Event>> ofA = journal->Events({a.id, 0, 0});
    ASSERT_EQ(ofA.value.size(), 3u);
    EXPECT_EQ(ofA.value[0].kind, event::kStart);
    EXPECT_EQ(ofA.value[0].who, "ana");
    EXPECT_EQ(ofA.value[1].kind, "review.correct");
    EXPECT_EQ(ofA.value[1].sheet, 1);
    EXPECT_EQ(ofA.value[1].at, "2026-12-24T10:00:00.000Z");
    EXPECT_EQ(ofA.value[1].payload, R"({"field":"q3","to":"B"})");

    // The id itself is left out. Batch a has its start, the correction and the accept, so reading
    // on from the correction gives the accept alone.
    Result<std::vector<Event>> since = journal->Events({a.id, decision.value, 0});
    ASSERT_EQ(since.value.size(), 1u);
    EXPECT_EQ(since.value[0].kind, "review.accept");
    EXPECT_EQ(journal->Events({std::nullopt, 0, 2}).value.size(), 2u);

    // An id is never reused, even after the newest event is gone.
    sqlite3_exec(journal->Handle(), "DELETE FROM events WHERE id = (SELECT max(id) FROM events)",
                 nullptr, nullptr, nullptr);
    Result<std::int64_t> next = journal->AppendEvent({a.id, std::nullopt, "note", "eva", ""});
    // Readers remember the last id they saw and ask for what follows. If the deleted event's id
    // were handed out again, a reader already at that id would miss the new event.
    EXPECT_GT(next.value, all.value.back().id);
}

TEST_F(JournalTest, ATransactionIsAllOrNothing) {
    std::unique_ptr<Journal> journal = OpenJournal();
    const Batch batch = Start(*journal, "b");
    {
        // Leaving the block without Commit undoes everything done through the journal since this
        // line, the intent included, though each of those calls succeeded.
        Journal::Transaction transaction(*journal);
        ASSERT_TRUE(transaction.Begun().Ok());
        ASSERT_TRUE(journal->AppendEvent({batch.id, 1, "review.accept", "eva", ""}).Ok());
        ASSERT_TRUE(journal->RecordIntent(batch.id, "").Ok());
    }  // rolled back
    // Only the batch's start event is left.
    EXPECT_EQ(journal->Events({batch.id, 0, 0}).value.size(), 1u);
    EXPECT_FALSE(journal->PendingIntent(batch.id).value);
    {
        // The same event again, this time committed with a failing call in between.
        Journal::Transaction transaction(*journal);
        ASSERT_TRUE(journal->AppendEvent({batch.id, 1, "review.accept", "eva", ""}).Ok());
        // A failing call inside undoes only itself.
        EXPECT_FALSE(
            journal->StoreSheet(batch.id, 7, {"x", std::nullopt, std::nullopt, "00", ""}).Ok());
        ASSERT_TRUE(transaction.Commit().Ok());
    }
    // The start and the accept: the failed StoreSheet did not take the event before it along.
    EXPECT_EQ(journal->Events({batch.id, 0, 0}).value.size(), 2u);
}

// A full disk fails the commit as a whole: the sheet stays announced, nothing half-written,
// and the journal goes on once there is room.
TEST_F(JournalTest, AFullDiskLeavesNoHalfWrittenSheet) {
    std::unique_ptr<Journal> journal = OpenJournal();
    const Batch batch = Start(*journal, "b");
    Result<int> number = journal->RecordIntent(batch.id, "");
    ASSERT_TRUE(number.Ok());
    // The file may not grow beyond its present size, which stands in for a full disk without
    // having to fill one.
    const std::int64_t pages = PragmaValue(*journal, "PRAGMA page_count");
    ASSERT_TRUE(journal->LimitPages(static_cast<int>(pages)).Ok());
    // A record of 100000 bytes cannot fit into the pages the small file already has, so it needs
    // new ones.
    const Status stored = journal->StoreSheet(batch.id, number.value,
                                              {std::string(100000, 'A'), "1", true, "00", ""});
    EXPECT_FALSE(stored.Ok());
    EXPECT_NE(stored.error.find("the disk is full"), std::string::npos) << stored.error;
    // Opening again also lifts the limit, which lasts only as long as this connection.
    journal.reset();

    journal = OpenJournal();
    Result<std::optional<Sheet>> pending = journal->PendingIntent(batch.id);
    // The intent was committed earlier and survives the failure, so the same sheet number can be
    // stored below once there is room.
    ASSERT_TRUE(pending.value);
    EXPECT_EQ(pending.value->record, "");
    EXPECT_TRUE(journal->StoreSheet(batch.id, number.value, {"1A", "1", true, "00", ""}).Ok());
}

// The lock outlives nothing: taken twice it is refused, and a holder killed with SIGKILL
// leaves it free.
TEST_F(JournalTest, ABatchIsScannedByOneProcessAtATime) {
    {
        Result<std::unique_ptr<BatchLock>> mine = BatchLock::Take(path, 1);
        ASSERT_TRUE(mine.Ok()) << mine.error;
        // Refused even within one process, so the lock also keeps two users inside the same
        // program apart.
        EXPECT_FALSE(BatchLock::Take(path, 1).Ok());
        // The lock belongs to one batch of one journal: another batch can be scanned meanwhile.
        EXPECT_TRUE(BatchLock::Take(path, 2).Ok());
    }
    EXPECT_TRUE(BatchLock::Take(path, 1).Ok());

    // The child reports through the pipe once it has tried to take the lock; without it the parent
    // could look too early and find the batch free.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Only a real process can be killed with SIGKILL, which gives it no chance to release anything
    // itself.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Result<std::unique_ptr<BatchLock>> held = BatchLock::Take(path, 3);
        const char byte = held.Ok() ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        // Keeps the child alive with the lock in hand until the parent kills it.
        pause();
        // _exit and not a return: going back into the test framework would run TearDown in the
        // child and delete the folder the parent still uses.
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_TRUE(BatchLock::Held(path, 3));
    Result<std::unique_ptr<BatchLock>> refused = BatchLock::Take(path, 3);
    EXPECT_NE(refused.error.find("another process"), std::string::npos) << refused.error;
    kill(child, SIGKILL);
    // kill only sends the signal. Waiting until the child is gone makes sure the system has closed
    // its files, so the checks below do not race with its end.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(BatchLock::Held(path, 3));
    EXPECT_TRUE(BatchLock::Take(path, 3).Ok());
    close(ready[0]);
    close(ready[1]);
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A message of 56 bytes needs 56 + 1 + 8 = 65 with its padding and length, one more than a
    // block of 64, so this digest covers the case of two blocks.
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// The queries that docs/journal.md shows for sqlite3 run as they stand on a journal.
TEST_F(JournalTest, TheDocumentedQueriesRun) {
    std::unique_ptr<Journal> journal = OpenJournal();
    const Batch batch = Start(*journal, "b");
    // The queries have to return a row, so the journal needs a stored sheet first.
    ASSERT_TRUE(journal
                    ->StoreSheet(batch.id, journal->RecordIntent(batch.id, "").value,
                                 {"1A", "7", true, "00", ""})
                    .Ok());
    const std::string page = Contents(JOURNAL_DOC);
    std::vector<std::string> queries;
    // Takes the text between the next two double quotes after each command, so a query in the
    // document must not contain a double quote itself.
    for (std::size_t at = page.find("sqlite3 -readonly"); at != std::string::npos;
         at = page.find("sqlite3 -readonly", at + 1)) {
        const std::size_t open = page.find('"', at);
        const std::size_t close = page.find('"', open + 1);
        queries.push_back(page.substr(open + 1, close - open - 1));
    }
    // Without this count, a document whose commands are no longer found would give an empty loop
    // and a passing test. A query added to the page has to be counted here.
    ASSERT_EQ(queries.size(), 2u);
    for (const std::string& query : queries) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(journal->Handle(), query.c_str(), -1, &statement, nullptr),
                  SQLITE_OK)
            << query << ": " << sqlite3_errmsg(journal->Handle());
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW) << query;
        sqlite3_finalize(statement);
    }
}

}  // namespace
