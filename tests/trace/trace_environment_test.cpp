// KESVAR_TRACE as the library reads it when it is loaded. The suite runs three times, with
// the variable unset, set to "stderr" and set to a file name (tests/trace/CMakeLists.txt):
// a short session is traced to where the variable says, and nowhere when it is unset.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kesvar.h"
#include "platform/platform.h"
#include "support/reader_test.h"
#include "trace/trace.h"

namespace kesvar::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using TraceEnvironment = ReaderTest;

// Goes on line and reads a card, with the library's reader state made anew under the
// current setting.
void Session(emu::Emulator& emu) {
    emu::Card card;
    card.record = "1ABCD";
    emu.Reader()->AddCard(card);
    char record[KESVAR_RECORD_SIZE] = {};
    ASSERT_EQ(OmrInit(0), KESVAR_OK);
    ASSERT_EQ(ReadOneCard(1, 512, record), 5);
}

// The lines of the trace of this run: the file holds earlier runs' traces before it.
std::string ThisRun(const std::string& text) {
    const std::size_t start = text.rfind("kesvar trace started");
    return start == std::string::npos ? std::string() : text.substr(start);
}

constexpr const char* kCardRead =
    "sent \"r A 0001 0512/\"; received \"r A 0001 0512/\", \"EN\", \"0004\", \"1ABCD\", \"EN\"";

TEST_F(TraceEnvironment, TheSessionIsTracedWhereTheVariableSays) {
    const char* setting = std::getenv("KESVAR_TRACE");
    ::testing::internal::CaptureStderr();
    Session(emu);
    const std::string errors = ::testing::internal::GetCapturedStderr();

    if (!setting || !*setting) {
        EXPECT_FALSE(trace::On());
        EXPECT_THAT(errors, IsEmpty());
        return;
    }
    EXPECT_TRUE(trace::On());
    if (std::string(setting) == "stderr") {
        EXPECT_THAT(errors, HasSubstr("] connect: done\n"));
        EXPECT_THAT(errors, HasSubstr(std::string("] ") + kCardRead + "\n"));
        return;
    }
    EXPECT_THAT(errors, IsEmpty());
    std::ifstream file(setting, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string run = ThisRun(text.str());
    EXPECT_THAT(run, StartsWith(std::string("kesvar trace started ")));
    EXPECT_THAT(run, HasSubstr(std::string("(KESVAR_TRACE=") + setting + ")\n"));
    EXPECT_THAT(run,
                HasSubstr(std::string("] driver ") + platform::DriverLibraryName() + ": loaded\n"));
    EXPECT_THAT(run, HasSubstr(std::string("] ") + kCardRead + "\n"));
}

}  // namespace
}  // namespace kesvar::testing
