// The version record: "V %s/" writes it, "v/" reads it back between two acknowledgements.
#include <algorithm>
#include <iterator>
#include <string>

#include "api/library.h"
#include "kesvar.h"
#include "protocol/command_replies.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

using VersionTest = ReaderTest;

TEST_F(VersionTest, WriteVersionSendsTheTextAndWaitsForOneAcknowledgement) {
    BringOnline();
    emu.UseScript(CommandReplies({}, "EN"));
    EXPECT_EQ(WriteVersion("V1.02"), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("V V1.02/"));
    // The acknowledgement has been read completely, so it cannot be taken for the answer to a
    // later command.
    EXPECT_EQ(emu.Primary().toHost, "");
}

TEST_F(VersionTest, WriteVersionRecordsNoCodeForARefusal) {
    BringOnline();
    // A refusal code, an unknown pair and silence are treated alike: the call fails, the code
    // stays "00" and the link is kept. A caller learns of the failure from the return value only.
    for (const char* reply : {"06", "XY", ""}) {
        SCOPED_TRACE(reply);
        emu.ClearCalls();
        emu.UseScript(CommandReplies({}, reply));
        EXPECT_EQ(WriteVersion("V1.02"), KESVAR_FAILED);
        EXPECT_EQ(ErrorCode(), "00");
        EXPECT_FALSE(Reconnected());
    }
}

TEST_F(VersionTest, AGarbledEchoRecordsATransmissionError) {
    BringOnline();
    // The script returns the raw bytes, echo included. The echo differs from the command in one
    // digit, and the correct "EN" behind it does not make up for that.
    emu.UseScript([](std::string_view) { return std::string("V V1.03/EN"); });
    EXPECT_EQ(WriteVersion("V1.02"), KESVAR_FAILED);
    EXPECT_EQ(ErrorCode(), "10");
    EXPECT_TRUE(Reconnected());
}

TEST_F(VersionTest, ATextLongerThanTheCommandHoldsIsRefusedUnsent) {
    BringOnline();
    emu.UseScript(CommandReplies({}, "EN"));
    // The limit counts the text alone, without the "V " before it and the "/" after it. One
    // character more is refused with the code "06" before anything reaches the link.
    const std::string longest(KESVAR_MAX_VERSION_TEXT, '9');
    EXPECT_EQ(WriteVersion(longest.c_str()), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("V " + longest + "/"));

    emu.ClearCalls();
    EXPECT_EQ(WriteVersion((longest + "9").c_str()), KESVAR_FAILED);
    EXPECT_THAT(Calls(), IsEmpty());
    EXPECT_EQ(ErrorCode(), "06");
}

TEST_F(VersionTest, ReadVersionDeliversTheTwelveBytesAndAZero) {
    BringOnline();
    emu.UseScript(CommandReplies({{"v/",
                                   {"EN"
                                    "KSV-2.01 \x01\xFF!"
                                    "EN"}}}));
    // The record takes 13 bytes, twelve and a zero; the two extra ones must keep their '#'.
    char version[KESVAR_VERSION_SIZE + 2];
    std::fill(std::begin(version), std::end(version), '#');
    EXPECT_EQ(ReadVersion(version), KESVAR_OK);
    // The explicit length 15 is needed because the expected text contains a zero, at which a plain
    // C string would end. The bytes 0x01 and 0xFF must pass unchanged.
    EXPECT_EQ(std::string(version, sizeof version), std::string("KSV-2.01 \x01\xFF!\0##", 15));
    EXPECT_THAT(Writes(), ElementsAre("v/"));
    EXPECT_EQ(ErrorCode(), "00");
}

TEST_F(VersionTest, ReadVersionFailures) {
    struct Case {
        const char* name;
        std::string sent;    // all the reader sends back
        std::string buffer;  // the caller's 13 bytes afterwards
        const char* code;
        bool reconnected;
    };
    const std::string untouched(13, '#');
    // A failed read can still change the buffer. Without a good echo and acknowledgement it stays
    // untouched, but once the record has begun, the bytes that arrived are kept and a zero is set
    // at the thirteenth place: "12345" is followed by seven old '#' and the zero.
    const Case cases[] = {
        {"garbled echo", "v?EN123456789012EN", untouched, "10", true},
        {"short echo", "v", untouched, "10", true},
        {"refused", "v/06", untouched, "00", false},
        {"no acknowledgement", "v/", untouched, "00", false},
        {"bad trailer", "v/EN123456789012NE", std::string("123456789012\0", 13), "00", false},
        {"short record", "v/EN12345", std::string("12345#######\0", 13), "00", false},
    };
    BringOnline();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu.ClearCalls();
        // Bytes that a failed row left unread would otherwise come ahead of the next row's echo.
        emu.Primary().toHost.clear();
        emu.UseScript([&c](std::string_view) { return c.sent; });
        char version[KESVAR_VERSION_SIZE];
        std::fill(std::begin(version), std::end(version), '#');
        EXPECT_EQ(ReadVersion(version), KESVAR_FAILED);
        EXPECT_EQ(std::string(version, sizeof version), c.buffer);
        // The "refused" row expects "00" right after a row that recorded "10", so a code must not
        // carry over into the next read.
        EXPECT_EQ(ErrorCode(), c.code);
        EXPECT_EQ(Reconnected(), c.reconnected);
    }
}

}  // namespace
}  // namespace kesvar::testing
