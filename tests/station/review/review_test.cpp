// The review rules over a batch's sheets, and what decisions make of them: one sheet for
// each reason, the order decisions are taken in, and exports that come out the same for
// the same decisions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "review/decisions.h"
#include "review/review_rules.h"
#include "review/reviewed_export.h"

namespace kesvar::station {
namespace {

// Five questions answered with ABCD, so a full record has 6 bytes: the first byte and one for each
// answer. The f line gives the barcode field; without it a barcode correction is refused.
AnswerLayout Layout() {
    const LayoutResult layout = ReadAnswerLayout("F 001 005 01 04 ABCD/\nf 1 030 005 02 12/\n");
    EXPECT_TRUE(layout.Ok()) << layout.error;
    return layout.layout;
}

BatchSheet Stored(int number, std::string record, std::string barcode) {
    BatchSheet sheet;
    sheet.number = number;
    sheet.record = std::move(record);
    // Worked out before the next line moves the text away; after the move barcode could no longer
    // be relied on.
    sheet.barcodeOk = barcode.find_first_not_of('.') != std::string::npos;
    sheet.barcode = std::move(barcode);
    return sheet;
}

// A sheet that gave no record: the record stays empty and the barcode is dots, as for one not
// read.
BatchSheet Unread(int number, SheetOutcome outcome, std::string code) {
    BatchSheet sheet;
    sheet.number = number;
    sheet.outcome = outcome;
    sheet.barcode = "............";
    sheet.readerCode = std::move(code);
    return sheet;
}

// One sheet for each reason, a clean one, and one with several.
std::vector<BatchSheet> Batch() {
    // Sheet n stands at index n - 1, which the tests below count on when they index the sheets.
    // Sheets 3 and 4 share a barcode, and the record of sheet 10 is two bytes short.
    std::vector<BatchSheet> sheets = {
        Stored(1, "1ABCDA", "202400000017"),
        Stored(2, "1ABCDA", "............"),
        Stored(3, "1ABCDB", "202400000024"),
        Stored(4, "1BBCDB", "202400000024"),
        Stored(5, "1A*CDA", "202400000031"),
        Stored(6, "1AB-DA", "202400000048"),
        Unread(7, SheetOutcome::Failed, "14"),
        Unread(8, SheetOutcome::InDoubt, "00"),
        Stored(9, "1**--A", "202400000093"),
        Stored(10, "1ABC", "202400000109"),
    };
    // Index 8 is sheet 9. Its barcode is on no other sheet here, so the repeated feed is the one
    // cause for calling it seen twice.
    sheets[8].fedAgain = {12};
    return sheets;
}

ReviewRules AllRequired() { return {{1, 2, 3, 4, 5}}; }

TEST(ReviewRules, EachSheetOnceWithAllItsReasons) {
    const std::vector<SheetFindings> queue = FindReasons(Batch(), Layout(), AllRequired());
    // The order of the findings within a sheet is checked too. In sheet 9, 1**--A has stars at
    // questions 1 and 2 and blanks at 3 and 4. In sheet 10, 1ABC ends after question 3, so 4 and 5
    // count as blank, and the short record is a reader error besides.
    const struct {
        int sheet;
        std::vector<std::pair<Reason, std::string>> findings;
    } expected[] = {
        {2, {{Reason::BarcodeNotDecoded, "barcode not decoded"}}},
        {3, {{Reason::BarcodeSeenTwice, "barcode 202400000024 seen twice: also on sheet 4"}}},
        {4, {{Reason::BarcodeSeenTwice, "barcode 202400000024 seen twice: also on sheet 3"}}},
        {5, {{Reason::MultipleMarks, "more than one mark: question 2"}}},
        {6, {{Reason::RequiredBlank, "required answer blank: question 3"}}},
        {7, {{Reason::ReaderError, "reader error 14"}}},
        {8, {{Reason::InDoubt, "in doubt after a crash: its record was lost"}}},
        {9,
         {{Reason::BarcodeSeenTwice, "barcode 202400000093 seen twice: a sheet with it was fed again"},
          {Reason::MultipleMarks, "more than one mark: questions 1, 2"},
          {Reason::RequiredBlank, "required answers blank: questions 3, 4"}}},
        {10,
         {{Reason::RequiredBlank, "required answers blank: questions 4, 5"},
          {Reason::ReaderError, "a record of 4 bytes where the card format has 6"}}},
    };
    // Fatal, since the loop indexes expected by the queue's size; the same holds for the findings
    // below.
    ASSERT_EQ(queue.size(), std::size(expected));
    for (std::size_t i = 0; i < queue.size(); ++i) {
        EXPECT_EQ(queue[i].sheet, expected[i].sheet);
        ASSERT_EQ(queue[i].findings.size(), expected[i].findings.size()) << "sheet " << queue[i].sheet;
        for (std::size_t f = 0; f < queue[i].findings.size(); ++f) {
            EXPECT_EQ(queue[i].findings[f].reason, expected[i].findings[f].first) << "sheet " << queue[i].sheet;
            EXPECT_EQ(queue[i].findings[f].detail, expected[i].findings[f].second);
        }
    }
    // Sheet 1 is not queued, so queue[3] is sheet 5 and queue[1] is sheet 3. Questions and sheets
    // are also given as numbers, so callers need not parse the detail text.
    EXPECT_EQ(queue[3].findings[0].questions, std::vector<int>{2});
    EXPECT_EQ(queue[1].findings[0].sheets, std::vector<int>{4});
}

TEST(ReviewRules, BlanksAreAReasonOnlyWhereTheRulesRequireAnAnswer) {
    const std::vector<BatchSheet> sheets = {Stored(1, "1AB-DA", "202400000048")};
    EXPECT_TRUE(FindReasons(sheets, Layout(), {}).empty());
    // Questions 1 and 2 are answered A and B; the blank is at question 3, so it takes a rule
    // naming 3 to queue the sheet.
    EXPECT_TRUE(FindReasons(sheets, Layout(), {{1, 2}}).empty());
    EXPECT_EQ(FindReasons(sheets, Layout(), {{3}}).size(), 1u);
    // A field of marks (Y or blank) is never multi-marked, and its blank is an answer.
    const AnswerLayout marks = ReadAnswerLayout("F 001 001 01 03 MARK/").layout;
    BatchSheet cells = Stored(1, "1Y-Y", "");
    // An empty text would still be a barcode that is present. With the optional reset there is no
    // finding, even though barcodeOk is false.
    cells.barcode.reset();  // no barcode field
    EXPECT_TRUE(FindReasons({cells}, marks, {}).empty());
}

// The fixed time keeps these tests independent of the clock.
Decision Make(int sheet, DecisionKind kind, int question = 0, std::string value = "") {
    Decision decision;
    decision.sheet = sheet;
    decision.kind = kind;
    decision.question = question;
    decision.value = std::move(value);
    decision.who = "ana";
    decision.at = "2026-12-24T18:00:00.000Z";
    return decision;
}

// Looks the sheet up by its number, not its position. A missing sheet fails the test, and the
// state returned after that just satisfies the return type.
ReviewState StateOf(const ReviewedBatch& batch, int sheet) {
    for (const ReviewedSheet& reviewed : batch.sheets) {
        if (reviewed.sheet.number == sheet) return reviewed.state;
    }
    ADD_FAILURE() << "no sheet " << sheet;
    return ReviewState::Clear;
}

TEST(ReviewDecisions, DecisionsClearTheQueueWithoutChangingTheSheets) {
    const std::vector<BatchSheet> sheets = Batch();
    // The order matters: decisions are taken from first to last, and the checks below refer to
    // them by their index here, from 0.
    const std::vector<Decision> decisions = {
        Make(2, DecisionKind::CorrectBarcode, 0, "202400000062"),  // no reason left
        Make(4, DecisionKind::Reject),                             // sheet 3 is then alone
        Make(5, DecisionKind::CorrectAnswer, 2, "B"),
        Make(6, DecisionKind::CorrectAnswer, 3, "C"),
        Make(7, DecisionKind::Reject),
        Make(7, DecisionKind::Accept),  // a later verdict takes the place of the earlier
        Make(8, DecisionKind::Accept),
        Make(9, DecisionKind::CorrectAnswer, 1, "A"),  // still has reasons: stays in the queue
        Make(10, DecisionKind::Reject),
        Make(10, DecisionKind::CorrectAnswer, 9, "A"),  // no question 9: skipped
    };
    const ReviewedBatch batch = ApplyDecisions(sheets, Layout(), AllRequired(), decisions);
    // By sheet number from 1. Sheet 3 is clear without a decision of its own, because the reasons
    // are found again after sheet 4 is rejected.
    const ReviewState states[] = {ReviewState::Clear,    ReviewState::Clear,    ReviewState::Clear,
                                  ReviewState::Rejected, ReviewState::Clear,    ReviewState::Clear,
                                  ReviewState::Accepted, ReviewState::Accepted, ReviewState::Pending,
                                  ReviewState::Rejected};
    for (int sheet = 1; sheet <= 10; ++sheet) {
        EXPECT_EQ(StateOf(batch, sheet), states[sheet - 1]) << "sheet " << sheet;
    }
    ASSERT_EQ(batch.Queue().size(), 1u);
    // Question 1 of 1**--A became A, which leaves the star at question 2 and the blanks at 3 and
    // 4, so sheet 9 stays pending with its correction kept.
    EXPECT_EQ(batch.Queue()[0]->sheet.record, "1A*--A");
    EXPECT_EQ(batch.sheets[1].sheet.barcode, "202400000062");
    // Correcting the barcode also marks it as read; otherwise the sheet would keep its reason.
    EXPECT_TRUE(batch.sheets[1].sheet.barcodeOk);
    EXPECT_EQ(batch.sheets[4].sheet.record, "1ABCDA");
    EXPECT_TRUE(batch.sheets[4].corrected);
    // Indexes into the list of decisions. Both verdicts on sheet 7 are kept as its history, though
    // the later one sets the state.
    EXPECT_EQ(batch.sheets[6].decisions, (std::vector<std::size_t>{4, 5}));
    EXPECT_TRUE(batch.sheets[9].decisions == std::vector<std::size_t>{8});  // 9 was skipped
    // The sheets as read are as they were.
    EXPECT_EQ(sheets[4].record, "1A*CDA");
    EXPECT_EQ(*sheets[1].barcode, "............");
}

TEST(ReviewDecisions, AWrongDecisionIsRefusedWithTheReason) {
    const std::vector<BatchSheet> sheets = Batch();
    const AnswerLayout layout = Layout();
    // Each error is a part of the message, not the whole. The last two barcodes have the full 12
    // characters, 11 digits and a newline in the one case, so they pass the length check and are
    // refused for what they contain. A star is what a reader leaves for two marks and cannot be
    // given as an answer.
    const struct {
        Decision decision;
        const char* error;
    } cases[] = {
        {Make(11, DecisionKind::Accept), "the batch has no sheet 11"},
        {Make(5, DecisionKind::CorrectAnswer, 6, "A"), "question 6 is not on the card (its format has 5 questions)"},
        {Make(5, DecisionKind::CorrectAnswer, 2, "E"), "question 2 takes one of ABCD or - (blank), not 'E'"},
        {Make(5, DecisionKind::CorrectAnswer, 2, "*"), "not '*'"},
        {Make(5, DecisionKind::CorrectAnswer, 2, "AB"), "not 'AB'"},
        {Make(7, DecisionKind::CorrectAnswer, 2, "A"), "the sheet has no record to correct"},
        {Make(2, DecisionKind::CorrectBarcode, 0, "2024"), "the barcode field holds 12 characters, not 4"},
        {Make(2, DecisionKind::CorrectBarcode, 0, "............"), "a barcode of dots is one not read"},
        {Make(2, DecisionKind::CorrectBarcode, 0, "20240000001\n"), "a barcode is printable characters"},
    };
    for (const auto& c : cases) {
        // The comparison is false when the expected text was found, so false is the passing value;
        // the message shows what came instead.
        EXPECT_EQ(CheckDecision(sheets, layout, c.decision).find(c.error) == std::string::npos, false)
            << c.error << "\n  got: " << CheckDecision(sheets, layout, c.decision);
    }
    // No f line, hence no barcode field, and the sheet's barcode is reset to match.
    const AnswerLayout noBarcode = ReadAnswerLayout("F 001 005 01 04 ABCD/").layout;
    BatchSheet plain = Stored(1, "1ABCDA", "");
    plain.barcode.reset();
    EXPECT_EQ(CheckDecision({plain}, noBarcode, Make(1, DecisionKind::CorrectBarcode, 0, "1")),
              "the card format has no barcode field");
}

TEST(ReviewedExport, TheSameDecisionsGiveTheSameBytes) {
    const std::vector<BatchSheet> sheets = Batch();
    const std::vector<Decision> decisions = {Make(4, DecisionKind::Reject),
                                             Make(5, DecisionKind::CorrectAnswer, 2, "B"),
                                             Make(7, DecisionKind::Accept)};
    const ReviewedBatch first = ApplyDecisions(sheets, Layout(), AllRequired(), decisions);
    std::vector<Decision> replayed = decisions;
    // Nothing but the time differs, so equal exports show that it does not reach the output.
    for (Decision& decision : replayed) decision.at = "2027-01-01T00:00:00.000Z";  // later, elsewhere
    const ReviewedBatch second = ApplyDecisions(sheets, Layout(), AllRequired(), replayed);
    EXPECT_EQ(ReviewedCsv(first), ReviewedCsv(second));
    EXPECT_EQ(ReviewedJson("b", first), ReviewedJson("b", second));
    EXPECT_NE(ReviewedJson("b", first).find(R"("detail": "more than one mark: questions 1, 2",)"), std::string::npos);
    // Sheet 4 is rejected and has no row, which also leaves sheet 3 alone with its barcode and
    // clear. Pending sheets are written with their state, not held back, so a reader of the export
    // has to look at the last column.
    EXPECT_EQ(ReviewedCsv(first),
              "sheet,state,barcode,barcode_ok,record,review\n"
              "1,stored,202400000017,1,1ABCDA,clear\n"
              "2,stored,............,0,1ABCDA,pending\n"
              "3,stored,202400000024,1,1ABCDB,clear\n"
              "5,stored,202400000031,1,1ABCDA,clear\n"
              "6,stored,202400000048,1,1AB-DA,pending\n"
              "7,failed,............,0,,accepted\n"
              "8,in_doubt,............,0,,pending\n"
              "9,stored,202400000093,1,1**--A,pending\n"
              "10,stored,202400000109,1,1ABC,pending\n");
    // What goes to scoring: stored, not rejected, corrected.
    const std::vector<AnsweredSheet> scored = SheetsToScore(first);
    // Of ten sheets, 4 is rejected and 7 and 8 have no record, which leaves 1, 2, 3, 5, 6, 9 and
    // 10. Accepting sheet 7 does not bring it into scoring, and pending sheets are not kept out.
    // Index 3 is therefore sheet 5.
    ASSERT_EQ(scored.size(), 7u);
    EXPECT_EQ(scored[3].sheet, 5);
    EXPECT_EQ(scored[3].record, "1ABCDA");
    EXPECT_EQ(PendingSheets(first), (std::vector<int>{2, 6, 8, 9, 10}));
}

TEST(ReviewedExport, RecordBytesAreEscaped) {
    // The length is given because the text holds a zero byte, where a plain C string would end.
    // The six bytes are 1, A, zero, a quote, a backslash and a comma; the barcode has a comma to
    // force quoting.
    BatchSheet sheet = Stored(1, std::string("1A\0\"\\,", 6), "20,4");
    ReviewedBatch batch = ApplyDecisions({sheet}, ReadAnswerLayout("").layout, {}, {});
    // The zero byte and the backslash become \x00 and \x5C, then CSV quoting wraps the field and
    // doubles the quote. Escaping the backslash itself keeps a record that holds the text \x00
    // distinct from one with a zero byte.
    EXPECT_EQ(ReviewedCsv(batch), "sheet,state,barcode,barcode_ok,record,review\n"
                                  "1,stored,\"20,4\",1,\"1A\\x00\"\"\\x5C,\",clear\n");
    // The same escapes, then JSON's own on top: the backslash of \x00 is doubled and the quote
    // gets one before it. A JSON parser gives back the escaped text, not the raw bytes.
    EXPECT_NE(ReviewedJson("b", batch).find(R"("record": "1A\\x00\"\\x5C,")"), std::string::npos)
        << ReviewedJson("b", batch);
}

}  // namespace
}  // namespace kesvar::station
