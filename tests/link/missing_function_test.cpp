// A driver that lacks FT_SetFlowControl: reported once at load, and the connection stops at
// the first wrapper whose function was never looked up.
#include "api/library.h"
#include "kesvar.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

using MissingFunctionTest = ReaderTest;

TEST_F(MissingFunctionTest, IsReportedAtLoadAndStopsTheConnectionAtTheBaudRate) {
    EXPECT_THAT(LoadTimeMessages(), ElementsAre("Error: Can't Find FT_SetFlowControl"));
    EXPECT_THAT(messages, ElementsAre("Error: Can't Find FT_SetFlowControl"));  // loaded again
    messages.clear();

    EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
    EXPECT_THAT(messages, ElementsAre("FT_SetBaudRate is not valid!"));
    // The connection got as far as the wait before the baud rate.
    const auto calls = Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "FT_SetTimeouts(3000,3000)");
    EXPECT_EQ(calls.back(), "Wait(150)");
    EXPECT_EQ(OmrS("R/"), KESVAR_OFFLINE);
}

}  // namespace
}  // namespace kesvar::testing
