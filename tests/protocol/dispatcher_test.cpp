// The command exchange and the dispatcher behind OmrS: what each class of command puts on the
// wire, how many replies it waits for, and what a refusal or a link fault leaves behind.
#include <string>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "protocol/command_replies.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

// Gives the reads as driver records, for tests that count them or need their time stamps. The text
// form from Calls() shows lengths and bytes but no times.
class DispatcherTest : public ReaderTest {
protected:
    // The FT_Read calls since the record was last cleared.
    std::vector<emu::DriverCall> Reads() const {
        std::vector<emu::DriverCall> out;
        for (const auto& call : emu.Calls()) {
            if (call.function == "FT_Read") out.push_back(call);
        }
        return out;
    }
};

// A read of length bytes that delivered bytes.
std::string Read(std::size_t length, const std::string& bytes) {
    // The length is what was asked for and may exceed what came: Read(5, "") stands for a read of
    // five bytes that delivered none. The text has to match the form of Calls() exactly, as whole
    // strings are compared.
    return "FT_Read(" + std::to_string(length) + ")=\"" + bytes + "\"";
}
std::string Read(const std::string& bytes) { return Read(bytes.size(), bytes); }
std::string Write(const std::string& bytes) { return "FT_Write(\"" + bytes + "\")"; }

