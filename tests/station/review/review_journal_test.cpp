// The review of a batch kept in a journal: the sheets as a scan stores them, the queue read
// from them, decisions written as events with who and when, the stored sheets untouched, and
// the export the same byte for byte when the same decisions are replayed in another journal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "journal/journal.h"
#include "review/review_journal.h"
#include "review/reviewed_export.h"

namespace kesvar::station {
namespace {

namespace fs = std::filesystem;

// One field of five questions, each answered with a letter of ABCD, and a barcode of 12
// characters. The T line is what makes a scan put the barcode text into the record, which Store
// imitates.
constexpr const char* kFormat = "L 040/\nF 001 005 01 04 ABCD/\nT/\nf 1 030 005 02 12/\n";

class ReviewJournalTest : public testing::Test {
protected:
    // mkdtemp writes the chosen name over the X's, so the name has to be a writable array and not
    // a pointer to a literal. A fatal failure here keeps the test body from running.
    void SetUp() override {
        char name[] = "/tmp/review-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    // The journals are locals of the test body, destroyed before this runs, so the folder is
    // removed with no journal object left.
    void TearDown() override { fs::remove_all(folder); }

    // EXPECT and not ASSERT, as in the other helpers that return a value: ASSERT needs a function
    // returning void.
    std::unique_ptr<Journal> Open(const std::string& file) {
        Result<std::unique_ptr<Journal>> opened = Journal::Open((folder / file).string());
        EXPECT_TRUE(opened.Ok()) << opened.error;
        return std::move(opened.value);
    }

    // Stores a sheet as a scan does with a format that has T: the barcode text after the
    // record's first byte.
    static void Store(Journal& journal, std::int64_t batch, const std::string& marks, const std::string& barcode) {
        // The intent comes first because it gives the number that the sheet is then stored under.
        const Result<int> number = journal.RecordIntent(batch, "EMU0001");
        ASSERT_TRUE(number.Ok()) << number.error;
        SheetRecord sheet;
        // "1ABCDA" with barcode 202400000017 becomes "1202400000017ABCDA", 18 bytes. Loading the
        // batch for review has to undo exactly this.
        sheet.record = marks.substr(0, 1) + barcode + marks.substr(1);
        sheet.barcode = barcode;
        // One character other than a dot makes the barcode count as read; twelve dots, or no text,
        // do not.
        sheet.barcodeOk = barcode.find_first_not_of('.') != std::string::npos;
        ASSERT_TRUE(journal.StoreSheet(batch, *&number.value, sheet).Ok());
    }

    // One sheet for each reason, as a scan leaves them: 1 clean, 2 barcode not decoded, 3 fed
    // twice (the second feed withdrawn as a duplicate), 4 two marks, 5 a blank, 6 a reader
    // error, 7 in doubt after a crash.
    static std::int64_t ScanBatch(Journal& journal) {
        const Result<Batch> batch = journal.StartBatch({"st1", "quiz", kFormat, "emulated", "robust", "ana"});
        EXPECT_TRUE(batch.Ok()) << batch.error;
        const std::int64_t id = batch.value.id;
        Store(journal, id, "1ABCDA", "202400000017");
        Store(journal, id, "1ABCDA", "............");
        Store(journal, id, "1ABCDB", "202400000024");
        // This feed gets number 4. Dropping it as a duplicate of sheet 3 frees the number, so the
        // next sheet stored is again 4, and eight intents leave seven sheets numbered 1 to 7.
        const Result<int> again = journal.RecordIntent(id, "EMU0001");
        EXPECT_TRUE(journal.DropDuplicate(id, again.value, 3, "ana",
                                          R"({"barcode": "202400000024", "intent": 4})").Ok());
        Store(journal, id, "1A*CDA", "202400000031");
        Store(journal, id, "1AB-DA", "202400000048");
        const Result<int> failed = journal.RecordIntent(id, "EMU0001");
        EXPECT_TRUE(journal.MarkFailed(id, failed.value, "14", "ana", R"({"code": "14"})").Ok());
        const Result<int> doubt = journal.RecordIntent(id, "EMU0001");
        EXPECT_TRUE(journal.MarkInDoubt(id, doubt.value, "ana", "{}").Ok());
        return id;
    }

    // No station is given, which works while one station alone has a batch named quiz. The value
    // is moved out, so the caller owns a copy that later events do not update: load again to see
    // them.
    static BatchForReview Load(Journal& journal) {
        Result<BatchForReview> batch = LoadBatchForReview(journal, "quiz", std::nullopt);
        EXPECT_TRUE(batch.Ok()) << batch.error;
        return std::move(batch.value);
    }

    // The time is left unset, since the journal supplies it when the decision is recorded.
    // Question and value matter to corrections; an accept or a reject leaves them at their
    // defaults.
    static Decision Make(int sheet, DecisionKind kind, int question = 0, std::string value = "") {
        Decision decision;
        decision.sheet = sheet;
        decision.kind = kind;
        decision.question = question;
        decision.value = std::move(value);
        decision.who = "ben";
        return decision;
    }

    // Made anew for each test, so no journal carries over from one to the next.
    fs::path folder;
};

TEST_F(ReviewJournalTest, TheQueueHoldsEachSheetThatNeedsAPersonWithItsReasons) {
    std::unique_ptr<Journal> journal = Open("station.journal");
    ScanBatch(*journal);
    BatchForReview batch = Load(*journal);
    ASSERT_EQ(batch.sheets.size(), 7u);
    EXPECT_EQ(batch.sheets[0].record, "1ABCDA");  // the barcode text split off after the first byte
    // The withdrawn feed leaves its number here, and this is what makes sheet 3 seen twice, though
    // its barcode is on one stored sheet.
    EXPECT_EQ(batch.sheets[2].fedAgain, std::vector<int>{4});
    ASSERT_TRUE(RecordRules(*journal, batch, {{1, 2, 3, 4, 5}}, "ben").Ok());
    // The card has questions 1 to 5, so a rule for 6 is refused. The rules read back below show
    // that the refusal left the earlier ones standing.
    EXPECT_NE(RecordRules(*journal, batch, {{6}}, "ben").error.find("question 6 is not on the card"),
              std::string::npos);
    // Loaded again so that the rules used are those the journal gives back, not those passed in.
    batch = Load(*journal);
    EXPECT_EQ(batch.rules.required, (std::vector<int>{1, 2, 3, 4, 5}));
    const ReviewedBatch reviewed = ApplyDecisions(batch.sheets, batch.layout, batch.rules, batch.decisions);
    const std::vector<const ReviewedSheet*> queue = reviewed.Queue();
    // In order of sheet number; sheet 1 has no reason and is absent. Sheet 5 is here because the
    // rules require question 3, which it leaves blank.
    const std::pair<int, Reason> expected[] = {{2, Reason::BarcodeNotDecoded}, {3, Reason::BarcodeSeenTwice},
                                               {4, Reason::MultipleMarks},     {5, Reason::RequiredBlank},
                                               {6, Reason::ReaderError},       {7, Reason::InDoubt}};
    ASSERT_EQ(queue.size(), std::size(expected));
    for (std::size_t i = 0; i < queue.size(); ++i) {
        EXPECT_EQ(queue[i]->sheet.number, expected[i].first);
        // Exactly one reason each: a sheet with no record, such as 6 or 7, is not also reported
        // for blank answers or an undecoded barcode.
        ASSERT_EQ(queue[i]->findings.size(), 1u) << "sheet " << expected[i].first;
        EXPECT_EQ(queue[i]->findings[0].reason, expected[i].second) << "sheet " << expected[i].first;
    }
}

TEST_F(ReviewJournalTest, DecisionsAreEventsAndReplayedGiveTheSameExport) {
    std::unique_ptr<Journal> journal = Open("station.journal");
    const std::int64_t id = ScanBatch(*journal);
    // Taken before the first decision, to compare with the sheets once the decisions are in.
    const Result<std::vector<Sheet>> before = journal->Sheets(id);
    BatchForReview batch = Load(*journal);
    // Sheet 1 needs no decision, and neither does sheet 5: this test records no rules, so its
    // blank is no reason for review.
    const Decision decisions[] = {
        Make(2, DecisionKind::CorrectBarcode, 0, "202400000062"),
        Make(3, DecisionKind::Accept),
        Make(4, DecisionKind::CorrectAnswer, 2, "B"),
        Make(6, DecisionKind::Reject),
        Make(7, DecisionKind::Accept),
    };
    for (const Decision& decision : decisions) {
        const Status recorded = RecordDecision(*journal, batch, decision);
        ASSERT_TRUE(recorded.Ok()) << recorded.error;
    }
    // A decision that does not fit the batch is refused, and nothing is written.
    EXPECT_EQ(RecordDecision(*journal, batch, Make(4, DecisionKind::CorrectAnswer, 2, "E")).error,
              "sheet 4: question 2 takes one of ABCD or - (blank), not 'E'");
    EXPECT_EQ(RecordDecision(*journal, batch, Make(9, DecisionKind::Accept)).error, "sheet 9: the batch has no sheet 9");

    batch = Load(*journal);
    // Five, not seven: the two refused decisions left no event. They come back in the order they
    // were recorded, which the indexes below rely on.
    ASSERT_EQ(batch.decisions.size(), 5u);
    EXPECT_EQ(batch.decisions[0].kind, DecisionKind::CorrectBarcode);
    EXPECT_EQ(batch.decisions[0].value, "202400000062");
    EXPECT_EQ(batch.decisions[2].question, 2);
    EXPECT_EQ(batch.decisions[2].value, "B");
    EXPECT_EQ(batch.decisions[3].kind, DecisionKind::Reject);
    for (const Decision& decision : batch.decisions) {
        EXPECT_EQ(decision.who, "ben");
        EXPECT_EQ(decision.at.size(), 24u) << decision.at;  // 2026-12-24T17:35:10.123Z
    }
    const ReviewedBatch reviewed = ApplyDecisions(batch.sheets, batch.layout, batch.rules, batch.decisions);
    EXPECT_TRUE(reviewed.Queue().empty());
    const std::string csv = ReviewedCsv(reviewed);
    // Sheet 6 was rejected and has no row. Sheets 2 and 4 are clear because a correction removed
    // their one reason, while 3 and 7 keep theirs and are accepted. In sheet 4 the B replaced the
    // star, 1A*CDA to 1ABCDA. Sheet 7 has no record or barcode, so those columns are empty.
    EXPECT_EQ(csv,
              "sheet,state,barcode,barcode_ok,record,review\n"
              "1,stored,202400000017,1,1ABCDA,clear\n"
              "2,stored,202400000062,1,1ABCDA,clear\n"
              "3,stored,202400000024,1,1ABCDB,accepted\n"
              "4,stored,202400000031,1,1ABCDA,clear\n"
              "5,stored,202400000048,1,1AB-DA,clear\n"
              "7,in_doubt,,,,accepted\n");

    // The stored sheets are as the scan left them.
    const Result<std::vector<Sheet>> after = journal->Sheets(id);
    ASSERT_EQ(after.value.size(), before.value.size());
    for (std::size_t i = 0; i < after.value.size(); ++i) {
        EXPECT_EQ(after.value[i].record, before.value[i].record);
        EXPECT_EQ(after.value[i].barcode, before.value[i].barcode);
    }

    // The same sheets and decisions in another journal, at other times: the same bytes.
    std::unique_ptr<Journal> other = Open("other.journal");
    // The same scan gives the same sheet numbers, so the decisions, which name sheets by number,
    // fit this batch as well.
    ScanBatch(*other);
    BatchForReview copy = Load(*other);
    for (const Decision& decision : decisions) ASSERT_TRUE(RecordDecision(*other, copy, decision).Ok());
    copy = Load(*other);
    const ReviewedBatch replayed = ApplyDecisions(copy.sheets, copy.layout, copy.rules, copy.decisions);
    EXPECT_EQ(ReviewedCsv(replayed), csv);
    EXPECT_EQ(ReviewedJson("quiz", replayed), ReviewedJson("quiz", reviewed));
}

TEST_F(ReviewJournalTest, ABatchIsFoundByNameAndStation) {
    std::unique_ptr<Journal> journal = Open("station.journal");
    ScanBatch(*journal);
    EXPECT_EQ(LoadBatchForReview(*journal, "none", std::nullopt).error, "the journal has no batch 'none'");
    // The same name at a second station is a separate batch, allowed, but from here on the name
    // alone no longer tells which one is meant.
    ASSERT_TRUE(journal->StartBatch({"st2", "quiz", kFormat, "emulated", "robust", "ana"}).Ok());
    EXPECT_NE(LoadBatchForReview(*journal, "quiz", std::nullopt).error.find("give --station"), std::string::npos);
    const Result<BatchForReview> second = LoadBatchForReview(*journal, "quiz", std::string("st2"));
    ASSERT_TRUE(second.Ok()) << second.error;
    // A batch without sheets loads as an empty one, not as an error.
    EXPECT_TRUE(second.value.sheets.empty());
    // A decision event that cannot be read is named, not skipped.
    ASSERT_TRUE(journal->AppendEvent({second.value.batch.id, 1, event::kReviewCorrect, "x", "{\"bar\": 1}"}).Ok());
    // The event went in through AppendEvent, past the checks RecordDecision makes, so it is left
    // to the load to refuse it. One such event fails the whole load.
    EXPECT_NE(LoadBatchForReview(*journal, "quiz", std::string("st2")).error.find("a correction of neither"),
              std::string::npos);
}

}  // namespace
}  // namespace kesvar::station
