// A batch scanned into the journal through the library's exports on the emulated reader, in
// this process: the emulated reader keeps its state when a scan is abandoned at a step (as
// when the process dies there), so the next scan resumes against the reader as it was left.
// The emulated reader's own list of fed cards is the truth each test compares the journal to.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "kesvar.h"
#include "kesvar_emulator/card_deck.h"
#include "scan/batch_scan.h"
#include "support/reader_test.h"

namespace {

using namespace kesvar::station;
namespace fs = std::filesystem;
namespace emu = kesvar::emu;

constexpr const char* kFormat = "L 040/\nF 001 020 01 04 ABCD/\nf 1 030 005 02 12/\n";
constexpr int kBarcodeLength = 12;

std::string Barcode(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "2024%08d", i);
    return text;
}

// n cards, each with a unique Code 128 barcode and a record of its own.
std::string Deck(int n, const std::string& extra = "") {
    std::string deck = extra;
    for (int i = 1; i <= n; ++i) {
        deck += "card: 1ABCD" + std::to_string(i) + "\nbarcode: code128 " + Barcode(i) + "\n";
    }
    return deck;
}

class BatchScanTest : public kesvar::testing::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        char name[] = "/tmp/scan-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        formatPath = (folder / "format.txt").string();
        std::ofstream(formatPath) << kFormat;
        Result<std::unique_ptr<Journal>> opened = Journal::Open((folder / "j.journal").string());
        ASSERT_TRUE(opened.Ok()) << opened.error;
        journal = std::move(opened.value);
    }
    void TearDown() override {
        journal.reset();
        fs::remove_all(folder);
        ReaderTest::TearDown();
    }

    // The reader on line with the format, as omr brings it before a scan.
    void ReaderReady() {
        ASSERT_EQ(OmrInit(0), KESVAR_OK);
        ASSERT_EQ(DownLoadFormatFile(formatPath.c_str()), KESVAR_OK);
    }

    ScanSettings Settings(std::optional<int> cards = std::nullopt) const {
        ScanSettings settings;
        settings.station = "st1";
        settings.batch = "b1";
        settings.formatText = kFormat;
        settings.reader = "emulated";
        settings.serial = "EMU0001";
        settings.barcodeReader = "robust";
        settings.who = "ana";
        settings.barcodeLength = kBarcodeLength;
        settings.cards = cards;
        return settings;
    }

    ScanHooks Hooks(std::function<bool(ScanStep, int)> step = {}) {
        ScanHooks hooks;
        hooks.barcodeOf = [](const std::string& record) {
            RecordBarcode barcode;
            barcode.text = record.substr(0, kBarcodeLength);
            barcode.decoded = barcode.text->find('.') == std::string::npos;
            return barcode;
        };
        hooks.tell = [this](const std::string& line) { told.push_back(line); };
        hooks.step = std::move(step);
        return hooks;
    }

    // One scan from Prepare to the end of Run.
    ScanOutcome Scan(ScanSettings settings, ScanHooks hooks) {
        BatchScan scan(*journal, {&OmrS, &OmrG, &OmrGetError, &OmrGetErrorStr}, std::move(settings),
                       std::move(hooks));
        const Status prepared = scan.Prepare();
        EXPECT_TRUE(prepared.Ok()) << prepared.error;
        ReaderReady();
        const Status begun = scan.Begin();
        EXPECT_TRUE(begun.Ok()) << begun.error;
        return scan.Run();
    }

    std::vector<Sheet> Stored() {
        Result<std::optional<Batch>> batch = journal->FindBatch("st1", "b1");
        EXPECT_TRUE(batch.value);
        std::vector<Sheet> stored;
        for (const Sheet& sheet : journal->Sheets(batch.value->id).value) {
            if (sheet.state == SheetState::Stored) stored.push_back(sheet);
        }
        return stored;
    }

    std::vector<Event> EventsOf(const char* kind) {
        std::vector<Event> found;
        for (const Event& event : journal->Events({}).value) {
            if (event.kind == kind) found.push_back(event);
        }
        return found;
    }

    // Every card the reader fed is stored exactly once, and nothing else is.
    void ExpectEachFedCardStoredOnce(const emu::MarkReader& reader) {
        std::map<std::string, int> fed, stored;
        for (const emu::Card& card : reader.FedCards()) ++fed[card.barcode->content];
        for (const Sheet& sheet : Stored()) ++stored[*sheet.barcode];
        for (const auto& [barcode, count] : stored) {
            EXPECT_EQ(count, 1) << barcode << " stored twice";
            EXPECT_TRUE(fed.count(barcode)) << barcode << " stored, never fed";
        }
        for (const auto& [barcode, count] : fed)
            EXPECT_TRUE(stored.count(barcode)) << barcode << " lost";
    }

    fs::path folder;
    std::string formatPath;
    std::unique_ptr<Journal> journal;
    std::vector<std::string> told;
};