// The class decides the number of replies: "Q/" is done after one EN, while "J 07 03/" needs a
// receipt and a completion. Leading spaces are sent along but do not change the class, so "  Q/"
// still waits for one. Comparing the full list of calls also proves that a one-reply command does
// not try a second read.
TEST_F(DispatcherTest, EachClassWaitsForItsReplies) {
    struct Case {
        const char* command;
        int replies;
        bool pause;  // the card-feed pause between the two replies
    };
    const Case cases[] = {
        {"R/", 2, true},    {"Q/", 1, false},       {"H/", 1, false},    {"Y/", 1, false},
        {"  Q/", 1, false}, {"-/", 1, false},       {"r/", 1, false},    {"I 7 1 2/", 1, false},
        {"I /", 2, false},  {"J 07 03/", 2, false}, {"MO 3/", 2, false}, {"m 25 S/", 2, false},
        {"M 0/", 2, false}, {"x/", 2, false},       {"5 0/", 2, false},
    };
    BringOnline();
    emu.UseScript([](std::string_view written) { return EchoThen(written, "ENEN"); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        emu.ClearCalls();
        // The script answers everything with "ENEN", so a one-reply command leaves an EN behind.
        // Without clearing, it would stand in front of the next echo.
        emu.Primary().toHost.clear();
        // While a card read is pending, OmrS holds "r/" back and does not send it. The reset lets
        // each row start with none pending.
        TheOmrInfo().pendingRead.cardRead.reset();
        EXPECT_EQ(OmrS(c.command), KESVAR_OK);
        std::vector<std::string> expected = {Write(c.command), Read(c.command), Read("EN")};
        if (c.pause) expected.push_back("Wait(100)");
        if (c.replies == 2) expected.push_back(Read("EN"));
        EXPECT_THAT(Calls(), ElementsAreArray(expected));
        EXPECT_EQ(ErrorCode(), "00");
    }
}

TEST_F(DispatcherTest, TheCardFeedPausesOneHundredMillisecondsBeforeItsCompletion) {
    BringOnline();
    emu.UseScript([](std::string_view written) { return EchoThen(written, "ENEN"); });
    ASSERT_EQ(OmrS("R/"), KESVAR_OK);
    const auto reads = Reads();
    ASSERT_EQ(reads.size(), 3u);  // echo, receipt, completion
    // The interval runs from the receipt to the completion, in microseconds. The upper bound
    // leaves 5 ms for whatever else happens between the two reads.
    const auto pauseUs = reads[2].timeUs - reads[1].timeUs;
    EXPECT_GE(pauseUs, 100'000u);
    EXPECT_LT(pauseUs, 105'000u);
    EXPECT_THAT(waits, ElementsAre(100u));
}

// One script refuses the feed and the other spoils its echo. The pause follows in both cases, and
// as the very last call, so after an echo mismatch it comes behind the reconnection.
TEST_F(DispatcherTest, TheCardFeedPausesAlsoWhenItFailed) {
    BringOnline();
    const emu::ScriptedReader::Script refused = [](std::string_view written) {
        return EchoThen(written, "16");
    };
    const emu::ScriptedReader::Script garbledEcho = [](std::string_view) {
        return std::string("R?EN");
    };
    for (const auto& script : {refused, garbledEcho}) {
        waits.clear();
        emu.ClearCalls();
        emu.UseScript(script);
        EXPECT_EQ(OmrS("R/"), KESVAR_FAILED);
        EXPECT_THAT(waits, ElementsAre(100u));
        EXPECT_EQ(Calls().back(), "Wait(100)");  // no completion reply is read
    }
}

// The echo must match byte for byte: "r/" does not pass for "R/", nor does a single wrong digit in
// "J 07 13/". A short or absent echo counts as a mismatch too. The code is 10, which tells it
// apart from the 18 of a bad reply.
TEST_F(DispatcherTest, AnEchoMismatchReconnectsWithoutReadingTheReply) {
    BringOnline();
    struct Case {
        std::string command;
        std::string sent;  // all the reader sends back
    };
    const Case cases[] = {
        {"Q/", "Q?EN"}, {"R/", "r/ENEN"}, {"J 07 03/", "J 07 13/ENEN"}, {"Q/", "Q"}, {"MO 3/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " answered " + c.sent);
        emu.ClearCalls();
        emu.UseScript([&c](std::string_view) { return c.sent; });
        EXPECT_EQ(OmrS(c.command.c_str()), KESVAR_FAILED);
        EXPECT_EQ(ErrorCode(), "10");
        EXPECT_TRUE(Reconnected());
        const auto calls = Calls();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0], Write(c.command));
        // The read asks for the length of the command, whatever the reader sends. For "Q/"
        // answered "Q" it is a read of 2 that delivers one byte, and substr stops at the end of
        // the shorter text in the same way.
        EXPECT_EQ(calls[1], Read(c.command.size(), c.sent.substr(0, c.command.size())));
        EXPECT_EQ(calls[2], "FT_Close()");  // straight to the reconnection
        EXPECT_EQ(Reads().size(), 1u);
    }
}

// The echo is right in each row, and then a reply is neither EN nor two digits: wrong letters, one
// byte, or nothing. The rows "ENxx", "EN" and "EN9" show that the completion is held to the same
// rule as the receipt.
TEST_F(DispatcherTest, AGarbledOrMissingReplyReconnects) {
    BringOnline();
    struct Case {
        const char* command;
        const char* replies;
    };
    for (const Case& c :
         {Case{"Q/", "NE"}, Case{"Q/", "E"}, Case{"Q/", ""}, Case{"Q/", "1x"}, Case{"R/", "ENxx"},
          Case{"R/", "EN"}, Case{"R/", "EN9"}, Case{"J 07 03/", "EN\xFF\xFF"}, Case{"r/", "x1"}}) {
        SCOPED_TRACE(c.command + std::string(" answered ") + c.replies);
        emu.ClearCalls();
        emu.UseScript([&c](std::string_view written) { return EchoThen(written, c.replies); });
        EXPECT_EQ(OmrS(c.command), KESVAR_FAILED);
        EXPECT_EQ(ErrorCode(), "18");
        EXPECT_TRUE(Reconnected());
    }
}

TEST_F(DispatcherTest, ARefusalKeepsTheLinkInStep) {
    BringOnline();
    struct Case {
        const char* command;
        const char* replies;
        const char* code;
    };
    for (const Case& c : {Case{"Q/", "16", "16"}, Case{"R/", "03", "03"}, Case{"R/", "EN16", "16"},
                          Case{"J 07 03/", "EN99", "99"}, Case{"x/", "05", "05"}}) {
        SCOPED_TRACE(c.command + std::string(" answered ") + c.replies);
        emu.ClearCalls();
        // The second exchange of a row is answered "ENEN", of which "Q/" reads only the first EN.
        // The other is dropped here before the next row starts.
        emu.Primary().toHost.clear();
        emu.UseScript(CommandReplies({{c.command, {c.replies, "ENEN"}}}));
        EXPECT_EQ(OmrS(c.command), KESVAR_FAILED);
        EXPECT_EQ(ErrorCode(), c.code);
        EXPECT_FALSE(Reconnected());
        EXPECT_EQ(emu.Primary().toHost, "");    // a refused first reply ends the exchange
        EXPECT_EQ(OmrS(c.command), KESVAR_OK);  // the next exchange is in step
    }
}

// The four answers are a refusal, a garbled reply, a spoilt echo and a success. The result still
// tells them apart, but the code is gone afterwards, so a caller that needs an earlier code must
// save it before sending "-/".
TEST_F(DispatcherTest, TheEndOfACardAlwaysLeavesTheErrorStateClear) {
    BringOnline();
    for (const char* reply : {"-/03", "-/XY", "-?EN", "-/EN"}) {
        SCOPED_TRACE(reply);
        // The answer is given whole, with its echo, because "-?EN" has to spoil the echo itself.
        emu.UseScript([reply](std::string_view) { return std::string(reply); });
        EXPECT_EQ(OmrS("-/"), std::string(reply) == "-/EN" ? KESVAR_OK : KESVAR_FAILED);
        EXPECT_EQ(ErrorCode(), "00");
        char buffer[8] = "#######";
        EXPECT_EQ(OmrG(buffer), KESVAR_FAILED);  // nothing pending: no code is reported
        EXPECT_STREQ(buffer, "#######");
    }
}

TEST_F(DispatcherTest, OnlyTheTextUpToTheFirstSlashIsSent) {
    BringOnline();
    emu.UseScript([](std::string_view written) { return EchoThen(written, "ENEN"); });
    EXPECT_EQ(OmrS("R/junk"), KESVAR_OK);
    EXPECT_EQ(OmrS("Q/R/"), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("R/", "Q/"));
}

// The limit counts the slash: 1 + 97 + 1 = 99 characters go out, 1 + 98 + 1 = 100 do not. A
// missing slash and an empty text get the same code, 06.
TEST_F(DispatcherTest, ACommandWithoutSlashOrTooLongIsRefusedUnsent) {
    BringOnline();
    emu.UseScript([](std::string_view written) { return EchoThen(written, "ENEN"); });
    const std::string longest = "Q" + std::string(97, ' ') + "/";  // 99 characters
    EXPECT_EQ(OmrS(longest.c_str()), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre(longest));

    for (const std::string& command :
         {std::string("Q"), std::string(""), "Q" + std::string(98, ' ') + "/"}) {
        SCOPED_TRACE(command.size());
        emu.ClearCalls();
        EXPECT_EQ(OmrS(command.c_str()), KESVAR_FAILED);
        EXPECT_THAT(Writes(), IsEmpty());
        char code[KESVAR_ERROR_CODE_SIZE];
        EXPECT_EQ(OmrG(code), KESVAR_OK);  // the refusal is pending like any other
        EXPECT_STREQ(code, "06");
    }
}

// The order matters: "r/" is an ordinary command on its own and is held back here only because the
// card read before it is still waiting. KESVAR_OK therefore says nothing yet about the outcome of
// the read.
TEST_F(DispatcherTest, ACardReadWithNumbersIsHeldBackForOmrG) {
    BringOnline();
    EXPECT_EQ(OmrS("r A 0001 0512/"), KESVAR_OK);
    EXPECT_EQ(OmrS("r/"), KESVAR_OK);  // held back as well while the card read waits
    EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(DispatcherTest, AFailedFirmwareDownloadIsShown) {
    BringOnline();
    EXPECT_EQ(OmrS("W D:\\FW\\NEW FW.HEX/"), KESVAR_FAILED);
    // AsUtf8 lets the expected message be written as readable text. The same words appear as GBK
    // bytes in gbk_test.cpp.
    EXPECT_THAT(AsUtf8(messages), ElementsAre("程序装载失败！"));
}

}  // namespace
}  // namespace kesvar::testing
