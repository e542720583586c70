// The console's API served for real on the loopback and asked with cpp-httplib's client:
// requests it must refuse without changing anything, decisions taken through it, the token,
// a record holding markup and any byte, paths that must not reach the file system, and a
// scan started and stopped from it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "console_server.h"
#include "journal/journal.h"
#include "scoring/text_output.h"

namespace kesvar::station {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kDocs = fs::path(KESVAR_SOURCE_DIR) / "docs" / "scoring";
constexpr const char* kToken = "token-of-this-test-8d1f0c2a";
// Sheet 2's record as a reader might garble it: markup and bytes that are not text.
const std::string kHostile = std::string("<script>alert(1)</script>\0\xff\"", 29);

// Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tests work from both sides: they write to the journal directly and ask the server over HTTP,
// or the other way round. The server gets only the journal's path, so the two share the file and
// not the object. Serve must come before Client, which needs the port.
class ConsoleHttpTest : public testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char name[] = "/tmp/console-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        journalPath = (folder / "station.journal").string();
        Result<std::unique_ptr<Journal>> opened = Journal::Open(journalPath);
        // A fatal failure in SetUp keeps the test's body from running, so the tests use journal
        // without checking it.
        ASSERT_TRUE(opened.Ok()) << opened.error;
        journal = std::move(opened.value);
    }
    void TearDown() override {
        // The order matters: Run has to return before the thread can be joined, and the server
        // must outlive the thread that calls it. The two checks cover tests that never got as far
        // as serving; a thread still joinable when destroyed would end the whole program.
        if (server) server->Stop();
        if (serving.joinable()) serving.join();
        server.reset();
        fs::remove_all(folder);
    }

    // The quiz batch: 1 clean, 2 a record of markup and odd bytes, 3 a barcode not decoded.
    void StoreQuiz() {
        // The journal is given the format's text and not its path, so the batch carries its own
        // format.
        const Result<Batch> batch =
            journal->StartBatch({"desk1", "quiz", ReadText(kDocs / "quiz5.txt"), "emulated", "robust", "ana"});
        ASSERT_TRUE(batch.Ok()) << batch.error;
        const std::pair<std::string, std::string> sheets[] = {
            {"202400000017", "1ABCDA"}, {"202400000024", kHostile}, {"............", "1ACBDA"}};
        // RecordIntent hands out the numbers, so the order of this array makes them sheets 1, 2
        // and 3, as the tests call them.
        for (const auto& [barcode, marks] : sheets) {
            const Result<int> number = journal->RecordIntent(batch.value.id, "");
            ASSERT_TRUE(number.Ok()) << number.error;
            SheetRecord sheet;
            // Twelve characters of barcode and six of marks make 18 for sheets 1 and 3; the dots
            // keep the width of a barcode that was not decoded. Sheet 2's markup makes its record
            // longer.
            sheet.record = barcode + marks;
            sheet.barcode = barcode;
            sheet.barcodeOk = barcode[0] != '.';
            ASSERT_TRUE(journal->StoreSheet(batch.value.id, number.value, sheet).Ok());
        }
    }

    // With the defaults the console takes requests without a token and has no scan to start.
    void Serve(AccessSettings access = {}, ScanCommand scan = {}) {
        ConsoleSettings settings;
        settings.journalPath = journalPath;
        settings.keyPath = (kDocs / "quiz5_key.txt").string();
        settings.scan = std::move(scan);
        server = std::make_unique<ConsoleServer>(settings, access);
        ASSERT_EQ(server->Error(), "");
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide. Binding here and not in the thread means Port() is known before the first
        // client is made.
        ASSERT_EQ(server->Bind("127.0.0.1", 0), "");
        serving = std::thread([this] { server->Run(); });
    }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", server->Port());
        // Ten seconds, so that a server that never answers fails the test instead of hanging it.
        client.set_read_timeout(10, 0);
        return client;
    }

    // Read through the test's own journal and not through the API, so it shows what was really
    // written.
    int EventCount() const {
        const Result<std::vector<Event>> events = journal->Events({});
        return static_cast<int>(events.value.size());
    }

    json Status() {
        const httplib::Result reply = Client().Get("/api/status");
        EXPECT_TRUE(reply && reply->status == 200);
        // Without a reply the result is a null value, so the caller's expectations fail rather
        // than a missing reply being read.
        return reply ? json::parse(reply->body) : json();
    }

    fs::path folder;
    std::string journalPath;
    std::unique_ptr<Journal> journal;
    std::unique_ptr<ConsoleServer> server;
    std::thread serving;
};

