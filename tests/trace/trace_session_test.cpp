// The trace of the library's real exchanges with the emulated reader: going on line, a card
// read, a refusal and a reconnection, line by line (the time of each line cut off, except
// where the test is about it).
#include <string>
#include <vector>

#include "kesvar.h"
#include "platform/platform.h"
#include "support/reader_test.h"
#include "trace/trace.h"

namespace kesvar::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// The time at the start of a line, "[   2.513482] ...", in seconds.
double Seconds(const std::string& line) { return std::stod(line.substr(1, line.find(']') - 1)); }

class TraceSession : public ReaderTest {
protected:
    void SetUp() override {
        // Installed first, so that the trace sees the library's reader state being made.
        trace::SetTestSink({.sink = [this](std::string_view line) { lines.emplace_back(line); },
                            .clockUs = [this] { return emu.NowUs(); }});
        ReaderTest::SetUp();
    }
    void TearDown() override {
        ReaderTest::TearDown();
        trace::SetTestSink({});
    }

    // The lines so far without their time, and the record emptied. The last exchange of a
    // call is written when the export returns.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        for (const std::string& line : lines) out.push_back(line.substr(line.find("] ") + 2));
        lines.clear();
        return out;
    }

    std::vector<std::string> lines;
};

TEST_F(TraceSession, GoingOnLine) {
    ASSERT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_THAT(Take(),
                ElementsAre(std::string("driver ") + platform::DriverLibraryName() + ": loaded",
                            "wait 150 ms", "connect: done",
                            "sent \"ONLINE/\"; received \"ONLINE/\", \"EN\"", "wait 2500 ms"));
}

TEST_F(TraceSession, ACardRead) {
    BringOnline();
    lines.clear();
    emu::Card card;
    card.record = "1AB\x01";
    emu.Reader()->AddCard(card);
    char record[KESVAR_RECORD_SIZE] = {};
    ASSERT_EQ(ReadOneCard(1, 512, record), 4);
    // Each line has the time it began: the completion reply comes 100 ms after the wait.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_GE(Seconds(lines[2]) - Seconds(lines[1]), 0.1);
    EXPECT_THAT(Take(), ElementsAre("sent \"R/\"; received \"R/\", \"EN\"", "wait 100 ms",
                                    "received \"EN\"",
                                    "sent \"r A 0001 0512/\"; received \"r A 0001 0512/\", "
                                    "\"EN\", \"0003\", \"1AB\" 01, \"EN\"",
                                    "sent \"-/\"; received \"-/\", \"EN\""));
}

TEST_F(TraceSession, ACardReadWithABarcode) {
    BringOnline();
    const emu::DeckResult deck = emu::ParseCardDeck("card: 1AB\nbarcode: code39 AB12\ncard: 2CD\n");
    ASSERT_TRUE(deck.Ok()) << deck.error;
    emu.Reader()->LoadDeck(deck.deck);
    ASSERT_EQ(DownLoadFormatFile("f 3 010 050 02 04/"), KESVAR_OK);  // Code 39, 4 characters
    lines.clear();

    char record[KESVAR_RECORD_SIZE + 4] = {};
    ASSERT_EQ(ReadOneCard(1, 512, record), 7);
    EXPECT_STREQ(record, "AB121AB");
    std::vector<std::string> traced = Take();
    ASSERT_EQ(traced.size(), 7u);
    // The waveform's samples are the emulator's; only the framing of their line is checked.
    EXPECT_THAT(traced[4], StartsWith("sent \"PR/\"; received \"PR/\", \"EN\", \"0"));
    traced[4] = "PR/";
    EXPECT_THAT(
        traced,
        ElementsAre("sent \"R/\"; received \"R/\", \"EN\"", "wait 100 ms", "received \"EN\"",
                    "sent \"r A 0001 0512/\"; received \"r A 0001 0512/\", "
                    "\"EN\", \"0002\", \"1AB\", \"EN\"",
                    "PR/", "barcode Code 39: \"AB12\"", "sent \"-/\"; received \"-/\", \"EN\""));

    // A card without a barcode: the reader sends no samples.
    ASSERT_EQ(ReadOneCard(1, 512, record), 7);
    EXPECT_STREQ(record, "....2CD");
    traced = Take();
    EXPECT_THAT(traced, Contains("sent \"PR/\"; received \"PR/\", \"EN\", \"0000\""));
    EXPECT_THAT(traced, Contains("barcode Code 39: not decoded, nothing"));
}

TEST_F(TraceSession, ARefusal) {
    BringOnline();
    lines.clear();
    char record[KESVAR_RECORD_SIZE] = {};
    ASSERT_EQ(ReadOneCard(1, 512, record), 0);  // the hopper is empty
    EXPECT_THAT(Take(), ElementsAre("sent \"R/\"; received \"R/\", \"EN\"", "wait 100 ms",
                                    "received \"16\"", "error 16: 无纸"));
}

TEST_F(TraceSession, AReconnection) {
    BringOnline();
    lines.clear();
    emu.Reader()->AddFault(emu::ParseFault("garbled-echo command=Q nth=1").faults.at(0));
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);
    EXPECT_THAT(Take(), ElementsAre("sent \"Q/\"; received \"#/\"", "error 10: 传输错误",
                                    "reconnect: done"));
    // The next command goes out on the re-opened link.
    EXPECT_EQ(OmrS("Q/"), KESVAR_OK);
    EXPECT_THAT(Take(), ElementsAre("sent \"Q/\"; received \"Q/\", \"EN\""));
}

TEST_F(TraceSession, AReadThatTimesOutAndAFailingDriverFunction) {
    BringOnline();
    lines.clear();
    emu.Reader()->AddFault(emu::ParseFault("silence command=Q nth=1").faults.at(0));
    emu.FailFunction("FT_OpenEx", 3);
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);
    EXPECT_THAT(Take(),
                ElementsAre("sent \"Q/\"; received nothing (0 of 2 bytes: timed out)",
                            "error 10: 传输错误", "FT_OpenEx: status 3", "reconnect: failed"));
}

}  // namespace
}  // namespace kesvar::testing
