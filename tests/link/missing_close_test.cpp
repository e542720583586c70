// A driver that lacks FT_Close: reported once at load, and a device that was opened is never
// forgotten: each attempt to close it is reported, and the handle is kept, since the driver
// still holds the device open.
#include "api/library.h"
#include "kesvar.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

using MissingCloseTest = ReaderTest;

TEST_F(MissingCloseTest, EveryCloseIsReportedAndTheHandleIsKept) {
    EXPECT_THAT(messages, ElementsAre("Error: Can't Find FT_Close"));  // loaded again
    messages.clear();

    // The lookup stopped at FT_Close: the connection opens the device, then stops.
    EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
    EXPECT_THAT(messages, ElementsAre("FT_ResetDevice is not valid!"));
    EXPECT_TRUE(emu.Primary().open);
    messages.clear();

    // The next search starts by closing the device it holds.
    EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
    EXPECT_EQ(messages.front(), "FT_Close is not valid!");
    messages.clear();

    // So does the unload; the reader state made after it finds FT_Close missing again.
    ReloadReaderState();
    EXPECT_THAT(messages, ElementsAre("FT_Close is not valid!", "Error: Can't Find FT_Close"));
}

}  // namespace
}  // namespace kesvar::testing