TEST_F(ConsoleHttpTest, RefusesBadRequestsAndChangesNothing) {
    StoreQuiz();
    Serve();
    // Taken once the quiz is stored, since storing it writes events of its own; the last line of
    // the test compares against this count.
    const int events = EventCount();
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    // The statuses separate three kinds of refusal: 400 for a body that cannot be read as a
    // decision, 422 for a well-formed decision that this batch or its format cannot take, and 413
    // for size alone. The last body holds a note of 70000 characters, past the limit of 65536
    // bytes.
    const Case cases[] = {
        {"JSON cut short", R"({"sheet": 3, "decision": "acc)", 400},
        {"not an object", "[3, \"accept\"]", 400},
        {"no sheet", R"({"decision": "accept"})", 400},
        {"a sheet as text", R"({"sheet": "3", "decision": "accept"})", 400},
        {"an unknown decision", R"({"sheet": 3, "decision": "maybe"})", 400},
        {"a correction of nothing", R"({"sheet": 3, "decision": "correct"})", 400},
        {"a sheet the batch does not have", R"({"sheet": 99, "decision": "accept"})", 422},
        {"an answer the format does not have", R"({"sheet": 1, "decision": "correct", "question": 2, "answer": "Z"})", 422},
        {"a body over 64 KiB", R"({"sheet": 3, "decision": "accept", "note": ")" + std::string(70000, 'x') + "\"}", 413},
    };
    httplib::Client client = Client();
    for (const Case& c : cases) {
        const httplib::Result reply = client.Post("/api/batches/quiz/decisions", c.body, "application/json");
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, c.status) << c.what << ": " << reply->body;
        // With exceptions off, a body that is not JSON parses to a discarded value, for which
        // contains is false: the case fails with its text instead of throwing.
        EXPECT_TRUE(json::parse(reply->body, nullptr, false).contains("error")) << c.what << ": " << reply->body;
    }
    EXPECT_EQ(client.Get("/api/status?since=yesterday")->status, 400);
    EXPECT_EQ(client.Post("/api/batches/nobatch/decisions", R"({"sheet": 1, "decision": "accept"})",
                          "application/json")->status, 404);
    EXPECT_EQ(client.Get("/api/batches/quiz/export?format=xml")->status, 400);
    EXPECT_EQ(client.Post("/api/batches/quiz/start", "{}", "application/json")->status, 409);  // no reader
    // No GET changes anything: the changing routes answer POST only.
    for (const char* path : {"/api/batches/quiz/stop", "/api/batches/quiz/start", "/api/batches/quiz/decisions"}) {
        EXPECT_EQ(client.Get(path)->status, 404) << path;
    }
    EXPECT_EQ(EventCount(), events);
}

