// The console over the site's server (a real PostgreSQL server of the test's own): every
// station's batches, read only. What a station's journal holds is shown as its own console
// shows it; decisions and scans are refused, and nothing is written anywhere.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "console_server.h"
#include "journal/journal.h"
#include "postgres_server.h"
#include "sync/journal_copy.h"
#include "sync/server_schema.h"

namespace kesvar::station {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using kesvar::testing::PostgresServer;

std::string QuizFormat() {
    std::ifstream in(fs::path(KESVAR_SOURCE_DIR) / "docs" / "scoring" / "quiz5.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two stations' journals copied to the server: desk1's quiz (sheet 2's barcode not decoded,
// with its waveform) and desk2's quiz of one sheet.
void CopyStations(const PostgresServer& postgres, PostgresConnection& site) {
    // Each station gets a journal file of its own, but both batches are called quiz, so that a
    // name alone does not tell them apart on the server.
    for (const std::string station : {"desk1", "desk2"}) {
        Result<std::unique_ptr<Journal>> opened = Journal::Open(postgres.Folder() + "/" + station + ".journal");
        ASSERT_TRUE(opened.Ok()) << opened.error;
        Journal& journal = *opened.value;
        const Result<Batch> batch = journal.StartBatch({station, "quiz", QuizFormat(), "emulated", "robust", "ana"});
        ASSERT_TRUE(batch.Ok()) << batch.error;
        const std::vector<std::string> barcodes =
            station == "desk1" ? std::vector<std::string>{"202400000017", "............"}
                               : std::vector<std::string>{"202400000031"};
        // RecordIntent numbers the sheets in this order, which makes the undecoded barcode sheet 2
        // of desk1.
        for (const std::string& barcode : barcodes) {
            const Result<int> number = journal.RecordIntent(batch.value.id, "");
            ASSERT_TRUE(number.Ok()) << number.error;
            SheetRecord sheet;
            sheet.record = barcode + "1ABCDA";
            sheet.barcode = barcode;
            sheet.barcodeOk = barcode[0] != '.';
            ASSERT_TRUE(journal.StoreSheet(batch.value.id, number.value, sheet).Ok());
            // The waveform is tied to the sheet by its number, and only the sheet without a
            // barcode gets one.
            if (barcode[0] == '.') {
                ASSERT_TRUE(journal.AppendEvent({batch.value.id, number.value, "barcode.waveform", "ana",
                                                 R"({"samples":[200,40,200],"fromLine":30,"toLine":5})"})
                                .Ok());
            }
        }
        // Closed before the copy, because the server sees what the journal holds at that moment;
        // the test later expects the state closed.
        ASSERT_TRUE(journal.SetBatchState(batch.value.id, BatchState::Closed, "ana").Ok());
        const CopyReport copied = CopyJournal(journal, site);
        ASSERT_TRUE(copied.Ok()) << copied.error;
    }
}

TEST(ConsoleSite, ShowsEveryStationsBatchesReadOnly) {
    PostgresServer postgres;
    const auto error = postgres.Start();
    ASSERT_FALSE(error.has_value()) << *error;
    PostgresConnection site(postgres.Url());
    ASSERT_TRUE(site.Ok()) << site.Error();
    // The tables have to exist before the first journal is copied into them.
    ASSERT_EQ(PrepareServerSchema(site), "");
    CopyStations(postgres, site);
    // Counted after the copying, whose own events belong to the baseline. The last query repeats
    // this count to show that no request wrote anything.
    const std::string eventsBefore = postgres.Query("SELECT count(*) FROM events").value;

    ConsoleSettings settings;
    // The server's URL goes where a station's console has the path of its journal file. Nothing
    // else in these settings says read only, yet the status must report it.
    settings.journalPath = postgres.Url();
    settings.keyPath = (fs::path(KESVAR_SOURCE_DIR) / "docs" / "scoring" / "quiz5_key.txt").string();
    ConsoleServer server(settings, {});
    ASSERT_EQ(server.Error(), "");
    ASSERT_EQ(server.Bind("127.0.0.1", 0), "");
    // The thread holds a reference to server, a local variable, so it has to be stopped and joined
    // before the test returns.
    std::thread serving([&server] { server.Run(); });
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(10, 0);

    const json status = json::parse(client.Get("/api/status")->body);
    EXPECT_EQ(status["readOnly"], true);
    EXPECT_EQ(status["canStart"], false);
    ASSERT_EQ(status["batches"].size(), 2u);
    // The batches come in a fixed order, desk1 before desk2, and the indexes here depend on it.
    const json& desk1 = status["batches"][0];
    EXPECT_EQ(desk1["station"], "desk1");
    EXPECT_EQ(desk1["state"], "closed");
    EXPECT_EQ(desk1["sheets"], 2);
    // Of desk1's two sheets one barcode was decoded; the other sheet is the one that waits for
    // review.
    EXPECT_EQ(desk1["decoded"], 1);
    EXPECT_EQ(desk1["review"], 1);
    EXPECT_EQ(status["batches"][1]["sheets"], 1);

    // Two stations have a quiz: the station is named.
    EXPECT_EQ(client.Get("/api/batches/quiz/review")->status, 404);
    const json review = json::parse(client.Get("/api/batches/quiz/review?station=desk1")->body);
    ASSERT_EQ(review["sheets"].size(), 1u);
    EXPECT_EQ(review["sheets"][0]["sheet"], 2);
    EXPECT_EQ(review["sheets"][0]["waveform"], true);
    // The samples came from the station's journal through the copy to the server and must arrive
    // unchanged.
    EXPECT_EQ(json::parse(client.Get("/api/batches/quiz/sheets/2/waveform?station=desk1")->body)["samples"],
              json::parse("[200,40,200]"));
    const httplib::Result csv = client.Get("/api/batches/quiz/export?format=csv&station=desk2");
    ASSERT_EQ(csv->status, 200);
    // This barcode exists only at desk2, so finding it shows that the station parameter chose the
    // right one of the two batches.
    EXPECT_NE(csv->body.find("202400000031"), std::string::npos) << csv->body;
    // Scoring needs the key set in keyPath above, and it works read only because it stores
    // nothing.
    EXPECT_EQ(client.Get("/api/batches/quiz/scores?station=desk2")->status, 200);

    // Two of these paths leave out the station and would be ambiguous for a read, which answers
    // 404. They get 409 all the same, so the refusal does not depend on finding the batch. The
    // body is a valid decision for sheet 2 and cannot be the reason.
    for (const char* path : {"/api/batches/quiz/decisions?station=desk1", "/api/batches/quiz/start",
                             "/api/batches/quiz/stop"}) {
        const httplib::Result refused = client.Post(path, R"({"sheet": 2, "decision": "accept"})", "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 409) << path;
        EXPECT_NE(refused->body.find("read only"), std::string::npos) << refused->body;
    }
    EXPECT_EQ(postgres.Query("SELECT count(*) FROM events").value, eventsBefore);
    // Run returns only after Stop, so joining first would wait forever.
    server.Stop();
    serving.join();
}

}  // namespace
}  // namespace kesvar::station
