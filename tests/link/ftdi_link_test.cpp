// The link's set-up sequences, device search and byte transfer, driven through OmrInit and
// OmrS against the emulated driver.
#include <string>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

using LinkTest = ReaderTest;

// The calls of one device search. The first two listings pass no table; the third passes one to
// receive the descriptions, and the open then goes by description.
const std::vector<std::string> kSearch = {
    "FT_ListDevices(ptr,null,0x80000000)",
    "FT_ListDevices(ptr,null,0x80000000)",
    "FT_ListDevices(ptr,ptr,0x20000002)",
    "FT_OpenEx(\"FT232R USB UART\",2)",
};

TEST_F(LinkTest, FirstConnectionConfiguresThePortThenGreetsTheReader) {
    ASSERT_EQ(OmrInit(0), KESVAR_OK);
    std::vector<std::string> expected = kSearch;
    // Waits are recorded in the same list as driver calls, so their place in the sequence is
    // checked too. The greeting "ONLINE/" is 7 bytes and comes back as an echo of 7, followed by
    // the 2-byte answer "EN" and a last wait.
    expected.insert(expected.end(), {
                                        "FT_ResetDevice()",
                                        "FT_Purge(1)",
                                        "FT_ResetDevice()",
                                        "FT_SetTimeouts(3000,3000)",
                                        "Wait(150)",
                                        "FT_SetBaudRate(115200)",
                                        "FT_SetDataCharacteristics(8,0,2)",
                                        "FT_SetFlowControl(0,17,17)",
                                        "FT_Write(\"ONLINE/\")",
                                        "FT_Read(7)=\"ONLINE/\"",
                                        "FT_Read(2)=\"EN\"",
                                        "Wait(2500)",
                                    });
    EXPECT_THAT(Calls(), ElementsAreArray(expected));
    EXPECT_THAT(messages, IsEmpty());
}

TEST_F(LinkTest, ReconnectionAfterAGarbledEchoSkipsTheSecondResetAndTheWait) {
    BringOnline();
    // The echo "Q?" differs from the "Q/" that was sent, so the link gives up after those 2 bytes
    // and does not read the "EN" behind them.
    emu.UseScript([](std::string_view) { return EchoThen("Q?", "EN"); });
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);

    std::vector<std::string> expected = {"FT_Write(\"Q/\")", "FT_Read(2)=\"Q?\"", "FT_Close()"};
    expected.insert(expected.end(), kSearch.begin(), kSearch.end());
    // The list ends with flow control: the port is set up again, but neither the greeting nor the
    // failed command is sent on the new connection.
    expected.insert(expected.end(), {
                                        "FT_ResetDevice()",
                                        "FT_Purge(1)",
                                        "FT_SetTimeouts(3000,3000)",
                                        "FT_SetBaudRate(115200)",
                                        "FT_SetDataCharacteristics(8,0,2)",
                                        "FT_SetFlowControl(0,17,17)",
                                    });
    EXPECT_THAT(Calls(), ElementsAreArray(expected));
    EXPECT_THAT(waits, IsEmpty());
}

TEST_F(LinkTest, NoDeviceMeansNothingIsOpened) {
    emu.SetDevices({});
    EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
    // A first count of zero ends the search, before the second count, the table or an open.
    EXPECT_THAT(Calls(), ElementsAre("FT_ListDevices(ptr,null,0x80000000)"));
    EXPECT_EQ(OmrS("R/"), KESVAR_OFFLINE);
}

TEST_F(LinkTest, ADeviceWithAnotherDescriptionIsListedButNotOpened) {
    emu.SetDevices({"USB <-> Serial"});
    EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
    EXPECT_THAT(Calls(), ElementsAreArray(kSearch));
    // The last call is FT_OpenEx, so it is the driver that refuses the description; the link does
    // not compare the listed names itself before trying.
    EXPECT_EQ(emu.Calls().back().status, 2u);  // device not found
    EXPECT_FALSE(emu.Primary().open);
}

TEST_F(LinkTest, TheReaderIsFoundAmongSeveralDevices) {
    emu.SetDevices({"USB <-> Serial", "FT232R USB UART", "Other"});
    EXPECT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_TRUE(emu.Devices()[1].open);
    EXPECT_EQ(emu.Devices()[1].baudRate, 115200u);
    EXPECT_EQ(emu.Devices()[1].parity, 2);
}