TEST_F(ConsoleHttpTest, DecisionsGoThroughTheReviewAndIntoTheJournal) {
    StoreQuiz();
    Serve();
    httplib::Client client = Client();
    // Sheets 2 and 3 wait for review: one for its record, the other for its barcode.
    EXPECT_EQ(Status()["batches"][0]["review"], 2);
    const httplib::Result accepted = client.Post(
        "/api/batches/quiz/decisions", R"({"sheet": 3, "decision": "accept", "who": "ana", "note": "fine"})",
        "application/json");
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->status, 200) << accepted->body;
    // The same sheet is decided a second time, so an accepted sheet can still be corrected. This
    // request leaves out who, which the check on the last event relies on.
    const httplib::Result corrected = client.Post(
        "/api/batches/quiz/decisions", R"({"sheet": 3, "decision": "correct", "barcode": "202400000079"})",
        "application/json");
    ASSERT_EQ(corrected->status, 200) << corrected->body;

    const json review = json::parse(client.Get("/api/batches/quiz/review")->body);
    ASSERT_EQ(review["sheets"].size(), 1U);  // sheet 2 only
    EXPECT_EQ(review["sheets"][0]["sheet"], 2);
    const json status = Status();
    EXPECT_EQ(status["batches"][0]["review"], 1);
    const Result<std::vector<Event>> events = journal->Events({});
    // Guards the index below: with fewer than two events, size() - 2 would wrap around to a huge
    // number.
    ASSERT_GE(events.value.size(), 2U);
    // The two decisions are the newest events, so the accept is the last but one and the
    // correction the last.
    const Event& accept = events.value[events.value.size() - 2];
    EXPECT_EQ(accept.kind, "review.accept");
    EXPECT_EQ(accept.who, "ana");
    // A decision that names nobody is recorded under the console's own name.
    EXPECT_EQ(events.value.back().who, "console");
    // The cursor is the id of the newest event; a client sends it back as since to get only what
    // came later.
    EXPECT_EQ(status["cursor"], events.value.back().id);
    // Polling from the cursor hands out nothing old.
    EXPECT_TRUE(json::parse(client.Get("/api/status?since=" + std::to_string(status["cursor"].get<int>()))->body)["events"].empty());

    const httplib::Result csv = client.Get("/api/batches/quiz/export?format=csv");
    EXPECT_EQ(csv->get_header_value("Content-Disposition"), "attachment; filename=\"quiz-reviewed.csv\"");
    // The export shows the corrected barcode, although the stored record still begins with dots.
    EXPECT_NE(csv->body.find("3,stored,202400000079,"), std::string::npos) << csv->body;
}

