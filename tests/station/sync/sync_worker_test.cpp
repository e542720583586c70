// The continuous copy while a station scans: sheets committed one by one while the worker
// copies, the server stopped and started again in the middle, and at the end every sheet on
// the server once, as the journal holds it.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "journal/journal.h"
#include "postgres_server.h"
#include "site_rows.h"
#include "sync/sync_worker.h"

namespace {

using namespace kesvar::station;
using kesvar::testing::PostgresServer;

TEST(SyncWorker, CopiesWhileSheetsArriveAndThroughAStopOfTheServer) {
    PostgresServer server;
    std::string password;
    ASSERT_FALSE(server.Start().has_value());
    ASSERT_FALSE(server.AddPasswordRole("station_one", password).has_value());
    const std::string url =
        "postgresql://station_one:" + password + "@/kesvar?host=" + server.Folder();
    const std::string path = server.Folder() + "/station.journal";
    auto journal = Journal::Open(path);
    ASSERT_TRUE(journal.Ok()) << journal.error;
    auto batch =
        journal.value->StartBatch({"st1", "quiz", "L 010/\n", "emulated", "robust", "ana"});
    ASSERT_TRUE(batch.Ok()) << batch.error;

    std::mutex linesMutex;
    std::vector<std::string> lines;
    SyncWorker worker(path, url, [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
    });
    worker.Start();
    constexpr int kSheets = 60;
    for (int i = 1; i <= kSheets; ++i) {
        auto number = journal.value->RecordIntent(batch.value.id, "FT1");
        ASSERT_TRUE(number.Ok()) << number.error;
        ASSERT_TRUE(journal.value
                        ->StoreSheet(batch.value.id, number.value,
                                     {"1record" + std::to_string(i), std::nullopt, std::nullopt,
                                      "00", "FT1"})
                        .Ok());
        worker.Nudge();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a sheet's time
        if (i == 20) server.Stop();  // the feeds go on without the server
        if (i == 40) {
            ASSERT_FALSE(server.Start().has_value());
        }
    }
    ASSERT_TRUE(journal.value->SetBatchState(batch.value.id, BatchState::Closed, "ana").Ok());
    const SyncTotals totals = worker.Finish(std::chrono::seconds(30));
    EXPECT_TRUE(totals.caughtUp) << totals.lastError;
    EXPECT_EQ(totals.sheets, kSheets);
    EXPECT_EQ(totals.conflicts, 0);

    PostgresConnection site(server.Url());
    EXPECT_EQ(kesvar::testing::ServerSheets(site), kesvar::testing::JournalSheets(path));
    EXPECT_EQ(kesvar::testing::ServerEvents(site), kesvar::testing::JournalEvents(path));
    EXPECT_EQ(server.Query("SELECT state FROM batches").value, "closed");
    // The operator heard of the outage and of the return, and never the password.
    std::lock_guard<std::mutex> lock(linesMutex);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.front().find("not reachable"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("is back"), std::string::npos) << lines.back();
    for (const std::string& line : lines) EXPECT_EQ(line.find(password), std::string::npos) << line;
}

}  // namespace
