// The card and adjustment exports: the commands they compose, the exports they go through,
// and the single retry of the setting commands.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "protocol/command_replies.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

using CardCommandsTest = ReaderTest;

// A whole card goes through three commands in a fixed order: "R/" feeds it, "r A" reads the
// record, "-/" ends it. The two numbers of the call are padded to four digits, so 1 and 512 become
// 0001 0512.
TEST_F(CardCommandsTest, ReadOneCardFeedsReadsAndEndsTheCard) {
    BringOnline();
    emu.UseScript(CommandReplies({{"R/", {"ENEN"}},
                                  {"r A 0001 0512/",
                                   {"EN0003"
                                    "7ABC"
                                    "EN"}},
                                  {"-/", {"EN"}}}));
    char record[KESVAR_RECORD_SIZE];
    // The field says 0003, yet four characters follow it, the 7 and ABC. The result and the copied
    // text both cover all four.
    EXPECT_EQ(ReadOneCard(1, 512, record), 4);
    EXPECT_STREQ(record, "7ABC");
    EXPECT_THAT(Writes(), ElementsAre("R/", "r A 0001 0512/", "-/"));
    EXPECT_THAT(waits, ElementsAre(100u));
    // toHost holds what the reader has sent and nobody has read. Empty, it shows that the EN
    // closing the record and the reply to "-/" were taken too, so nothing is left to be mistaken
    // for a later echo.
    EXPECT_EQ(emu.Primary().toHost, "");
    EXPECT_EQ(ErrorCode(), "00");
}

// The feed can fail at its receipt ("16"), at its completion ("EN03") or by a garbled completion
// ("ENxx", which becomes 18). In each case the caller finds the two-digit code in the record
// buffer, in place of the text that was there before.
TEST_F(CardCommandsTest, ReadOneCardWhoseFeedFailsHandsOverTheCodeAndSendsNothingMore) {
    BringOnline();
    struct Case {
        const char* replies;
        const char* code;
    };
    for (const Case& c : {Case{"16", "16"}, Case{"EN03", "03"}, Case{"ENxx", "18"}}) {
        SCOPED_TRACE(c.replies);
        emu.ClearCalls();
        emu.UseScript(CommandReplies({{"R/", {c.replies}}}));
        char record[KESVAR_RECORD_SIZE] = "previous card";
        EXPECT_EQ(ReadOneCard(1, 512, record), KESVAR_FAILED);
        EXPECT_STREQ(record, c.code);
        // Neither the record nor the end of the card is asked for once the feed has failed. A
        // failure in the record, as in the next test, does still send "-/".
        EXPECT_THAT(Writes(), ElementsAre("R/"));
        EXPECT_EQ(ErrorCode(), c.code);  // the code can still be read
    }
}

TEST_F(CardCommandsTest, ReadOneCardWhoseRecordFailsStillEndsTheCard) {
    BringOnline();
    emu.UseScript(CommandReplies({{"R/", {"ENEN"}},
                                  {"r A 0007 0008/",
                                   {"EN0003"
                                    "7ABC"
                                    "??"}},
                                  {"-/", {"EN"}}}));
    char record[KESVAR_RECORD_SIZE];
    EXPECT_EQ(ReadOneCard(7, 8, record), KESVAR_FAILED);
    EXPECT_THAT(Writes(), ElementsAre("R/", "r A 0007 0008/", "-/"));
    EXPECT_EQ(ErrorCode(), "18");  // the reason of the failed read outlasts "-/"
}

// AdjustGrayInfo sends its second argument first, both at least two wide, so (3, 7) gives "07 03".
// AdjustCardInfo keeps the order and pads the first to three. Padding counts the minus sign and
// never cuts: -4 stays "-4". The two time settings send the magnitude, with " S" after it for
// negative values only, so 0 has no " S". The magnitude of INT_MIN, 2147483648, does not fit an
// int, so the negation has to be done in a wider or unsigned type.
TEST_F(CardCommandsTest, AdjustmentsFormatTheirCommands) {
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        const char* sent;
    };
    const Case cases[] = {
        {"AdjustGrayInfo(3, 7)", [] { return AdjustGrayInfo(3, 7); }, "J 07 03/"},
        {"AdjustGrayInfo(123, -4)", [] { return AdjustGrayInfo(123, -4); }, "J -4 123/"},
        {"AdjustCardInfo(120, 7)", [] { return AdjustCardInfo(120, 7); }, "J 120 07/"},
        {"AdjustCardInfo(5, 123)", [] { return AdjustCardInfo(5, 123); }, "J 005 123/"},
        {"AdjustCardInfo(min, max)", [] { return AdjustCardInfo(INT_MIN, INT_MAX); },
         "J -2147483648 2147483647/"},
        {"AdjustMota(3)", [] { return AdjustMota(3); }, "MO 3/"},
        {"AdjustMota(-40)", [] { return AdjustMota(-40); }, "MO -40/"},
        {"AdjustForeTime(25)", [] { return AdjustForeTime(25); }, "m 25/"},
        {"AdjustForeTime(-25)", [] { return AdjustForeTime(-25); }, "m 25 S/"},
        {"AdjustBehindTime(0)", [] { return AdjustBehindTime(0); }, "M 0/"},
        {"AdjustBehindTime(-1)", [] { return AdjustBehindTime(-1); }, "M 1 S/"},
        {"AdjustBehindTime(min)", [] { return AdjustBehindTime(INT_MIN); }, "M 2147483648 S/"},
        {"AdjustForeTime(max)", [] { return AdjustForeTime(INT_MAX); }, "m 2147483647/"},
    };
    BringOnline();
    emu.UseScript(CommandReplies({}, "ENEN"));  // receipt and completion
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu.ClearCalls();
        EXPECT_EQ(c.call(), KESVAR_OK);
        EXPECT_THAT(Writes(), ElementsAre(c.sent));
        EXPECT_EQ(emu.Primary().toHost, "");  // both replies were read
    }
}