TEST_F(LinkTest, MoreDevicesThanTheFirstTableHoldsAreListedIntoALargerOne) {
    // The driver writes one description per device into the table it is handed.
    std::vector<std::string> descriptions(FtdiLink::kMaxListedDevices + 6, "USB <-> Serial");
    // The reader comes last, at position kMaxListedDevices + 7, so it lies beyond what the first
    // table can hold.
    descriptions.push_back("FT232R USB UART");
    emu.SetDevices(descriptions);
    EXPECT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_TRUE(emu.Devices().back().open);
}

TEST_F(LinkTest, AFailedConfigurationStepLeavesTheDeviceOpenUntilTheNextSearch) {
    // Makes the named function return status 4 until the setting is changed; passing 0 further
    // down lets it succeed again.
    emu.FailFunction("FT_SetBaudRate", 4);
    EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
    EXPECT_EQ(Calls().back(), "FT_SetBaudRate(115200)");
    // The link does not close the device when a step fails. It keeps the handle, which is why the
    // next connection can begin with FT_Close.
    EXPECT_TRUE(emu.Primary().open);

    emu.FailFunction("FT_SetBaudRate", 0);
    emu.ClearCalls();
    EXPECT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_EQ(Calls().front(), "FT_Close()");  // the search starts from a closed device
}

TEST_F(LinkTest, EachConfigurationStepThatFailsEndsTheConnection) {
    for (const char* function :
         {"FT_ListDevices", "FT_OpenEx", "FT_ResetDevice", "FT_Purge", "FT_SetTimeouts",
          "FT_SetDataCharacteristics", "FT_SetFlowControl"}) {
        SCOPED_TRACE(function);
        // A case that fails after the open leaves the device open, so the reload closes it before
        // the emulator is reset.
        ReloadReaderState();
        // The reset also lifts the failure of the previous case. Otherwise FT_ListDevices, the
        // first one, would go on failing and stop every later case at the search.
        emu.Reset();
        emu.FailFunction(function, 4);
        EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
        // The failing function must be the last one called, which shows that no later step is
        // tried.
        EXPECT_EQ(emu.Calls().back().function, function);
        EXPECT_EQ(Writes().size(), 0u);
    }
}

TEST_F(LinkTest, AReadFromASilentReaderReturnsNothingAfterTheReadTimeOut) {
    BringOnline();
    emu.UseScript([](std::string_view) { return std::string(); });
    char buffer[2] = {'x', 'y'};
    const auto before = emu.NowUs();
    EXPECT_EQ(TheOmrInfo().link->ReadBytes(buffer, 2), 0);
    // The 3000 ms read time-out passes in the emulator's virtual time, so the test itself does not
    // wait for it.
    EXPECT_EQ(emu.NowUs() - before, 3'000'000u);
    EXPECT_EQ(buffer[0], 'x');  // nothing of the buffer is written
}

TEST_F(LinkTest, AShortReadDeliversWhatArrivedAtTheStartOfTheBuffer) {
    BringOnline();
    // Puts one byte straight into the receive queue without a command. The read asks for 3, gets 1
    // and leaves the rest of the buffer as it was.
    emu.Primary().toHost = "A";
    char buffer[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(TheOmrInfo().link->ReadBytes(buffer, 3), 1);
    EXPECT_EQ(std::string(buffer, 4), "Axyz");
}

TEST_F(LinkTest, AReadNeverCountsMoreBytesThanItAskedFor) {
    BringOnline();
    emu.Primary().readCountSurplus = 5;  // a driver that reports more than it delivered
    emu.Primary().toHost = "ENxy";
    char buffer[4] = {};
    // The driver would report 2 + 5 = 7 bytes for this read; the link limits the count to the 2 it
    // asked for, so a caller never takes bytes beyond its request as received.
    EXPECT_EQ(TheOmrInfo().link->ReadBytes(buffer, 2), 2);
    // Drops the "xy" left unread, which would otherwise be taken for the start of the next echo.
    // The surplus stays on, so the command below has to work with the wrong counts too.
    emu.Primary().toHost.clear();
    emu.UseScript([](std::string_view written) { return EchoThen(written, "EN"); });
    EXPECT_EQ(OmrS("Q/"), KESVAR_OK);
}

TEST_F(LinkTest, UnloadingClosesTheDeviceOnce) {
    BringOnline();
    ReloadReaderState();
    // The exact match shows that unloading closes once and makes no other driver call.
    EXPECT_THAT(Calls(), ElementsAre("FT_Close()"));
    EXPECT_FALSE(emu.Primary().open);
}

}  // namespace
}  // namespace kesvar::testing
