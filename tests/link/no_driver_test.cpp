// Without any driver: nothing is shown at load, and OmrInit fails through the wrappers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "platform/platform.h"
#include "support/matchers.h"

namespace kesvar::testing {
namespace {

TEST(NoDriverTest, LoadsSilentlyAndFailsToConnect) {
    std::vector<std::string> messages;
    platform::SetHooks(
        {.wait = [](std::uint32_t) {},
         .showMessage = [&](std::string_view text) { messages.emplace_back(text); }});
    ReloadReaderState();
    EXPECT_THAT(messages, IsEmpty());

    EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
    // Nothing is open, so nothing is closed: the first driver function needed is the listing.
    EXPECT_THAT(messages, ElementsAre("FT_ListDevices is not valid!"));
    EXPECT_EQ(OmrS("R/"), KESVAR_OFFLINE);
    char code[3];
    EXPECT_EQ(OmrGetError(code), KESVAR_OK);
    EXPECT_STREQ(code, "00");

    messages.clear();
    ReloadReaderState();  // unloading with nothing open shows nothing
    EXPECT_THAT(messages, IsEmpty());
    platform::SetHooks({});
}

}  // namespace
}  // namespace kesvar::testing
