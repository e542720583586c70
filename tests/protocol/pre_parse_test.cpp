// The pre-parse of outgoing commands and the number extraction it shares with the card-format
// parser.
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/library.h"
#include "protocol/omr_info.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

// One row of the table below: maxValues bounds how many entries may be stored, and maxDigits is
// the longest run accepted. The result is checked apart from the stored entries, because the two
// can differ in number.
struct ExtractCase {
    const char* text;
    int maxValues;
    int maxDigits;
    int result;
    std::vector<int> stored;  // the destination's first entries; the rest stays -7
};

TEST(ExtractNumbers, TakesTheRunsOfDigitsInOrder) {
    // A run longer than maxDigits gives -1, but the numbers before it are already stored: "7 12345
    // 123456 9" leaves 7 and 12345 behind. Runs beyond maxValues still count without being stored,
    // so "1 2 3" with room for two returns 3. A caller must therefore check the result against its
    // own limit before using it as a length.
    const ExtractCase cases[] = {
        {"f 2 050 010 05 10/", 5, 5, 5, {2, 50, 10, 5, 10}},
        {"x 123456/", 5, 5, -1, {}},
        {"a-12b7", 5, 5, 2, {12, 7}},
        {"1 2 3", 2, 5, 3, {1, 2}},
        {"no digits/", 5, 5, 0, {}},
        {"7 12345 123456 9", 5, 5, -1, {7, 12345}},
        {"\xB5\xDA"
         "3\xFF"
         "4/",
         5,
         5,
         2,
         {3, 4}},  // bytes above 0x7F separate numbers
        {"00042", 1, 5, 1, {42}},
        {"", 5, 5, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Six entries, one more than the largest maxValues in the table, so that a write just past
        // the limit overwrites a -7 and shows.
        std::array<int, 6> values;
        values.fill(-7);
        EXPECT_EQ(ExtractNumbers(c.text, values.data(), c.maxValues, c.maxDigits), c.result);
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i], i < c.stored.size() ? c.stored[i] : -7) << "entry " << i;
        }
    }
}

TEST(DecimalValue, ReadsLikeAtoiWithoutOverflow) {
    EXPECT_EQ(DecimalValue("0512"), 512);
    EXPECT_EQ(DecimalValue("  -12x"), -12);
    EXPECT_EQ(DecimalValue("+7"), 7);
    EXPECT_EQ(DecimalValue("ab"), 0);
    EXPECT_EQ(DecimalValue(""), 0);
    // Values outside the int range are held at its nearest end instead of wrapping.
    EXPECT_EQ(DecimalValue("99999999999"), 2147483647);
    EXPECT_EQ(DecimalValue("-99999999999"), std::numeric_limits<int>::min());
    // The lowest int needs its own check: its magnitude 2147483648 does not fit in an int, so it
    // cannot be built as a positive int and then negated.
    EXPECT_EQ(DecimalValue("-2147483648"), std::numeric_limits<int>::min());
}

class PreParseTest : public ReaderTest {
protected:
    OmrInfo& reader = TheOmrInfo();
    // The test command that the pre-parse left, taken out as the dispatcher takes it.
    std::optional<TestCommand> TakeTest() {
        // Emptying pendingTest with each look keeps the checks apart. Otherwise the command left
        // by "I 3/" would still be there when "I 7 1 2/" is expected to leave none.
        return std::exchange(reader.pendingTest, std::nullopt);
    }
};

TEST_F(PreParseTest, ClassifiesByTheFirstNonBlankCharacter) {
    EXPECT_EQ(reader.PreParse("R/"), 'R');
    EXPECT_EQ(reader.PreParse("  Q/"), 'Q');
    EXPECT_EQ(reader.PreParse("-/"), '-');
    EXPECT_EQ(reader.PreParse(""), 'e');
    EXPECT_EQ(reader.PreParse("   "), 'e');
    EXPECT_EQ(reader.PreParse("\tR/"), '\t');  // only 0x20 is a blank
    EXPECT_EQ(TakeTest(), std::nullopt);
    EXPECT_FALSE(reader.pendingRead.cardRead);
    EXPECT_FALSE(reader.pendingRead.statusReply);
}