TEST_F(BatchScanTest, StoresEverySheetWithItsRecordAndClosesTheBatch) {
    emu::MarkReader& reader = UseDeck(Deck(5));
    const ScanOutcome outcome = Scan(Settings(), Hooks());
    EXPECT_EQ(outcome.end, ScanEnd::HopperEmpty) << outcome.why;
    EXPECT_EQ(outcome.stored, 5);
    const std::vector<Sheet> stored = Stored();
    ASSERT_EQ(stored.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(stored[i].number, i + 1);
        EXPECT_EQ(stored[i].record, Barcode(i + 1) + "1ABCD" + std::to_string(i + 1));
        EXPECT_EQ(stored[i].barcode, Barcode(i + 1));
        EXPECT_EQ(stored[i].barcodeOk, true);
        EXPECT_EQ(stored[i].serial, "EMU0001");
    }
    const Batch batch = *journal->FindBatch("st1", "b1").value;
    EXPECT_EQ(batch.state, BatchState::Closed);
    EXPECT_EQ(batch.counts.intents, 0);
    ExpectEachFedCardStoredOnce(reader);
    // A closed batch is not scanned again.
    BatchScan again(*journal, {&OmrS, &OmrG, &OmrGetError, &OmrGetErrorStr}, Settings(), Hooks());
    const Status refused = again.Prepare();
    EXPECT_NE(refused.error.find("is closed"), std::string::npos) << refused.error;
}

// The scan dies at each point of sheet 3's exchange; the resume settles the sheet in flight
// from what the reader holds: every fed sheet once, none in doubt, numbers without a gap.
TEST_F(BatchScanTest, ResumesAfterDyingAtEachStepOfASheet) {
    for (const ScanStep at :
         {ScanStep::Intent, ScanStep::Fed, ScanStep::RecordArrived, ScanStep::Committed}) {
        SCOPED_TRACE(static_cast<int>(at));
        TearDown();
        SetUp();
        emu::MarkReader& reader = UseDeck(Deck(6));
        const ScanOutcome died =
            Scan(Settings(),
                 Hooks([at](ScanStep step, int sheet) { return !(step == at && sheet == 3); }));
        ASSERT_EQ(died.end, ScanEnd::Abandoned);
        const ScanOutcome resumed = Scan(Settings(), Hooks());
        EXPECT_EQ(resumed.end, ScanEnd::HopperEmpty) << resumed.why;
        const std::vector<Sheet> stored = Stored();
        ASSERT_EQ(stored.size(), 6u);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(stored[i].number, i + 1);
        EXPECT_TRUE(EventsOf(event::kInDoubt).empty());
        EXPECT_EQ(EventsOf(event::kResume).size(), 1u);
        EXPECT_EQ(EventsOf(event::kResume)[0].payload, R"({"after":"crash"})");
        // Settled from what the reader holds: the sheet in flight's record (fetched), or the
        // sheet before it (the intent withdrawn: dead after the intent, or after the commit
        // that carries the next sheet's intent).
        ASSERT_EQ(EventsOf(event::kRecovered).size(), 1u);
        const bool fed = at == ScanStep::Fed || at == ScanStep::RecordArrived;
        EXPECT_EQ(EventsOf(event::kRecovered)[0].payload,
                  fed ? R"({"fed":true})" : R"({"fed":false})");
        ExpectEachFedCardStoredOnce(reader);
    }
}