TEST_F(ConsoleHttpTest, ARecordOfMarkupAndAnyByteLeavesAsEscapedText) {
    StoreQuiz();
    Serve();
    httplib::Client client = Client();
    const httplib::Result reply = client.Get("/api/batches/quiz/review?all=1");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(reply->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    // This parse throws on invalid JSON, which fails the test.
    const json review = json::parse(reply->body);  // valid JSON, whatever the record held
    const json& sheet = review["sheets"][1];
    EXPECT_EQ(sheet["record"], EscapeBytes(kHostile));
    const std::string record = sheet["record"];
    EXPECT_NE(record.find("\\x00"), std::string::npos) << record;
    // A lone 0xff byte is not valid UTF-8 and so has no place in JSON text; it has to leave as an
    // escape.
    EXPECT_EQ(record.find('\xff'), std::string::npos) << record;
    EXPECT_EQ(sheet["reasons"][0]["reason"], "reader_error");  // the record is not the format's length
    const std::string csv = client.Get("/api/batches/quiz/export?format=csv")->body;
    EXPECT_EQ(csv.find('\0'), std::string::npos);
    // The page puts every text as text: no markup is ever made from data.
    const std::string page = client.Get("/console.js")->body;
    // Makes sure the script really came: on an empty or wrong body each search below would find
    // nothing and pass.
    ASSERT_NE(page.find("textContent"), std::string::npos);
    // Names that turn a string into markup or code. The search covers the script's whole text, so
    // even a mention in one of its comments fails here.
    for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval("}) {
        EXPECT_EQ(page.find(sink), std::string::npos) << sink;
    }
}

// The samples omr scan kept for sheet 3, whose barcode was not decoded, as numbers only; a
// waveform event that does not hold bytes is not handed out.
TEST_F(ConsoleHttpTest, ABarcodeNotDecodedHandsOutItsWaveform) {
    StoreQuiz();
    const std::int64_t batch = journal->FindBatch("desk1", "quiz").value->id;
    // The good waveform belongs to sheet 3, while the bad ones below go to sheet 1, so they cannot
    // displace it.
    ASSERT_TRUE(journal->AppendEvent({batch, 3, "barcode.waveform", "ana",
                                      R"({"samples":[200,0,255,40],"fromLine":30,"toLine":5})"})
                    .Ok());
    Serve();
    httplib::Client client = Client();
    // Each payload breaks one rule: a sample above 255, a sample that is text, a negative one, an
    // empty list, text that is not JSON, and nothing at all. They are appended while the server
    // runs, so it has to read the journal anew for each request.
    for (const char* payload : {R"({"samples":[200,256]})", R"({"samples":["<script>"]})",
                                R"({"samples":[-1]})", R"({"samples":[]})", "<script>", ""}) {
        ASSERT_TRUE(journal->AppendEvent({batch, 1, "barcode.waveform", "ana", payload}).Ok());
        EXPECT_EQ(client.Get("/api/batches/quiz/sheets/1/waveform")->status, 404) << payload;
    }
    const httplib::Result reply = client.Get("/api/batches/quiz/sheets/3/waveform");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    EXPECT_EQ(json::parse(reply->body),
              json::parse(R"({"sheet":3,"samples":[200,0,255,40],"fromLine":30,"toLine":5})"));
    const json review = json::parse(client.Get("/api/batches/quiz/review?all=1")->body);
    // With all=1 the clean sheets are listed too, so index 2 is sheet 3 and index 1 is sheet 2,
    // which has no waveform event.
    EXPECT_EQ(review["sheets"][2]["waveform"], true);
    EXPECT_EQ(review["sheets"][1]["waveform"], false);
    EXPECT_EQ(client.Get("/api/batches/quiz/sheets/2/waveform")->status, 404);
    // Sheet 0 fits the route's digits but sheet numbers begin at 1, hence 400; the x further down
    // fits no route at all, hence 404.
    EXPECT_EQ(client.Get("/api/batches/quiz/sheets/0/waveform")->status, 400);
    EXPECT_EQ(client.Get("/api/batches/other/sheets/3/waveform")->status, 404);
    EXPECT_EQ(client.Get("/api/batches/quiz/sheets/x/waveform")->status, 404);
}

TEST_F(ConsoleHttpTest, AnotherAddressNeedsTheTokenInItsHeader) {
    StoreQuiz();
    AccessSettings access;
    // The server is still bound to the loopback here: the rule follows this setting and not the
    // address a request arrives on.
    access.loopback = false;
    access.token = kToken;
    Serve(access);
    httplib::Client client = Client();
    const httplib::Result missing = client.Get("/api/status");
    EXPECT_EQ(missing->status, 401);
    EXPECT_EQ(client.Get("/api/status", {{kTokenHeader, std::string(kToken) + "0"}})->status, 401);
    EXPECT_EQ(client.Get("/api/status?token=" + std::string(kToken))->status, 401);  // a header, not the URL
    const httplib::Result allowed = client.Get("/api/status", {{kTokenHeader, kToken}});
    EXPECT_EQ(allowed->status, 200);
    EXPECT_EQ(allowed->body.find(kToken), std::string::npos);
    // Without a token the answer is 401 and not the 403 for a foreign origin, so the token is
    // asked for first.
    EXPECT_EQ(client.Post("/api/batches/quiz/decisions", {{"Origin", "http://evil.example"}},
                          R"({"sheet": 3, "decision": "accept"})", "application/json")->status, 401);
    EXPECT_EQ(client.Get("/")->status, 200);  // the page's own file holds no data
}

TEST_F(ConsoleHttpTest, NoRequestPathReachesTheFileSystem) {
    Serve();
    httplib::Client client = Client();
    const std::string index = client.Get("/")->body;
    ASSERT_NE(index.find("<!doctype html>"), std::string::npos);
    // The same target in several spellings: plain, with dot segments, percent-encoded, below a
    // real page and below the API, and then the journal by its file name.
    for (const char* path : {"/etc/passwd", "/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                             "/console.js/../../../etc/passwd", "/index.html", "/assets/console.js",
                             "/api/../../etc/passwd", "/station.journal"}) {
        const httplib::Result reply = client.Get(path);
        if (!reply) continue;  // refused outright
        // Passes for 200 or for a 4xx. A 200 turns both sides into 0 and leaves the verdict to the
        // body checks below; 404 / 100 is 4 and passes, while 500 / 100 is 5 and fails.
        EXPECT_EQ(reply->status == 200 ? 0 : reply->status / 100, reply->status == 200 ? 0 : 4) << path;
        EXPECT_EQ(reply->body.find("root:"), std::string::npos) << path;
        // These words open every SQLite file, so they would show that the journal itself was
        // handed out.
        EXPECT_EQ(reply->body.find("SQLite format"), std::string::npos) << path;
    }
}

// A deck of `count` quiz sheets, each with its own student number.
std::string WriteDeck(const fs::path& path, int count) {
    std::ofstream deck(path);
    for (int i = 1; i <= count; ++i) {
        // Sheet 1 becomes 202400000001, twelve digits like the quiz's barcodes. The width holds
        // for one output only and has to be set on each pass.
        deck << "card: 1ABCDA\nbarcode: code128 2024" << std::setw(8) << std::setfill('0') << i << "\n";
    }
    return path.string();
}

TEST_F(ConsoleHttpTest, AScanStartedFromTheConsoleStopsAfterTheSheetInHand) {
    // The emulated reader takes a card's real time, so the scan can be stopped midway.
    setenv("KESVAR_EMU_REAL_TIME", "on", 1);
    // Sixty cards leave enough of the deck to come when the stop is sent after two sheets.
    Serve({}, {OMR_PROGRAM,
               {"--format", (kDocs / "quiz5.txt").string(), "--station", "desk1", "--deck",
                WriteDeck(folder / "deck.txt", 60)}});
    httplib::Client client = Client();
    const httplib::Result started = client.Post("/api/batches/long%20one/start", "{}", "application/json");
    ASSERT_EQ(started->status, 200) << started->body;
    EXPECT_EQ(client.Post("/api/batches/other/start", "{}", "application/json")->status, 409);  // one reader
    // Stop has to name the batch being scanned; another name is a conflict and leaves the running
    // scan alone.
    EXPECT_EQ(client.Post("/api/batches/other/stop", "", "application/json")->status, 409);

    json status;
    for (int tries = 0; tries < 300; ++tries) {  // until two sheets are in, or 30 s
        status = Status();
        // The batch may not be listed yet, and indexing an empty array of a json that is not const
        // would add a null element to it.
        if (!status["batches"].empty() && status["batches"][0]["sheets"] >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(status["batches"][0]["sheets"], 2) << status.dump();
    EXPECT_EQ(status["batches"][0]["batch"], "long one");
    EXPECT_EQ(status["batches"][0]["scanning"], true);
    ASSERT_EQ(client.Post("/api/batches/long%20one/stop", "", "application/json")->status, 200);
    // The stop is answered before the scan has ended, because the sheet in hand is finished first,
    // so the test polls for up to about 30 s.
    for (int tries = 0; tries < 300 && Status()["scan"]["running"] == true; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    unsetenv("KESVAR_EMU_REAL_TIME");
    status = Status();
    EXPECT_EQ(status["scan"]["running"], false);
    EXPECT_EQ(status["scan"]["exitStatus"], 130) << status.dump();
    const json& batch = status["batches"][0];
    EXPECT_EQ(batch["state"], "interrupted");
    EXPECT_LT(batch["sheets"], 60);
    // Every sheet fed is settled: none left in flight, none in doubt.
    const Result<std::optional<Batch>> found = journal->FindBatch("desk1", "long one");
    ASSERT_TRUE(found.Ok() && found.value);
    EXPECT_EQ(found.value->counts.intents, 0);
    EXPECT_EQ(found.value->counts.inDoubt, 0);
    // All sheets of the batch are stored ones, so the stop cost none of them.
    EXPECT_EQ(batch["stored"], batch["sheets"]);
}

}  // namespace
}  // namespace kesvar::station