TEST_F(PreParseTest, CardReadCommandsWithNumbersAreHeldForTheRecordFetch) {
    using Numbers = std::array<int, 2>;
    EXPECT_EQ(reader.PreParse("r/"), 'r');
    EXPECT_TRUE(reader.pendingRead.statusReply);
    EXPECT_FALSE(reader.pendingRead.cardRead);

    EXPECT_EQ(reader.PreParse("r A 0001 0512/"), 'r');
    // The letter is dropped and the leading zeros vanish, so "A 0001 0512" is held as {1, 512}.
    EXPECT_EQ(reader.pendingRead.cardRead, (Numbers{1, 512}));
    // The numbered command withdraws the status request made by "r/" above; the opposite order,
    // tested next, keeps both.
    EXPECT_FALSE(reader.pendingRead.statusReply);

    reader.PreParse("r/");  // a status request leaves a waiting card read as it was
    EXPECT_EQ(reader.pendingRead.cardRead, (Numbers{1, 512}));
    EXPECT_TRUE(reader.pendingRead.statusReply);

    EXPECT_EQ(reader.PreParse("3 B 7/"), '3');  // a digit starts a card-read command too
    // The leading digit is itself the first number, and the new pair replaces the {1, 512} that
    // was still waiting.
    EXPECT_EQ(reader.pendingRead.cardRead, (Numbers{3, 7}));
    EXPECT_EQ(reader.PreParse("r 9/"), 'r');  // a missing second number is taken as 0
    EXPECT_EQ(reader.pendingRead.cardRead, (Numbers{9, 0}));
}

TEST_F(PreParseTest, TestCommandsSetTheFlagOfTheirSubCommand) {
    EXPECT_EQ(reader.PreParse("   I 4/"), 'I');
    EXPECT_EQ(TakeTest(), (TestCommand{4, {}}));

    EXPECT_EQ(reader.PreParse("I 1 010 05 120 20/"), 'I');
    // The first number picks the sub-command and the rest become its arguments. They are read as
    // decimal despite a leading zero: 010 is 10, not 8.
    EXPECT_EQ(TakeTest(), (TestCommand{1, {10, 5, 120, 20}}));

    EXPECT_EQ(reader.PreParse("I 0 7 8/"), 'I');
    EXPECT_EQ(TakeTest(), (TestCommand{0, {7, 8, 0, 0}}));

    EXPECT_EQ(reader.PreParse("I 5 1 2/"), 'I');
    EXPECT_EQ(TakeTest(), (TestCommand{5, {1, 2, 0, 0}}));

    EXPECT_EQ(reader.PreParse("I 6/"), 'I');
    EXPECT_EQ(TakeTest(), (TestCommand{6, {0, 0, 0, 0}}));  // a missing argument is taken as 0

    EXPECT_EQ(reader.PreParse("I 3/"), 'I');
    EXPECT_EQ(TakeTest(), (TestCommand{3, {}}));

    // An unknown sub-command still returns 'I', so the return value alone does not tell whether a
    // test is pending.
    EXPECT_EQ(reader.PreParse("I 7 1 2/"), 'I');
    EXPECT_EQ(TakeTest(), std::nullopt);
}

TEST_F(PreParseTest, ATestCommandWithoutNumbersIsRecordedAsAParameterError) {
    // The result 'e' is the same as for a blank command; the recorded code is checked as well.
    EXPECT_EQ(reader.PreParse("I /"), 'e');
    EXPECT_EQ(reader.error.Code(), "06");
    EXPECT_TRUE(reader.error.HasError());
    EXPECT_EQ(TakeTest(), std::nullopt);
}

}  // namespace
}  // namespace kesvar::testing