// A reader that lost the record (switched off and on) leaves the sheet in doubt; the operator
// feeds the last sheet of the output tray again, and a wrong one shows as a duplicate.
TEST_F(BatchScanTest, ASheetTheReaderNoLongerHoldsIsInDoubtAndIsFedAgain) {
    emu::MarkReader& first = UseDeck(Deck(4));
    ASSERT_EQ(Scan(Settings(), Hooks([](ScanStep step, int sheet) {
                       return !(step == ScanStep::Fed && sheet == 2);
                   }))
                  .end,
              ScanEnd::Abandoned);
    // The reader restarts with what is left in its hopper, the fed sheets in the output tray:
    // sheet 2 (in doubt) is fed again, and so is sheet 1 by mistake.
    const std::vector<emu::Card> tray = first.FedCards();
    emu::MarkReader& restarted = UseDeck(Deck(4));
    emu::CardDeck deck = emu::ParseCardDeck(Deck(4)).deck;
    restarted.LoadDeck({{deck.cards[1], deck.cards[0], deck.cards[2], deck.cards[3]}, {}, {}});

    const ScanOutcome resumed = Scan(Settings(), Hooks());
    EXPECT_EQ(resumed.end, ScanEnd::HopperEmpty) << resumed.why;
    const std::vector<Event> doubts = EventsOf(event::kInDoubt);
    ASSERT_EQ(doubts.size(), 1u);
    EXPECT_EQ(doubts[0].sheet, 2);
    const std::vector<Event> duplicates = EventsOf(event::kDuplicate);
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(duplicates[0].sheet, 1);
    EXPECT_NE(duplicates[0].payload.find(Barcode(1)), std::string::npos);
    bool toldToRefeed = false;
    for (const std::string& line : told) {
        toldToRefeed |= line.find("sheet 2 is in doubt") != std::string::npos &&
                        line.find("output tray") != std::string::npos &&
                        line.find("without a barcode cannot be told apart") != std::string::npos;
    }
    EXPECT_TRUE(toldToRefeed);
    // Sheets 1 to 4 each stored once: 1 and 2's re-feed as sheets 1 and 3.
    std::vector<std::string> barcodes;
    for (const Sheet& sheet : Stored()) barcodes.push_back(*sheet.barcode);
    EXPECT_EQ(barcodes, (std::vector<std::string>{Barcode(1), Barcode(2), Barcode(3), Barcode(4)}));
    EXPECT_EQ(tray.size(), 2u);
}

TEST_F(BatchScanTest, FailedFeedsAreSheetsOfTheirOwnAndStopTheScanWhenTheyRepeat) {
    UseDeck(Deck(3, "fault: refuse command=R nth=2 code=03\n"));
    const ScanOutcome outcome = Scan(Settings(), Hooks());
    EXPECT_EQ(outcome.end, ScanEnd::HopperEmpty) << outcome.why;
    const Batch batch = *journal->FindBatch("st1", "b1").value;
    const std::vector<Sheet> sheets = journal->Sheets(batch.id).value;
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_EQ(sheets[1].state, SheetState::Failed);
    EXPECT_EQ(sheets[1].readerCode, "03");
    EXPECT_EQ(EventsOf(event::kReaderError).size(), 1u);
    EXPECT_EQ(Stored().size(), 3u);

    TearDown();
    SetUp();
    UseDeck(Deck(5, "fault: refuse command=R code=03\n"));
    const ScanOutcome stopped = Scan(Settings(), Hooks());
    EXPECT_EQ(stopped.end, ScanEnd::Failures);
    EXPECT_EQ(journal->FindBatch("st1", "b1").value->state, BatchState::Interrupted);
    EXPECT_EQ(journal->FindBatch("st1", "b1").value->counts.failed, 3);
}

// --cards ends the run, not the batch: the next run goes on with the next number.
TEST_F(BatchScanTest, ALimitInterruptsTheBatchAndTheNextRunGoesOn) {
    emu::MarkReader& reader = UseDeck(Deck(5));
    const ScanOutcome first = Scan(Settings(2), Hooks());
    EXPECT_EQ(first.end, ScanEnd::Limit);
    EXPECT_EQ(journal->FindBatch("st1", "b1").value->state, BatchState::Interrupted);
    const ScanOutcome second = Scan(Settings(), Hooks());
    EXPECT_EQ(second.end, ScanEnd::HopperEmpty);
    EXPECT_EQ(EventsOf(event::kResume)[0].payload, R"({"after":"stop"})");
    ASSERT_EQ(Stored().size(), 5u);
    EXPECT_EQ(Stored()[2].number, 3);
    ExpectEachFedCardStoredOnce(reader);
}