// Each row of attempts lists the replies to successive writes of the same command. With {"06",
// "ENEN"} the reader refuses the first write and accepts the second, and the call still returns
// KESVAR_FAILED. The last row would accept a third write, but there is none: the retry happens
// once, even if it fails as well.
TEST_F(CardCommandsTest, TheSettingCommandsAreSentOnceMoreWhenTheFirstFails) {
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        const char* sent;
        bool retried;
    };
    const Case cases[] = {
        {"AdjustMota", [] { return AdjustMota(3); }, "MO 3/", true},
        {"AdjustForeTime", [] { return AdjustForeTime(-25); }, "m 25 S/", true},
        {"AdjustBehindTime", [] { return AdjustBehindTime(9); }, "M 9/", true},
        {"AdjustGrayInfo", [] { return AdjustGrayInfo(3, 7); }, "J 07 03/", false},
        {"AdjustCardInfo", [] { return AdjustCardInfo(120, 7); }, "J 120 07/", false},
    };
    // The first attempt fails in each of these ways; the second is accepted, or fails again.
    const std::vector<std::vector<std::string>> attempts = {
        {"06", "ENEN"}, {"EN16", "ENEN"}, {"EN??", "ENEN"}, {"06", "06", "ENEN"}};
    BringOnline();
    for (const auto& c : cases) {
        for (const auto& replies : attempts) {
            SCOPED_TRACE(std::string(c.name) + " first answered " + replies[0]);
            emu.ClearCalls();
            emu.Primary().toHost.clear();
            // The script is built anew for each row because it counts the uses of each command. A
            // script kept from an earlier row would go on from its last reply and not fail the
            // first attempt.
            emu.UseScript(CommandReplies({{c.sent, replies}}));
            EXPECT_EQ(c.call(), KESVAR_FAILED);  // the first result, whatever the second
            std::vector<std::string> expected(c.retried ? 2 : 1, c.sent);
            EXPECT_EQ(Writes(), expected);
        }
    }
}

TEST_F(CardCommandsTest, AnAcceptedSettingIsSentOnce) {
    BringOnline();
    emu.UseScript(CommandReplies({}, "ENEN"));
    EXPECT_EQ(AdjustMota(3), KESVAR_OK);
    EXPECT_EQ(AdjustForeTime(1), KESVAR_OK);
    EXPECT_EQ(AdjustBehindTime(-2), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("MO 3/", "m 1/", "M 2 S/"));
}

// The "06" comes right after the echo, where 0xFC 0xFC is expected, so the test setting is
// refused. PassOneCard reports this as KESVAR_OFFLINE although the reader is on line, and as
// KESVAR_FAILED when the pass itself fails. With no pass started, there is no card to end and no
// code in the buffer.
TEST_F(CardCommandsTest, PassOneCardWhoseTestSettingFailsStopsThere) {
    BringOnline();
    emu.UseScript(CommandReplies({{"I 0 001 02/", {"06"}}}));
    char buffer[KESVAR_RECORD_SIZE] = "untouched";
    EXPECT_EQ(PassOneCard(1, 2, buffer), KESVAR_OFFLINE);
    EXPECT_THAT(Writes(), Not(Contains("I 3/")));
    EXPECT_THAT(Writes(), Not(Contains("-/")));
    EXPECT_STREQ(buffer, "untouched");
}

// The test-command exchange that PassOneCard runs through OmrSetTest and "I 3/" answers with
// 0xFC 0xFC after the echo.
TEST_F(CardCommandsTest, PassOneCardSetsTheTestValuesRunsThePassAndEndsTheCard) {
    BringOnline();
    emu.UseScript(CommandReplies(
        {{"I 0 120 07/", {"\xFC\xFC\xFF\xFF"}}, {"I 3/", {"\xFC\xFC\xFF\xFF"}}, {"-/", {"EN"}}}));
    char buffer[KESVAR_RECORD_SIZE] = "untouched";
    EXPECT_EQ(PassOneCard(120, 7, buffer), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("I 0 120 07/", "I 3/", "-/"));
    // A pass that succeeds leaves the buffer alone. The failed pass in the next test writes its
    // code there.
    EXPECT_STREQ(buffer, "untouched");
}

TEST_F(CardCommandsTest, PassOneCardWhosePassFailsHandsOverTheCodeThenEndsTheCard) {
    BringOnline();
    // The reply to "I 3/" is split after the second \xFC because a hex escape takes in every hex
    // digit that follows it. In one literal, the digits of "16" would become part of the escape.
    emu.UseScript(CommandReplies({{"I 0 001 02/", {"\xFC\xFC\xFF\xFF"}},
                                  {"I 3/",
                                   {"\xFC\xFC"
                                    "16"}},
                                  {"-/", {"EN"}}}));
    char buffer[KESVAR_RECORD_SIZE] = "untouched";
    EXPECT_EQ(PassOneCard(1, 2, buffer), KESVAR_FAILED);
    EXPECT_STREQ(buffer, "16");
    EXPECT_THAT(Writes(), ElementsAre("I 0 001 02/", "I 3/", "-/"));
    EXPECT_EQ(ErrorCode(), "16");  // the reason of the failed pass outlasts "-/"
}

}  // namespace
}  // namespace kesvar::testing
