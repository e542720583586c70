// omr scan, batches and export as a user runs them; and the scan surviving SIGKILL, with the
// reader in a process of its own (kesvar-emulator --pty, reached through the tty driver) so
// that it outlives omr as a real reader does. The reader's own report of the cards it fed is
// what the journal is compared with.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include "journal/batch_lock.h"
#include "journal/journal.h"

#include "omr_process.h"
#include "reader_process.h"

namespace {

using namespace kesvar::station;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Barcode(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "2027%08d", i);
    return text;
}

// Sheets with unique Code 128 barcodes of 12 digits, as the demo format reads them.
std::string Deck(int cards, const std::string& extra = "") {
    std::string deck = extra;
    for (int i = 1; i <= cards; ++i)
        deck += "card: 1ABCD" + std::to_string(i) + "\nbarcode: code128 " + Barcode(i) + "\n";
    return deck;
}

std::vector<std::string> ScanArguments(const std::string& journal, const std::string& batch) {
    return {"scan",     "--journal",     journal,     "--batch", batch,
            "--format", OMR_DEMO_FORMAT, "--station", "st1"};
}

std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST(OmrScan, ScansListsAndExportsABatch) {
    const TempFolder folder;
    const std::string journal = folder.File("station.journal");
    const std::string deck =
        folder.Write("deck.txt", Deck(3, "fault: refuse command=R nth=2 code=03\n"));
    const OmrRun scan = RunOmr(With(ScanArguments(journal, "morning"), {"--deck", deck}));
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(scan.out.find("batch morning of station st1: the hopper is empty"), std::string::npos)
        << scan.out;
    EXPECT_NE(scan.out.find("the batch: 3 stored"), std::string::npos) << scan.out;
    EXPECT_EQ(scan.out.find("successFlag"), std::string::npos);

    const OmrRun batches = RunOmr({"batches", "--journal", journal});
    ASSERT_EQ(batches.status, 0) << batches.err;
    EXPECT_NE(batches.out.find("st1\tmorning\tclosed\t3\t0\t1\t0\t"), std::string::npos)
        << batches.out;

    const OmrRun csv = RunOmr({"export", "--journal", journal, "--batch", "morning", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 5u) << csv.out;
    EXPECT_EQ(rows[0], "sheet,state,barcode,barcode_ok,record,reader_code,serial,time");
    EXPECT_EQ(rows[1].rfind("1,stored," + Barcode(1) + ",1," + Barcode(1) + "1ABCD1,00,", 0), 0u)
        << rows[1];
    EXPECT_EQ(rows[2].rfind("2,failed,,,,03,", 0), 0u) << rows[2];
    EXPECT_EQ(rows[3].rfind("3,stored," + Barcode(2), 0), 0u) << rows[3];

    const std::string file = folder.File("morning.json");
    ASSERT_EQ(
        RunOmr({"export", "--journal", journal, "--batch", "morning", "--json", "--output", file})
            .status,
        0);
    const nlohmann::json exported = nlohmann::json::parse(ReadWholeFile(file));
    EXPECT_EQ(exported["sheets"].size(), 4u);
    EXPECT_EQ(exported["barcodeReader"], "robust");  // omr's own default for scan
    std::vector<std::string> kinds;
    for (const auto& event : exported["events"]) kinds.push_back(event["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"start", "reader_error", "close"}));
    EXPECT_EQ(exported["events"][1]["payload"]["code"], "03");
}

// Each refused with a clear message, the journal left as it was.
TEST(OmrScan, RefusesBadInputAndChangesNothing) {
    const TempFolder folder;
    const std::string journal = folder.File("station.journal");
    const std::string deck = folder.Write("deck.txt", Deck(3));
    ASSERT_EQ(RunOmr(With(ScanArguments(journal, "open"), {"--deck", deck, "--cards", "1"})).status,
              0);
    ASSERT_EQ(RunOmr(With(ScanArguments(journal, "done"), {"--deck", deck})).status, 0);

    const std::string text = folder.Write("notes.txt", std::string(600, 'n'));
    const std::string newer = folder.File("newer.journal");
    std::filesystem::copy_file(journal, newer);
    sqlite3* db = nullptr;
    sqlite3_open(newer.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string changed =
        folder.Write("changed.txt", "L 040/\nF 001 020 01 05 ABCDE/\nf 1 030 005 02 12/\n");

    const struct {
        std::vector<std::string> arguments;
        std::string says;
        std::string file;  // left as it was
    } cases[] = {
        {ScanArguments(text, "b"), "is not a kesvar journal", text},
        {ScanArguments(newer, "b"), "schema version 7", newer},
        {{"scan", "--journal", journal, "--batch", "open", "--format", changed, "--station", "st1"},
         "+ F 001 020 01 05 ABCDE/",
         journal},
        {ScanArguments(journal, "done"), "is closed", journal},
        {{"batches", "--journal", folder.File("missing.journal")}, "no journal", ""},
        {{"export", "--journal", journal, "--batch", "open"}, "--csv or --json", journal},
        {{"export", "--journal", journal, "--batch", "none", "--csv"}, "no batch none", journal},
    };
    for (const auto& c : cases) {
        const std::string before = c.file.empty() ? "" : ReadWholeFile(c.file);
        const OmrRun run = RunOmr(c.arguments);
        EXPECT_EQ(run.status, 2) << c.says << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (!c.file.empty()) {
            EXPECT_EQ(ReadWholeFile(c.file), before) << c.says;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing.journal")));

    // A batch that another process is scanning.
    Result<std::unique_ptr<Journal>> opened = Journal::Open(journal, OpenMode::Existing);
    ASSERT_TRUE(opened.Ok());
    const Batch open = *opened.value->FindBatch("st1", "open").value;
    Result<std::unique_ptr<BatchLock>> held = BatchLock::Take(journal, open.id);
    ASSERT_TRUE(held.Ok());
    const OmrRun locked = RunOmr(With(ScanArguments(journal, "open"), {"--deck", deck}));
    EXPECT_EQ(locked.status, 2);
    EXPECT_NE(locked.err.find("being scanned by another process"), std::string::npos) << locked.err;
    EXPECT_EQ(opened.value->FindBatch("st1", "open").value->counts.events, open.counts.events);
}

// The numbers of a text, in order.
std::vector<int> Numbers(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream in(text);
    for (int n; in >> n;) numbers.push_back(n);
    return numbers;
}

// The waveform events of a batch's export, by sheet.
std::map<int, nlohmann::json> Waveforms(const std::string& journal, const std::string& batch) {
    const OmrRun json = RunOmr({"export", "--journal", journal, "--batch", batch, "--json"});
    const nlohmann::json exported = nlohmann::json::parse(json.out);
    std::map<int, nlohmann::json> found;
    for (const auto& event : exported["events"])
        if (event["kind"] == "barcode.waveform") found[event["sheet"].get<int>()] = event["payload"];
    return found;
}

// A sheet whose barcode is too blurred to decode keeps the samples the reader sent for it,
// read back from the library's trace: omr's own trace in a private folder removed at the end,
// or the file the user's KESVAR_TRACE names; "stderr" keeps none.
TEST(OmrScan, KeepsTheWaveformOfABarcodeNotDecoded) {
    const TempFolder folder;
    const std::string deck = folder.Write(
        "deck.txt", Deck(1) + "card: 1ABCD2\nbarcode: code128 " + Barcode(2) +
                        "\nsensor: blur=3 seed=5\n" + Deck(3).substr(Deck(2).size()));
    const OmrRun synth = RunOmr({"synth", "--type", "code128", "--text", Barcode(2), "--blur", "3",
                                 "--seed", "5"});
    ASSERT_EQ(synth.status, 0) << synth.err;
    const std::vector<int> sent = Numbers(synth.out);
    ASSERT_GT(sent.size(), 100u);

    const std::string temp = folder.File("tmp");
    std::filesystem::create_directory(temp);
    const std::string own = folder.File("own.journal");
    const OmrRun scan = RunOmr(With(ScanArguments(own, "b"), {"--deck", deck}),
                               "", {{"TMPDIR", temp}, {"KESVAR_TRACE", ""}});
    ASSERT_EQ(scan.status, 0) << scan.err;
    std::map<int, nlohmann::json> kept = Waveforms(own, "b");
    EXPECT_EQ(kept.size(), 1u);  // the decoded sheets keep none
    ASSERT_TRUE(kept.contains(2));
    EXPECT_EQ(kept[2]["samples"].get<std::vector<int>>(), sent);
    EXPECT_EQ(kept[2]["fromLine"], 30);
    EXPECT_EQ(kept[2]["toLine"], 5);
    EXPECT_TRUE(std::filesystem::is_empty(temp));  // the private trace is gone

    const std::string traceFile = folder.File("my-trace.txt");
    const std::string theirs = folder.File("theirs.journal");
    ASSERT_EQ(RunOmr(With(ScanArguments(theirs, "b"), {"--deck", deck}), "",
                     {{"KESVAR_TRACE", traceFile}})
                  .status,
              0);
    kept = Waveforms(theirs, "b");
    EXPECT_TRUE(kept.contains(2));
    EXPECT_EQ(kept[2]["samples"].get<std::vector<int>>(), sent);
    EXPECT_NE(ReadWholeFile(traceFile).find("sent \"PR/\""), std::string::npos);

    const std::string none = folder.File("none.journal");
    const OmrRun toStderr = RunOmr(With(ScanArguments(none, "b"), {"--deck", deck}), "",
                                   {{"KESVAR_TRACE", "stderr"}});
    ASSERT_EQ(toStderr.status, 0) << toStderr.err;
    EXPECT_NE(toStderr.err.find("KESVAR_TRACE=stderr: the barcode samples of failed sheets are "
                                "not kept"),
              std::string::npos)
        << toStderr.err;
    EXPECT_TRUE(Waveforms(none, "b").empty());
}

// The reader in its own process, reached by omr --device through the tty driver.
class ScanKillTest : public ::testing::Test {
protected:
    void StartReader(int cards, int feedMs) {
        deckPath = folder.Write("deck.txt", Deck(cards));
        reader = std::make_unique<kesvar::testing::ReaderProcess>(
            std::vector<std::string>{"KESVAR_EMU_DECK=" + deckPath,
                                     "KESVAR_EMU_CARD_FEED_MS=" + std::to_string(feedMs)},
            folder.File("report.txt"));
    }

    Environment OmrEnvironment(const std::string& killAt = "") const {
        Environment environment = {{"LD_LIBRARY_PATH", KESVAR_TTY_DRIVER_DIR},
                                   {"KESVAR_TTY_DEVICE", reader->Path()}};
        if (!killAt.empty()) environment.emplace_back("KESVAR_SCAN_KILL_AT", killAt);
        return environment;
    }

    std::vector<std::string> Arguments() const {
        return With(ScanArguments(journal, "b"), {"--device"});
    }

    // The cards the reader fed, by barcode, from its report.
    std::map<std::string, int> Fed() {
        std::map<std::string, int> fed;
        for (const std::string& line : reader->Stop()) {
            if (line.rfind("fed ", 0) == 0) ++fed[line.substr(line.rfind(' ') + 1)];
        }
        return fed;
    }

    // Every card fed is stored once, or was told to be in doubt; none stored twice.
    void ExpectExactlyOnce(int cards) {
        const std::map<std::string, int> fed = Fed();
        Result<std::unique_ptr<Journal>> opened = Journal::Open(journal, OpenMode::Existing);
        ASSERT_TRUE(opened.Ok()) << opened.error;
        const Batch batch = *opened.value->FindBatch("st1", "b").value;
        std::map<std::string, int> stored;
        int inDoubt = 0;
        for (const Sheet& sheet : opened.value->Sheets(batch.id).value) {
            if (sheet.state == SheetState::Stored) {
                ++stored[*sheet.barcode];
                EXPECT_EQ(sheet.barcodeOk, true) << sheet.number;
                // The tty driver's serial number of a port named by KESVAR_TTY_DEVICE is its
                // path, in the 16 bytes of a D2XX serial number.
                EXPECT_EQ(sheet.serial, reader->Path().substr(0, 15)) << sheet.number;
                EXPECT_EQ(sheet.record, *sheet.barcode + "1ABCD" +
                                            std::to_string(std::stoi(sheet.barcode->substr(4))));
            }
            inDoubt += sheet.state == SheetState::InDoubt;
            EXPECT_NE(sheet.state, SheetState::Intent) << sheet.number;
        }
        EXPECT_EQ(batch.state, BatchState::Closed);
        EXPECT_EQ(static_cast<int>(fed.size()), cards);
        int lost = 0;
        for (const auto& [barcode, times] : fed) {
            EXPECT_EQ(times, 1) << barcode << " fed twice";
            if (!stored.count(barcode)) ++lost;
        }
        for (const auto& [barcode, times] : stored) {
            EXPECT_EQ(times, 1) << barcode << " stored twice";
            EXPECT_TRUE(fed.count(barcode)) << barcode << " stored, never fed";
        }
        EXPECT_EQ(lost, inDoubt) << "a sheet lost without a word";
    }

    TempFolder folder;
    std::string journal = folder.File("station.journal");
    std::string deckPath;
    std::unique_ptr<kesvar::testing::ReaderProcess> reader;
};

// omr dies with SIGKILL at each point of sheet 2's exchange: after the intent, while the reader
// feeds it, when it is fed, when its record arrived, after its commit. The next scan settles it
// from what the reader still holds.
TEST_F(ScanKillTest, SurvivesAKillAtEachStepOfASheet) {
    for (const char* step : {"intent", "feeding", "fed", "record", "committed"}) {
        SCOPED_TRACE(step);
        std::filesystem::remove(journal);
        StartReader(3, 600);
        OmrChild killed(Arguments(), OmrEnvironment(std::string(step) + ":2"));
        const OmrRun died = killed.Wait();
        ASSERT_EQ(died.signal, SIGKILL) << died.err;
        const OmrRun resumed = RunOmr(Arguments(), "", OmrEnvironment());
        EXPECT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_NE(resumed.err.find("resuming batch b"), std::string::npos) << resumed.err;
        ExpectExactlyOnce(3);
    }
}

// A batch of 300 sheets, killed at random points and resumed each time.
TEST_F(ScanKillTest, SurvivesKillsAtRandomPointsOfALongBatch) {
    constexpr int kSheets = 300;
    StartReader(kSheets, 0);
    std::mt19937 random(27);
    // After the reader is on line (about 2.7 s) and up to 2.5 s of feeding.
    std::uniform_int_distribution<int> afterMs(2700, 5200);
    int kills = 0;
    for (int run = 0; run < 40; ++run) {
        OmrChild scan(Arguments(), OmrEnvironment());
        if (kills < 8) {
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs(random)));
            scan.Signal(SIGKILL);
        }
        const OmrRun result = scan.Wait();
        if (result.signal == SIGKILL) {
            ++kills;
            continue;
        }
        ASSERT_EQ(result.status, 0) << result.err;
        if (result.out.find("the hopper is empty") != std::string::npos) break;
    }
    EXPECT_EQ(kills, 8);
    ExpectExactlyOnce(kSheets);
    // The kills came while the batch was being scanned: the runs after them resumed it (a
    // run slow to bring the reader on line may be killed before it started the batch).
    Result<std::unique_ptr<Journal>> opened = Journal::Open(journal, OpenMode::Existing);
    ASSERT_TRUE(opened.Ok());
    int resumes = 0;
    for (const Event& event : opened.value->Events({}).value)
        resumes += event.kind == event::kResume;
    EXPECT_GE(resumes, kills / 2);
}

// The reader goes away in the middle of the batch (switched off, unplugged: its process
// ends) and comes back with an empty memory. omr stops; the operator puts the last sheet of
// the output tray back on top of the hopper, and the resumed scan stores every sheet once: the
// re-fed one either as the sheet that was in doubt or as a duplicate.
TEST_F(ScanKillTest, SurvivesTheReaderGoingAwayMidBatch) {
    constexpr int kSheets = 12;
    StartReader(kSheets, 200);
    OmrChild scan(Arguments(), OmrEnvironment());
    std::this_thread::sleep_for(std::chrono::milliseconds(4200));
    std::vector<std::string> firstFed;
    for (const std::string& line : reader->Stop()) {
        if (line.rfind("fed ", 0) == 0) firstFed.push_back(line.substr(line.rfind(' ') + 1));
    }
    const OmrRun stopped = scan.Wait();
    EXPECT_EQ(stopped.status, 1) << stopped.err;
    ASSERT_GE(firstFed.size(), 2u);
    ASSERT_LT(firstFed.size(), static_cast<std::size_t>(kSheets));

    // The hopper as the operator refills it: the tray's last sheet on top, then the rest.
    std::string deck = "card: 1ABCD" + std::to_string(std::stoi(firstFed.back().substr(4))) +
                       "\nbarcode: code128 " + firstFed.back() + "\n";
    for (int i = static_cast<int>(firstFed.size()) + 1; i <= kSheets; ++i) {
        deck += "card: 1ABCD" + std::to_string(i) + "\nbarcode: code128 " + Barcode(i) + "\n";
    }
    const std::string refilled = folder.Write("refilled.txt", deck);
    reader = std::make_unique<kesvar::testing::ReaderProcess>(
        std::vector<std::string>{"KESVAR_EMU_DECK=" + refilled}, folder.File("report2.txt"));
    const OmrRun resumed = RunOmr(Arguments(), "", OmrEnvironment());
    ASSERT_EQ(resumed.status, 0) << resumed.err;

    Result<std::unique_ptr<Journal>> opened = Journal::Open(journal, OpenMode::Existing);
    ASSERT_TRUE(opened.Ok());
    const Batch batch = *opened.value->FindBatch("st1", "b").value;
    std::map<std::string, int> stored;
    int undecoded = 0;   // stored sheets whose barcode was not decoded
    std::string sheets;  // every sheet as number, state and barcode, for a failure's message
    for (const Sheet& sheet : opened.value->Sheets(batch.id).value) {
        if (sheet.state == SheetState::Stored && sheet.barcodeOk.value_or(false))
            ++stored[*sheet.barcode];
        if (sheet.state == SheetState::Stored && !sheet.barcodeOk.value_or(false)) ++undecoded;
        sheets += std::to_string(sheet.number) + " " + SheetStateName(sheet.state) + " " +
                  sheet.barcode.value_or("-") + "\n";
    }
    ASSERT_EQ(static_cast<int>(stored.size()), kSheets) << sheets << resumed.err;
    for (const auto& [barcode, times] : stored) EXPECT_EQ(times, 1) << barcode;
    // The re-fed sheet was stored once: it had been in doubt or it is a duplicate now. Or the
    // reader went away while it sent the sheet's barcode samples: the sheet is stored with its
    // barcode not decoded (for review), and its re-feed cannot be told from a new sheet.
    EXPECT_LE(undecoded, 1) << sheets;
    EXPECT_EQ(batch.counts.duplicates + batch.counts.inDoubt + batch.counts.failed + undecoded, 1)
        << sheets << stopped.err << resumed.err;
}

}  // namespace