// The operator's stop ends the scan after the sheet in hand: a sheet announced already is
// withdrawn, not fed.
TEST_F(BatchScanTest, TheOperatorsStopFeedsNoFurtherSheet) {
    emu::MarkReader& reader = UseDeck(Deck(5));
    bool stop = false;
    ScanHooks hooks = Hooks([&stop](ScanStep step, int sheet) {
        if (step == ScanStep::Committed && sheet == 2) stop = true;
        return true;
    });
    hooks.stopRequested = [&stop] { return stop; };
    const ScanOutcome outcome = Scan(Settings(), hooks);
    EXPECT_EQ(outcome.end, ScanEnd::Stopped);
    EXPECT_EQ(reader.CardsFed(), 2);
    const Batch batch = *journal->FindBatch("st1", "b1").value;
    EXPECT_EQ(batch.state, BatchState::Interrupted);
    EXPECT_EQ(batch.counts.stored, 2);
    EXPECT_EQ(batch.counts.intents, 0);
    ExpectEachFedCardStoredOnce(reader);
}

TEST_F(BatchScanTest, RefusesAChangedFormatAndABatchScannedElsewhere) {
    UseDeck(Deck(3));
    ASSERT_EQ(Scan(Settings(1), Hooks()).end, ScanEnd::Limit);
    ScanSettings changed = Settings();
    changed.formatText = "L 040/\nF 001 020 01 05 ABCDE/\nf 1 030 005 02 12/\n";
    BatchScan scan(*journal, {&OmrS, &OmrG, &OmrGetError, &OmrGetErrorStr}, changed, Hooks());
    const Status refused = scan.Prepare();
    EXPECT_NE(refused.error.find("- F 001 020 01 04 ABCD/\n+ F 001 020 01 05 ABCDE/\n"),
              std::string::npos)
        << refused.error;

    const Batch batch = *journal->FindBatch("st1", "b1").value;
    Result<std::unique_ptr<BatchLock>> elsewhere = BatchLock::Take(journal->Path(), batch.id);
    ASSERT_TRUE(elsewhere.Ok());
    BatchScan second(*journal, {&OmrS, &OmrG, &OmrGetError, &OmrGetErrorStr}, Settings(), Hooks());
    EXPECT_NE(second.Prepare().error.find("another process"), std::string::npos);
    // Nothing changed by the refusals.
    EXPECT_EQ(journal->FindBatch("st1", "b1").value->counts.events, batch.counts.events);
}

// A full disk stops the scan before the next feed; the sheet in hand stays in the reader and
// is fetched from it when the batch is resumed with room again.
TEST_F(BatchScanTest, AFullJournalStopsBeforeTheNextFeed) {
    emu::MarkReader& reader = UseDeck(Deck(2));
    ASSERT_EQ(Scan(Settings(1), Hooks()).end, ScanEnd::Limit);
    // Records too long for the room left (and within the reader's 2048 bytes).
    std::string big;
    for (int i = 7; i <= 9; ++i) {
        big += "card: 1" + std::string(2000, 'X') + std::to_string(i) + "\nbarcode: code128 " +
               Barcode(i) + "\n";
    }
    reader.LoadDeck(emu::ParseCardDeck(big).deck);
    {
        BatchScan scan(*journal, {&OmrS, &OmrG, &OmrGetError, &OmrGetErrorStr}, Settings(),
                       Hooks());
        ASSERT_TRUE(scan.Prepare().Ok());
        ReaderReady();
        ASSERT_TRUE(scan.Begin().Ok());
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(journal->Handle(), "PRAGMA page_count", -1, &statement, nullptr);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const int pages = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        ASSERT_TRUE(journal->LimitPages(pages).Ok());
        const ScanOutcome full = scan.Run();
        EXPECT_EQ(full.end, ScanEnd::JournalError) << full.why;
        EXPECT_NE(full.why.find("the disk is full"), std::string::npos) << full.why;
    }
    EXPECT_LE(reader.CardsFed(), 2);  // the one before, at most the one in hand

    journal.reset();
    journal = std::move(Journal::Open((folder / "j.journal").string()).value);
    const ScanOutcome resumed = Scan(Settings(), Hooks());
    EXPECT_EQ(resumed.end, ScanEnd::HopperEmpty) << resumed.why;
    EXPECT_EQ(Stored().size(), 4u);
    ExpectEachFedCardStoredOnce(reader);
}

TEST(FormatDifference, ShowsTheLinesRemovedAndAdded) {
    EXPECT_EQ(FormatDifference("a\nb\nc\n", "a\nB\nc\nd\n"), "- b\n+ B\n+ d\n");
    EXPECT_EQ(FormatDifference("a\r\nb\n", "a\nb\n"),
              "(the same lines, other bytes: line ends or blanks)\n");
}

}  // namespace
