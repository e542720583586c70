// The emulated reader as the library's exports meet it: the real dispatcher, exchange and
// link against the MarkReader.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "api/library.h"
#include "kesvar.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

class ReaderExportsTest : public ReaderTest {
protected:
    emu::MarkReader& UseDeck(const char* text) {
        auto reader = std::make_shared<emu::MarkReader>();
        const emu::DeckResult deck = emu::ParseCardDeck(text);
        EXPECT_TRUE(deck.Ok()) << deck.error;
        reader->LoadDeck(deck.deck);
        emu.SetReader(reader);
        return *reader;
    }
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
