// The emulated reader as the library's exports meet it: the real dispatcher, exchange and
// link against the MarkReader.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

class ReaderExportsTest : public ReaderTest {
protected:
    // A file in a folder of the test's own; its path.
    std::string WriteFile(const char* name, std::string_view content) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto directory =
            std::filesystem::temp_directory_path() /
            (std::string("kesvar-") + info->test_suite_name() + "-" + info->name());
        std::filesystem::create_directories(directory);
        const auto path = directory / name;
        std::ofstream(path, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return path.string();
    }
    // A file name in the test's folder that names no file.
    std::string MissingFile(const char* name) {
        const std::string path = WriteFile(name, "");
        std::filesystem::remove(path);
        return path;
    }
    // The reader and the library are in step: the next card read returns the next card's
    // record whole, and the error state says "00".
    void ExpectNextCard(const std::string& record) {
        char buffer[KESVAR_RECORD_SIZE + 1] = {};
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(ReadOneCard(1, 2, buffer), static_cast<std::int32_t>(record.size()));
        EXPECT_EQ(std::string(buffer, record.size()), record);
        EXPECT_EQ(buffer[record.size()], '\0');
        EXPECT_EQ(ErrorCode(), "00");
    }
    void AddFault(const char* text) { emu.Reader()->AddFault(emu::ParseFault(text).faults.at(0)); }
    // The record since it was last cleared holds no driver call (notes, such as waits, only).
    bool NoDriverCall() const {
        return std::all_of(emu.Calls().begin(), emu.Calls().end(),
                           [](const emu::DriverCall& call) { return call.function.empty(); });
    }
};

TEST_F(ReaderExportsTest, CardsAreFedUntilTheHopperIsEmpty) {
    auto& reader = UseDeck("card: 1A\ncard: 2B\n");
    BringOnline();
    EXPECT_EQ(OmrS("R/"), KESVAR_OK);
    EXPECT_EQ(OmrS("-/"), KESVAR_OK);
    EXPECT_EQ(OmrS("R/"), KESVAR_OK);
    EXPECT_EQ(OmrS("R/"), KESVAR_FAILED);
    EXPECT_EQ(ErrorCode(), "16");
    EXPECT_FALSE(Reconnected());
    EXPECT_EQ(reader.CardsFed(), 2);
    EXPECT_THAT(reader.Commands(), ElementsAre("ONLINE/", "R/", "-/", "R/", "R/"));
}

