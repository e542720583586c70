// The answer fields of a card format and the answer key: what each reads, and the errors
// of a key that does not fit its card, each naming the line.
#include <gtest/gtest.h>

#include <string>

#include "scoring/answer_key.h"
#include "scoring/answer_layout.h"

namespace kesvar::station {
namespace {

// Checks two parsers that work in sequence: a card format becomes a layout of answer fields, and a
// key is then parsed against that layout and scores single answer characters. The layout fixes how
// many questions exist, which labels each accepts and where each answer stands in a record, so a
// key means nothing without it. Both parsers return a result holding either a value or an error
// text, and the tests look at the value only after Ok. The tables of bad input match parts of the
// error text, so its wording is pinned here too.
TEST(AnswerLayout, ReadsTheFieldsOfEveryFCommandInRecordOrder) {
    const LayoutResult result = ReadAnswerLayout(
        "; two grids and a row of marks\n"
        "L 040/\n"
        "F 001 003 01 04 ABCD/   ; questions 1 to 3\n"
        "F 1 2/ F 010 010 01 05 ABCDE/ ; a short F command is not sent, nor the rest of its line\n"
        "F 004 005 01 05 ABCDE/\n"
        "F 006 006 01 03 MARK/\n"
        "f 1 030 005 02 12/\n");
    ASSERT_TRUE(result.Ok()) << result.error;
    const AnswerLayout& layout = result.layout;
    // Must stop the test on a mismatch: the loop below indexes the expected table by the layout's
    // size, and a ninth field would read past its end. The eight are three lines of ABCD, two
    // lines of ABCDE and three columns of MARK; the short command's line adds none.
    ASSERT_EQ(layout.fields.size(), 8u);
    const struct {
        const char* labels;
        FieldKind kind;
    } expected[] = {{"ABCD", FieldKind::Choice},  {"ABCD", FieldKind::Choice},
                    {"ABCD", FieldKind::Choice},  {"ABCDE", FieldKind::Choice},
                    {"ABCDE", FieldKind::Choice}, {"Y", FieldKind::Mark},
                    {"Y", FieldKind::Mark},       {"Y", FieldKind::Mark}};
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        EXPECT_EQ(layout.fields[i].number, static_cast<int>(i) + 1);
        EXPECT_EQ(layout.fields[i].offset, i + 1);  // after the sheet type
        EXPECT_EQ(layout.fields[i].labels, expected[i].labels) << i;
        EXPECT_EQ(layout.fields[i].kind, expected[i].kind) << i;
    }
    // One character for the sheet type plus one for each of the eight fields.
    EXPECT_EQ(layout.RecordSize(), 9u);
    // Field numbers run from 1 to 8, so both neighbours of that range give null and a caller has
    // to check before dereferencing.
    EXPECT_EQ(layout.Field(9), nullptr);
    EXPECT_EQ(layout.Field(0), nullptr);
    EXPECT_EQ(FieldValue(layout, *layout.Field(2), "1AB"), 'B');
    // Field 3 sits at offset 3, just past the end of this three-character record; a short record
    // reads as blank instead of out of bounds.
    EXPECT_EQ(FieldValue(layout, *layout.Field(3), "1AB"), '-');
}

TEST(AnswerLayout, TheDemoFormatsReadAsTheirRecords) {
    // The demo deck's quiz, enrolment form and request slip.
    EXPECT_EQ(ReadAnswerLayout("F 001 020 01 04 ABCD/").layout.RecordSize(), 21u);
    // With MARK every column is a field of its own, so one line of eight columns takes 1 + 8
    // characters. With labels a whole line is one field: the two lines of ten digits below take 1
    // + 2.
    EXPECT_EQ(ReadAnswerLayout("F 001 001 01 08 MARK/").layout.RecordSize(), 9u);
    EXPECT_EQ(ReadAnswerLayout("F 001 002 01 10 0123456789/").layout.RecordSize(), 3u);
}

// The two formats differ only in the T/ command, which moves the expected barcode position from
// before the sheet type to just after it. The text has to be cut out before fields are read,
// because field offsets count from a record without it.
TEST(AnswerLayout, TheBarcodeTextIsSplitOffWhereTheLibraryPutIt) {
    const AnswerLayout front = ReadAnswerLayout("F 001 002 01 04 ABCD/\nf 1 030 005 02 04/").layout;
    const AnswerLayout afterFirst = ReadAnswerLayout("F 001 002 01 04 ABCD/\nT/\nf 1 030 005 02 04/").layout;
    EXPECT_FALSE(front.barcodeAfterFirst);
    EXPECT_TRUE(afterFirst.barcodeAfterFirst);
    EXPECT_EQ(RecordWithoutBarcode(front, "20241AB", "2024"), "1AB");
    EXPECT_EQ(RecordWithoutBarcode(afterFirst, "12024AB", "2024"), "1AB");
    // A barcode text made of dots takes up room in the record like any other, so it is cut out the
    // same way.
    EXPECT_EQ(RecordWithoutBarcode(afterFirst, "1....AB", "...."), "1AB");
    // A record that does not carry the text where it belongs is taken as it is.
    EXPECT_EQ(RecordWithoutBarcode(front, "1AB", "2024"), "1AB");
    EXPECT_EQ(RecordWithoutBarcode(front, "1AB", ""), "1AB");
}

// The labels must match the column count one to one, must be distinct and may not include '-',
// since a record character is turned back into an answer through them. Numbers are compared by
// value: 004 counts as 4 columns.
TEST(AnswerLayout, AnFCommandThatCannotBeReadIsNamed) {
    const struct {
        const char* format;
        const char* error;
    } cases[] = {
        {"F 001 020 01 004 ABC/", "'F 001 020 01 004 ABC/': 4 columns but 3 labels"},
        {"F 001 020 01 04 AB-D/", "'F 001 020 01 04 AB-D/': the label '-' is the blank"},
        {"F 001 020 01 04 ABCA/", "the label 'A' is given twice"},
        {"F 001 020 01 04 A B C/", "more than the labels after the numbers"},
        {"F 001 020 01 X4 ABCD/", "expected four numbers"},
        {"F 020 001 01 04 ABCD/", "the last line or column comes before the first"},
        {"F 001 020 01 04      /", "the labels of the columns are missing"},
    };
    for (const auto& c : cases) {
        const LayoutResult result = ReadAnswerLayout(c.format);
        // An accepted format fails here as well, because an empty error does not contain the
        // expected text.
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.format << ": " << result.error;
    }
}

// Eight questions for the key tests: 1 to 5 take A to D, one per line, while 6 to 8 are the three
// columns of the MARK line and take only Y.
AnswerLayout Quiz() { return ReadAnswerLayout("F 001 005 01 04 ABCD/\nF 006 006 01 03 MARK/").layout; }

TEST(AnswerKey, ReadsAnswersPointsSectionsAndDroppedQuestions) {
    const KeyResult result = ParseAnswerKey(
        "# a comment line\n"
        "2: B D        # two right answers\n"
        "default: points=2 wrong=-0.5\n"
        "1: A\n"
        "section: first 1-2, 4\n"
        "3: C=3 B=1 blank=0.25\n"
        "4: D multi=-2\n"
        "   \n"
        "5: A drop\n"
        "6: Y points=1 wrong=0\n",
        Quiz());
    ASSERT_TRUE(result.Ok()) << result.error;
    const AnswerKey& key = result.key;
    // Guards the unchecked dereferences of Question() below, which would crash the test if a
    // question were absent.
    ASSERT_EQ(key.questions.size(), 6u);  // questions 7 and 8 are not scored
    const QuestionKey& q1 = *key.Question(1);
    const QuestionKey& q2 = *key.Question(2);
    const QuestionKey& q3 = *key.Question(3);
    const QuestionKey& q4 = *key.Question(4);
    EXPECT_EQ(key.questions[0].question, 1);  // in question order, wherever the key gives them
    // Comment lines count, so errors can point at the line an editor shows.
    EXPECT_EQ(q2.line, 2);
    const AnswerLayout layout = Quiz();
    // The default line applies to questions before it as well.
    EXPECT_EQ(q2.Score(layout, 'B'), 2);
    EXPECT_EQ(q2.Score(layout, 'D'), 2);
    EXPECT_EQ(q2.Score(layout, 'A'), -0.5);
    EXPECT_EQ(q1.Score(layout, '*'), -0.5);  // a multi-mark is wrong unless the key says so
    // The default line sets no blank score, and a blank does not fall under wrong, so it earns 0
    // and not -0.5.
    EXPECT_EQ(q1.Score(layout, '-'), 0);
    EXPECT_EQ(q1.Score(layout, '?'), -0.5);  // a byte that is no answer
    EXPECT_EQ(q3.Score(layout, 'C'), 3);
    EXPECT_EQ(q3.Score(layout, 'B'), 1);
    EXPECT_EQ(q3.Score(layout, '-'), 0.25);
    EXPECT_EQ(q3.Highest(layout), 3);
    // Question 3 sets no wrong score of its own and takes -0.5 from the default line, which lies
    // below its blank score of 0.25.
    EXPECT_EQ(q3.Lowest(layout), -0.5);
    EXPECT_EQ(q4.Score(layout, '*'), -2);
    // The multi-mark score counts towards the range: -2 is lower than the inherited -0.5.
    EXPECT_EQ(q4.Lowest(layout), -2);
    EXPECT_TRUE(key.Question(5)->dropped);
    EXPECT_EQ(key.Question(6)->Score(layout, 'Y'), 1);
    // Question 1 can yield 2, 0 or -0.5, whereas question 6 yields only 1 or 0.
    EXPECT_FALSE(q1.Dichotomous());
    EXPECT_TRUE(key.Question(6)->Dichotomous());
    ASSERT_EQ(key.sections.size(), 1u);
    EXPECT_EQ(key.sections[0].name, "first");
    // The section line stands before the lines of questions 3 and 4, so its members can be checked
    // against the key only once the whole key is read.
    EXPECT_EQ(key.sections[0].questions, (std::vector<int>{1, 2, 4}));
}

TEST(AnswerKey, AKeyThatDoesNotFitTheCardGivesTheLineAndWhy) {
    const struct {
        const char* key;
        const char* error;
    } cases[] = {
        {"1: A\n9: B\n", "line 2: question 9 is not on the card (its format has 8 questions)"},
        {"1: A\n\n2: E\n", "line 3: question 2: 'E' is not one of its answers (ABCD)"},
        {"1: a\n", "line 1: question 1: 'a' is not one of its answers (ABCD)"},
        {"6: A\n", "line 1: question 6: 'A' is not one of its answers (Y)"},
        {"1: A\n2: B\n1: C\n", "line 3: question 1 is given twice (first on line 1)"},
        {"1: A A=2\n", "line 1: question 1: the answer 'A' is given twice"},
        {"1: -\n", "line 1: question 1: '-' is not one of its answers"},
        {"1: *\n", "line 1: question 1: '*' is not one of its answers"},
        {"1: AB\n", "line 1: question 1: 'AB' is neither an answer nor a setting"},
        {"1: A=x\n", "line 1: 'x' is not a number (answer A)"},
        {"1: A pointz=2\n", "line 1: unknown setting 'pointz' (points, wrong, blank, multi)"},
        {"1: A wrong=nan\n", "line 1: 'nan' is not a number (wrong)"},
        {"1: A wrong=1 wrong=2\n", "line 1: 'wrong' is given twice"},
        {"1:\n", "line 1: question 1 has no answer (give one, or 'drop')"},
        {"0: A\n", "line 1: '0' is not 'default', 'section' or a question number"},
        {"x: A\n", "line 1: 'x' is not 'default', 'section' or a question number"},
        {"1 A\n", "line 1: expected 'default:', 'section:' or a question number and ':'"},
        {"default: wrong=-1\ndefault: blank=0\n", "line 2: 'default:' is given twice (first on line 1)"},
        {"default: A\n", "line 1: 'A': 'default:' takes settings only"},
        {"section: one\n", "line 1: 'section:' needs a name and its questions"},
        {"section: one 1-9\n1: A\n", "line 1: question 9 is not on the card"},
        {"section: one 3-1\n", "line 1: section 'one': '3-1' is not a question number or a range"},
        {"section: one 1-2\nsection: two 2\n", "line 2: question 2 is in section 'one' already"},
        {"section: one 1\nsection: one 2\n", "line 2: section 'one' is given twice (first on line 1)"},
        {"section: one 1-2\n1: A\n", "line 1: section 'one': question 2 is not in the key"},
    };
    for (const auto& c : cases) {
        const KeyResult result = ParseAnswerKey(c.key, Quiz());
        EXPECT_FALSE(result.Ok()) << c.key;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.key << "\n  got: " << result.error;
    }
    // A layout without fields is refused as a whole, with no line number, before question 1 could
    // be reported as not on the card.
    EXPECT_EQ(ParseAnswerKey("1: A\n", AnswerLayout{}).error,
              "the card format has no answer fields (F commands)");
    EXPECT_NE(LoadAnswerKey("/nonexistent/key.txt", Quiz()).error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace kesvar::station
