// omr sync as a user runs it against a real PostgreSQL server: what it says, its exit
// status, and a password that shows nowhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "journal/journal.h"
#include "omr_process.h"
#include "postgres_server.h"

namespace {

using namespace kesvar::station;
using kesvar::testing::PostgresServer;

// The fixture starts a PostgreSQL server for each test, adds a role with a password and writes a
// journal of one batch with three stored sheets. The order in SetUp matters: the URL needs the
// password and the server's folder, and the journal lives in that folder. The tests then run omr
// on journalPath and url and check its status: 0 for a copy, 1 when the server or a conflict
// stands in the way, 2 for arguments or settings it cannot use. Since no server is shared, a test
// may alter its tables or stop it.
class OmrSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start and AddPasswordRole return a value only on failure. A failed ASSERT here also
        // keeps the test body from running.
        ASSERT_FALSE(server.Start().has_value());
        ASSERT_FALSE(server.AddPasswordRole("station_one", password).has_value());
        // The host is a folder, not a name, so the client connects through the Unix socket in it
        // and no TCP port is needed.
        url = "postgresql://station_one:" + password + "@/kesvar?host=" + server.Folder();
        journalPath = server.Folder() + "/station.journal";
        auto journal = Journal::Open(journalPath);
        ASSERT_TRUE(journal.Ok()) << journal.error;
        auto batch =
            journal.value->StartBatch({"st1", "quiz", "L 010/\n", "emulated", "robust", "ana"});
        ASSERT_TRUE(batch.Ok());
        // Each sheet is stored under the number its intent was given, so the intent comes first.
        // The records are 1ABC0, 1ABC1 and 1ABC2.
        for (int i = 0; i < 3; ++i) {
            auto number = journal.value->RecordIntent(batch.value.id, "FT1");
            ASSERT_TRUE(journal.value
                            ->StoreSheet(batch.value.id, number.value,
                                         {"1ABC" + std::to_string(i), std::nullopt, std::nullopt,
                                          "00", "FT1"})
                            .Ok());
        }
    }

    void ExpectNoPassword(const OmrRun& run) {
        EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find(password), std::string::npos) << run.err;
    }

    PostgresServer server;
    std::string password, url, journalPath;
};

TEST_F(OmrSyncTest, CopiesOnceAndSaysSo) {
    const OmrRun first = RunOmr({"sync", "--journal", journalPath, "--to", url});
    EXPECT_EQ(first.status, 0) << first.err;
    // Only the text before " on " is compared, which leaves out the part that varies with the
    // server.
    EXPECT_EQ(first.out.substr(0, first.out.find(" on ")), "3 sheets, 1 events and 1 batches new");
    EXPECT_NE(first.out.find("postgresql://station_one:****@/kesvar"), std::string::npos)
        << first.out;
    ExpectNoPassword(first);

    // The setting instead of --to; everything is there already.
    setenv("KESVAR_SYNC_URL", url.c_str(), 1);
    // The child inherits the variable from this process. It is removed right after the run, before
    // the expectations, so that later tests do not see it.
    const OmrRun again = RunOmr({"sync", "--journal", journalPath, "--full"});
    unsetenv("KESVAR_SYNC_URL");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("0 sheets, 0 events and 0 batches new"), std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("3 sheets there already; 0 conflicts"), std::string::npos)
        << again.out;
    // Asks the server itself, so the check does not rest on omr's own count.
    EXPECT_EQ(server.Query("SELECT count(*) FROM sheets").value, "3");
}