TEST_F(ReaderExportsTest, EveryClassGetsTheRepliesTheDispatcherWaitsFor) {
    BringOnline();
    for (const char* command :
         {"Q/", "H/", "Y 1/", "-/", "J 07 03/", "MO 3/", "m 25 S/", "M 1 S/", "T 1 2/", "X/"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(OmrS(command), KESVAR_OK);
        EXPECT_EQ(emu.Primary().toHost, "");  // nothing left over for the next command
    }
    EXPECT_FALSE(Reconnected());
}

TEST_F(ReaderExportsTest, InjectedFaultsReachTheCallerAsTheirCodes) {
    struct Case {
        const char* fault;
        const char* command;
        const char* code;
        bool reconnected;
    };
    const Case cases[] = {
        {"garbled-echo", "Q/", "10", true},
        {"garbled-reply", "Q/", "18", true},
        {"short-reply reply=2", "J 07 03/", "18", true},
        {"silence", "Q/", "10", true},
        {"refuse code=03", "R/", "03", false},
        {"refuse code=07 reply=2", "MO 3/", "07", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ReloadReaderState();
        emu.Reset();
        UseDeck("card: 1\n");
        BringOnline();
        emu.Reader()->AddFault(emu::ParseFault(c.fault).faults.at(0));
        EXPECT_EQ(OmrS(c.command), KESVAR_FAILED);
        EXPECT_EQ(ErrorCode(), c.code);
        EXPECT_EQ(Reconnected(), c.reconnected);
    }
}

TEST_F(ReaderExportsTest, ReadOneCardDeliversTheDeckCardByCard) {
    auto& reader = UseDeck("card: 7ABC\ncard: 2XYZW\n");
    BringOnline();
    char record[KESVAR_RECORD_SIZE];
    EXPECT_EQ(ReadOneCard(1, 512, record), 4);
    EXPECT_STREQ(record, "7ABC");
    EXPECT_EQ(reader.ReadArguments(), (std::array<int, 2>{1, 512}));
    EXPECT_EQ(ReadOneCard(3, 20, record), 5);
    EXPECT_STREQ(record, "2XYZW");
    EXPECT_EQ(ReadOneCard(1, 512, record), KESVAR_FAILED);  // the hopper is empty
    EXPECT_STREQ(record, "16");
    EXPECT_FALSE(Reconnected());
}

TEST_F(ReaderExportsTest, TheReaderHoldsExactlyTheFormatDownloaded) {
    auto& reader = UseDeck("");
    BringOnline();
    const std::string path = WriteFile("card.txt",
                                       "; demo sheet\r\n"
                                       "L 040/ T 1/\r\n"
                                       "F 1 2/ this line is skipped/\n"
                                       "f 2 050 010 05 10/ ; descending positions\n"
                                       "X 1 ; a command goes on after a comment\n"
                                       " 2/");
    EXPECT_EQ(DownLoadFormatFile(path.c_str()), KESVAR_OK);  // an absolute path
    EXPECT_THAT(reader.Format(), ElementsAre("L 040/", "T 1/", "f 2 010 050 05 10/", "X 1 2/"));
    EXPECT_EQ(OmrGetSync(), 40);
    EXPECT_TRUE(TheOmrInfo().cardFormat.barcodeEnabled);
    EXPECT_TRUE(TheOmrInfo().cardFormat.barcodeAfterFirst);

    EXPECT_EQ(DownLoadFormatFile("f 1 30 30 5 8/Q 1/"), KESVAR_OK);  // a format text
    EXPECT_THAT(reader.Format(), ElementsAre("f 1 030 030 05 08/", "Q 1/"));
    EXPECT_FALSE(TheOmrInfo().cardFormat.barcodeEnabled);  // a text's later command clears it
    EXPECT_EQ(OmrGetSync(), 40);                           // kept from the earlier format
}

TEST_F(ReaderExportsTest, TheReaderHoldsTheFirmwareByteForByte) {
    auto& reader = UseDeck("");
    BringOnline();
    const std::string image(
        "\x02:10/\x00\xFF"
        "0100\r\n",
        11);
    EXPECT_EQ(DownLoadToFlash(WriteFile("main.hex", image).c_str()), KESVAR_OK);
    EXPECT_EQ(reader.Firmware(), image);
    EXPECT_EQ(OmrS("Q/"), KESVAR_OK);  // back in step after the download
}

TEST_F(ReaderExportsTest, TheVersionRecordIsWrittenAndReadBack) {
    UseDeck("");
    BringOnline();
    EXPECT_EQ(WriteVersion("V1.02"), KESVAR_OK);
    char version[KESVAR_VERSION_SIZE];
    EXPECT_EQ(ReadVersion(version), KESVAR_OK);
    EXPECT_STREQ(version, "V1.02       ");
}

// The paths below failed without a trace, left the reader in another mode, or reported a
// failure as success; each is followed by the next ordinary card read.

TEST_F(ReaderExportsTest, AFormatFileThatCannotBeReadSendsNothing) {
    auto& reader = UseDeck("card: 1A\ncard: 2B\ncard: 3C\n");
    BringOnline();
    const std::string missing = MissingFile("card.txt");
    EXPECT_EQ(DownLoadFormatFile(missing.c_str()), KESVAR_FAILED);
    EXPECT_EQ(OmrS(("S " + missing.substr(missing.rfind('/') + 1) + "/").c_str()), KESVAR_FAILED);
    EXPECT_EQ(messages.size(), 2u);  // "cannot open the format file", each time
    EXPECT_EQ(reader.CurrentMode(), emu::MarkReader::Mode::Normal);
    EXPECT_THAT(reader.Commands(), ElementsAre("ONLINE/"));
    ExpectNextCard("1A");
    ExpectNextCard("2B");
}

TEST_F(ReaderExportsTest, ARefusedCommandOfAFormatTextEndsTheDownloadAndKeepsTheCode) {
    auto& reader = UseDeck("card: 1A\n");
    BringOnline();
    reader.RefuseFormatCommand("f ", "05");
    EXPECT_EQ(DownLoadFormatFile("T 1/f 1 2 3 4 5/B 2/"), KESVAR_FAILED);
    EXPECT_EQ(ErrorCode(), "05");
    EXPECT_EQ(reader.CurrentMode(), emu::MarkReader::Mode::Normal);
    EXPECT_THAT(reader.Format(), ElementsAre("T 1/"));  // what came before the refusal
    ExpectNextCard("1A");
}

TEST_F(ReaderExportsTest, AFirmwareFileThatCannotBeReadSendsNothing) {
    auto& reader = UseDeck("card: 1A\n");
    BringOnline();
    const std::string missing = MissingFile("main.hex");
    EXPECT_EQ(DownLoadToFlash(missing.c_str()), KESVAR_FAILED);
    EXPECT_EQ(OmrS("W main.hex/"), KESVAR_FAILED);
    EXPECT_EQ(reader.CurrentMode(), emu::MarkReader::Mode::Normal);
    EXPECT_EQ(reader.FirmwareReceived(), "");
    EXPECT_THAT(reader.Commands(), ElementsAre("ONLINE/"));
    ExpectNextCard("1A");
    EXPECT_EQ(reader.Firmware(), "");  // the next command did not become an image
}

TEST_F(ReaderExportsTest, AStatusThatDoesNotComeIsAFailedRead) {
    UseDeck("card: 1A\ncard: 2B\n");
    BringOnline();
    char status[KESVAR_RECORD_SIZE] = {};

    AddFault("refuse code=05 command=r/ nth=1");
    EXPECT_EQ(OmrS("r/"), KESVAR_FAILED);
    EXPECT_EQ(OmrG(status), KESVAR_OK);  // the reader's code
    EXPECT_STREQ(status, "05");
    emu.ClearCalls();
    const std::uint64_t before = emu.NowUs();
    EXPECT_EQ(OmrG(status), KESVAR_FAILED);  // no status is waited for
    EXPECT_THAT(Calls(), IsEmpty());
    EXPECT_EQ(emu.NowUs(), before);

    AddFault("short-record command=r/ nth=1");
    EXPECT_EQ(OmrS("r/"), KESVAR_OK);
    EXPECT_EQ(OmrG(status), KESVAR_FAILED);  // two of the four status bytes
    EXPECT_STREQ(status, "");
    EXPECT_EQ(ErrorCode(), "18");
    EXPECT_TRUE(Reconnected());

    EXPECT_EQ(OmrS("r/"), KESVAR_OK);  // a whole status again: two cards left
    EXPECT_EQ(OmrG(status), 4);
    EXPECT_STREQ(status, "0002");
    ExpectNextCard("1A");
}

TEST_F(ReaderExportsTest, NumbersOfSixDigitsAreRefusedUnsent) {
    UseDeck("card: 1A\ncard: 2B\n");
    BringOnline();
    for (const char* command : {"I 123456/", "I 1 1 1 100000 2/", "r A 123456 7/", "4 1234567/"}) {
        SCOPED_TRACE(command);
        emu.ClearCalls();
        EXPECT_EQ(OmrS(command), KESVAR_FAILED);
        EXPECT_EQ(ErrorCode(), "06");
        EXPECT_THAT(Writes(), IsEmpty());
    }
    char record[KESVAR_RECORD_SIZE];
    EXPECT_EQ(OmrG(record), KESVAR_FAILED);  // nothing was left to fetch
    emu.ClearCalls();
    EXPECT_EQ(ReadOneCard(123456, 1, record), KESVAR_FAILED);  // the card is fed and ended
    EXPECT_EQ(ErrorCode(), "06");
    EXPECT_THAT(Writes(), ElementsAre("R/", "-/"));
    ExpectNextCard("2B");
}

TEST_F(ReaderExportsTest, ARecordWithZeroBytesIsDeliveredWhole) {
    UseDeck("card: 7A\\x00BC\\x00\ncard: 2B\n");
    BringOnline();
    ExpectNextCard(std::string("7A\0BC\0", 6));
    EXPECT_EQ(OmrS("R/"), KESVAR_OK);
    EXPECT_EQ(OmrS("r A 1 2/"), KESVAR_OK);
    char record[KESVAR_RECORD_SIZE];
    EXPECT_EQ(OmrG(record), 2);
    EXPECT_STREQ(record, "2B");
}

TEST_F(ReaderExportsTest, AClosedLinkFailsAtOnceAndOmrInitBringsTheReaderBack) {
    auto& reader = UseDeck("card: 1A\ncard: 2B\n");
    BringOnline();
    // Unplugged during a format download: a command gets no echo, and the reconnection finds
    // no device to open; the terminator then goes nowhere (no driver call with no handle).
    emu.FailFunction("FT_OpenEx", 2);
    AddFault("silence command=A nth=1");
    EXPECT_EQ(DownLoadFormatFile("T 1/A 1/B 2/"), KESVAR_FAILED);
    EXPECT_EQ(ErrorCode(), "10");
    EXPECT_EQ(emu.StaleHandleCalls(), 0);

    emu.ClearCalls();
    char buffer[KESVAR_RECORD_SIZE] = {};
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);
    EXPECT_EQ(ErrorCode(), "08");
    EXPECT_EQ(ReadOneCard(1, 2, buffer), KESVAR_FAILED);
    EXPECT_STREQ(buffer, "08");
    EXPECT_EQ(ReadVersion(buffer), KESVAR_FAILED);
    EXPECT_EQ(DownLoadFormatFile("Q 1/"), KESVAR_FAILED);
    EXPECT_EQ(DownLoadToFlash(WriteFile("main.hex", "ab").c_str()), KESVAR_FAILED);
    EXPECT_EQ(ErrorCode(), "08");
    EXPECT_TRUE(NoDriverCall());

    // Plugged in again.
    emu.FailFunction("FT_OpenEx", 0);
    EXPECT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_THAT(reader.Commands(), ElementsAre("ONLINE/", "S a.txt/", "T 1/", "A 1/", "ONLINE/"));
    ExpectNextCard("1A");
    const std::size_t sent = reader.Commands().size();
    EXPECT_EQ(OmrInit(0), KESVAR_OK);  // on line with an open link: nothing is sent again
    EXPECT_EQ(reader.Commands().size(), sent);
}

TEST_F(ReaderExportsTest, AFailedCardReadOrPassLeavesItsReasonAfterTheCardIsEnded) {
    struct Case {
        const char* fault;
        const char* code;
    };
    const Case cases[] = {
        {"refuse code=14 command=r nth=1", "14"},
        {"garbled-reply command=r nth=1 reply=2", "18"},
        {"long-record command=r nth=1", "18"},
        {"silence command=r nth=1", "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ReloadReaderState();
        emu.Reset();
        auto& reader = UseDeck("card: 1A\ncard: 2B\n");
        BringOnline();
        AddFault(c.fault);
        char record[KESVAR_RECORD_SIZE];
        EXPECT_EQ(ReadOneCard(1, 2, record), KESVAR_FAILED);
        EXPECT_EQ(reader.Commands().back(), "-/");
        EXPECT_EQ(ErrorCode(), c.code);
        ExpectNextCard("2B");
    }

    UseDeck("card: 1A\n");
    AddFault("refuse code=07 command=I\\x203 nth=1");
    char buffer[KESVAR_ERROR_CODE_SIZE] = {};
    EXPECT_EQ(PassOneCard(1, 2, buffer), KESVAR_FAILED);
    EXPECT_STREQ(buffer, "07");
    EXPECT_EQ(ErrorCode(), "07");
    EXPECT_EQ(PassOneCard(1, 2, buffer), KESVAR_OK);
    EXPECT_EQ(ErrorCode(), "00");  // a successful pass still ends with "00"
}

TEST_F(ReaderExportsTest, AShortSampleBlockIsZeroFilledAndRecorded) {
    UseDeck("card: 1A\n");
    BringOnline();
    AddFault("short-record command=I\\x204 nth=1");
    EXPECT_EQ(OmrS("I 4/"), KESVAR_OK);
    EXPECT_EQ(ErrorCode(), "18");
    const int count = TheOmrInfo().samples.sensorDataA->Count();
    ASSERT_GT(count, 1);
    std::vector<std::int32_t> values(static_cast<std::size_t>(count), -1);
    EXPECT_EQ(OmrGetCurve(0, values.data()), count);
    EXPECT_EQ(values.back(), 0);         // the samples that did not arrive
    EXPECT_EQ(OmrS("I 4/"), KESVAR_OK);  // whole this time
    EXPECT_EQ(ErrorCode(), "00");
    ExpectNextCard("1A");
}

TEST_F(ReaderExportsTest, AProgramMayEndWhileTheReaderIsOnLine) {
    // The library's reader state closes the device while the program's static objects are
    // destroyed: the emulated driver must still be there to answer.
    EXPECT_EXIT(
        {
            OmrInit(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kesvar::testing
