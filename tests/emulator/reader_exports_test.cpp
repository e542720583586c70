// The emulated reader as the library's exports meet it: the real dispatcher, exchange and
// link against the MarkReader.
#include <cstdlib>
#include <memory>
#include <string>

#include "api/library.h"
#include "kesvar.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

using ::testing::ElementsAre;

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
    std::string ErrorCode() {
        char code[KESVAR_ERROR_CODE_SIZE] = {};
        OmrGetError(code);
        return code;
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