TEST_F(OmrSyncTest, AConflictIsAFailure) {
    ASSERT_EQ(RunOmr({"sync", "--journal", journalPath, "--to", url}).status, 0);
    // Changes the server's copy behind omr's back while the journal keeps the record it had.
    ASSERT_TRUE(server.Query("UPDATE sheets SET record = 'x' WHERE number = 1").ok);
    // The first run has copied everything, so there is nothing new to send; --full is there to
    // have the copies compared.
    const OmrRun run = RunOmr({"sync", "--journal", journalPath, "--to", url, "--full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("omr: conflict: station st1, batch quiz, sheet 1 differs from the "
                           "server's copy in record"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("1 conflicts"), std::string::npos) << run.out;
}

TEST_F(OmrSyncTest, RefusesWhatItCannotUseWithAClearMessage) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // The right password with a 0 added, so the right one is still part of it and ExpectNoPassword
    // also notices an echo of the wrong one.
    const std::string wrongPassword =
        "postgresql://station_one:" + password + "0@/kesvar?host=" + server.Folder();
    // A missing or malformed URL and a file that is no journal end with 2; a login the server
    // refuses ends with 1. initdb.log stands for a file that exists but holds something else.
    const std::vector<Case> cases = {
        {{"sync", "--journal", journalPath},
         2,
         "no site server: give --to URL or set KESVAR_SYNC_URL"},
        {{"sync", "--journal", journalPath, "--to", "host=db password=" + password},
         2,
         "must be a postgresql:// URL, not host=db password=****"},
        {{"sync", "--journal", journalPath, "--to", wrongPassword},
         1,
         "password authentication failed for user \"station_one\""},
        {{"sync", "--journal", server.Folder() + "/initdb.log", "--to", url},
         2,
         "is not a kesvar journal"},
    };
    for (const Case& c : cases) {
        const OmrRun run = RunOmr(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments.back() << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        ExpectNoPassword(run);
    }

    // CREATE TABLE fails if the table exists, so this relies on the runs above having been
    // refused.
    ASSERT_TRUE(server
                    .Query("CREATE TABLE schema_version (version integer PRIMARY KEY, "
                           "applied_at timestamptz)")
                    .ok);
    ASSERT_TRUE(server.Query("INSERT INTO schema_version VALUES (7, now())").ok);
    // Uses server.Url() instead of the station's URL, because PostgreSQL by default gives other
    // roles no rights on a table that one role has just made.
    const OmrRun newer = RunOmr({"sync", "--journal", journalPath, "--to", server.Url()});
    EXPECT_EQ(newer.status, 1);
    EXPECT_NE(newer.err.find("schema version 7, newer than this omr knows (up to 1): upgrade omr"),
              std::string::npos)
        << newer.err;

    // Comes last, as nothing after it can reach the server. The failure message names the URL, so
    // the password must be masked there too.
    server.Stop();
    const OmrRun down = RunOmr({"sync", "--journal", journalPath, "--to", url});
    EXPECT_EQ(down.status, 1);
    EXPECT_NE(down.err.find("cannot reach the site's server postgresql://station_one:****@"),
              std::string::npos)
        << down.err;
    ExpectNoPassword(down);
}

TEST_F(OmrSyncTest, ScanRefusesABadSyncSettingBeforeTheReader) {
    struct Case {
        std::vector<std::string> extra;
        Environment environment;
        std::string message;
    };
    // The bad value comes once from --sync and once from KESVAR_SYNC_URL. In the third case the
    // URL is good, so only the wait "soon" can be refused.
    const std::vector<Case> cases = {
        {{"--sync", "host=db password=" + password},
         {},
         "must be a postgresql:// URL, not host=db password=****"},
        {{}, {{"KESVAR_SYNC_URL", "/var/lib/site.db"}}, "must be a postgresql:// URL"},
        {{"--sync", url},
         {{"KESVAR_SYNC_WAIT_S", "soon"}},
         "KESVAR_SYNC_WAIT_S takes a whole number of seconds, 0 to 3600"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {
            "scan",     "--journal",    server.Folder() + "/new.journal", "--batch", "b",
            "--format", OMR_DEMO_FORMAT};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        OmrChild child(arguments, c.environment);
        const OmrRun run = child.Wait();
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        ExpectNoPassword(run);
        // The cases share this path, so a journal made by one of them would also fail the check in
        // those after it.
        EXPECT_FALSE(std::filesystem::exists(server.Folder() + "/new.journal"));  // nothing made
    }
}

}  // namespace
