// The exports' on-line gate, the ONLINE handshake and the library's lifetime.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

using ExportsTest = ReaderTest;

// One export with fixed arguments, wrapped so that a single loop can call them all. Exports that
// take no output buffer ignore the pointer.
struct GatedExport {
    const char* name;
    std::function<std::int32_t(char*)> call;  // given a caller's buffer
};

const std::vector<GatedExport> kGatedExports = {
    {"OmrS", [](char*) { return OmrS("R/"); }},
    {"OmrG", [](char* b) { return OmrG(b); }},
    {"OmrSetTest", [](char*) { return OmrSetTest(1, 2); }},
    {"OmrGetValue", [](char* b) { return OmrGetValue('A', reinterpret_cast<std::int32_t*>(b)); }},
    {"OmrGetOriOrGray",
     [](char* b) { return OmrGetOriOrGray('A', reinterpret_cast<std::int32_t*>(b)); }},
    {"OmrGetCurve", [](char* b) { return OmrGetCurve(0, reinterpret_cast<std::int32_t*>(b)); }},
    {"ReadOneCard", [](char* b) { return ReadOneCard(1, 512, b); }},
    {"DownLoadFormatFile", [](char*) { return DownLoadFormatFile("card1.txt"); }},
    {"PassOneCard", [](char* b) { return PassOneCard(1, 2, b); }},
    {"AdjustGrayInfo", [](char*) { return AdjustGrayInfo(3, 7); }},
    {"AdjustCardInfo", [](char*) { return AdjustCardInfo(120, 7); }},
    {"AdjustMota", [](char*) { return AdjustMota(3); }},
    {"AdjustForeTime", [](char*) { return AdjustForeTime(-25); }},
    {"AdjustBehindTime", [](char*) { return AdjustBehindTime(0); }},
    {"DownLoadToFlash", [](char*) { return DownLoadToFlash("a.hex"); }},
    {"WriteVersion", [](char*) { return WriteVersion("V1.02"); }},
    {"ReadVersion", [](char* b) { return ReadVersion(b); }},
};

TEST_F(ExportsTest, GatedExportsDoNothingBeforeTheReaderIsOnLine) {
    for (const auto& gated : kGatedExports) {
        SCOPED_TRACE(gated.name);
        // Some rows pass this buffer on as an array of 32-bit integers, hence the alignment. Any
        // byte an export writes while off line would replace a '#' and show in the comparison
        // below.
        alignas(4) char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(gated.call(buffer), KESVAR_OFFLINE);
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
    }
    // The gate has to refuse before the driver is touched, so not one call may have reached the
    // emulator after the whole table has run.
    EXPECT_THAT(Calls(), IsEmpty());
    char code[3];
    OmrGetError(code);
    EXPECT_STREQ(code, "00");  // no error is recorded for an off-line call
}

TEST_F(ExportsTest, UngatedExportsAnswerBeforeOmrInit) {
    char code[3] = {};
    EXPECT_EQ(OmrGetError(code), KESVAR_OK);
    EXPECT_STREQ(code, "00");
    EXPECT_EQ(OmrGetSync(), 0);
    EXPECT_EQ(OmrClose(), KESVAR_OK);
    EXPECT_THAT(Calls(), IsEmpty());
}

// The second call succeeds without a handshake, even with another argument: one "ONLINE/" is
// written and the two waits occur once.
TEST_F(ExportsTest, OmrInitTwiceGreetsTheReaderOnce) {
    EXPECT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_EQ(OmrInit(7), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("ONLINE/"));
    EXPECT_THAT(waits, ElementsAre(150u, 2500u));
}

TEST_F(ExportsTest, AReaderThatDoesNotAnswerEnLeavesTheGateClosed) {
    // A wrong code, the right letters in the wrong order, an answer cut short and no answer after
    // the echo.
    for (const char* reply : {"06", "NE", "E", ""}) {
        SCOPED_TRACE(reply);
        // Each reply gets a new reader state and a reset emulator, so no round depends on what the
        // one before left behind.
        ReloadReaderState();
        emu.Reset();
        emu.UseScript([reply](std::string_view written) { return EchoThen(written, reply); });
        EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
        // A failed handshake must close the device again as its last driver call.
        EXPECT_EQ(Calls().back(), "FT_Close()");
        EXPECT_FALSE(emu.Primary().open);
        EXPECT_EQ(OmrS("Q/"), KESVAR_OFFLINE);
        char code[3];
        OmrGetError(code);
        // Neither the failed handshake nor the refused command records an error, unlike a command
        // that fails on line.
        EXPECT_STREQ(code, "00");
    }
}

TEST_F(ExportsTest, TheEchoOfOnlineIsReadButNotCompared) {
    // Seven characters fill the place of the echoed "ONLINE/", and the "EN" after them decides. An
    // ordinary command such as "Q/" does fail on a wrong echo.
    emu.UseScript([](std::string_view) { return std::string("xxxxxxxEN"); });
    EXPECT_EQ(OmrInit(0), KESVAR_OK);
}

TEST_F(ExportsTest, OmrCloseLeavesTheReaderOnLine) {
    BringOnline();
    EXPECT_EQ(OmrClose(), KESVAR_OK);
    EXPECT_EQ(OmrS("Q/"), KESVAR_OK);
    // Only the command is written, so it went out over the existing connection without a second
    // handshake.
    EXPECT_THAT(Writes(), ElementsAre("Q/"));
}

TEST_F(ExportsTest, AnOnLineReaderIsClosedOnceWhenTheLibraryIsUnloaded) {
    BringOnline();
    // Replacing the reader state ends the old one, and that is what closes the device. The exact
    // match on the call list would also catch a second close.
    ReloadReaderState();
    EXPECT_THAT(Calls(), ElementsAre("FT_Close()"));
    EXPECT_EQ(OmrS("Q/"), KESVAR_OFFLINE);  // the new reader state starts off line
}

}  // namespace
}  // namespace kesvar::testing
