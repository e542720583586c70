// KESVAR_DEVICE: the converter that OmrInit connects, chosen by serial number, index or
// description, against the emulated driver with several converters attached.
#include <cstdlib>
#include <string>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "link/device_choice.h"
#include "support/reader_test.h"
#include "trace/trace.h"

namespace kesvar::testing {
namespace {

// Sets or clears the variable in the process's environment (which is where the library
// reads it on every system).
void SetDevice(const char* value) {
#if defined(_WIN32)
    // On Windows an empty value removes the variable, so null and "" have the same effect here.
    _putenv_s(DeviceChoice::kSetting, value ? value : "");
#else
    if (value) {
        // An empty value stays in the environment as a variable that is set but empty, so on these
        // systems the unset and the empty case really differ.
        setenv(DeviceChoice::kSetting, value, 1);
    } else {
        unsetenv(DeviceChoice::kSetting);
    }
#endif
}

// Attaches three converters, the first two with the same description, so that only a serial number
// or an index can tell those apart. Trace lines are collected in memory with a clock fixed at
// zero, which is why every expected line starts with "[   0.000000]".
class DeviceChoiceTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        emu.SetDevices({"FT232R USB UART", "FT232R USB UART", "USB <-> Serial"});
        emu.Devices()[0].serialNumber = "A5XK3RJT";
        emu.Devices()[1].serialNumber = "B7QZ01";
        emu.Devices()[2].serialNumber = "C1";
        trace::SetTestSink({.sink = [this](std::string_view line) { traced.emplace_back(line); },
                            .clockUs = [] { return std::uint64_t{0}; }});
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture and must be gone before the fixture is. The
        // variable belongs to the whole process, so one left set would steer the connections of
        // later tests.
        trace::SetTestSink({});
        SetDevice(nullptr);
        ReaderTest::TearDown();
    }

    // The index of the one open converter, or -1.
    int OpenIndex() const {
        int found = -1;
        for (std::size_t i = 0; i < emu.Devices().size(); ++i) {
            if (emu.Devices()[i].open) found = found < 0 ? static_cast<int>(i) : -2;
        }
        return found;
    }

    // The trace lines about the device setting.
    std::vector<std::string> DeviceLines() const {
        std::vector<std::string> out;
        for (const auto& line : traced) {
            // Other trace lines are dropped, so the tests can compare the complete list of device
            // lines exactly.
            if (line.find("device KESVAR_DEVICE=") != std::string::npos) out.push_back(line);
        }
        return out;
    }

    // Filled by the sink from SetUp; tests that loop over cases clear it so that each case sees
    // its own lines only.
    std::vector<std::string> traced;
};

// The tail of the trace line for a setting that could not be used. It lists index, serial number
// and description of the converters from SetUp and has to change together with them.
const char* const kAttached =
    "; the forms are s:SERIAL, i:INDEX, d:DESCRIPTION; attached: "
    "0 \"A5XK3RJT\" \"FT232R USB UART\", 1 \"B7QZ01\" \"FT232R USB UART\", "
    "2 \"C1\" \"USB <-> Serial\"";

TEST_F(DeviceChoiceTest, EachFormOpensItsConverterAndConfiguresIt) {
    struct Case {
        const char* setting;
        int opened;
        const char* open;  // the call that opens it
    };
    // A serial number and a description both go through FT_OpenEx, told apart by the second
    // argument, 1 or 2; an index goes through FT_Open.
    const Case cases[] = {
        {"s:B7QZ01", 1, "FT_OpenEx(\"B7QZ01\",1)"},
        {"s:A5XK3RJT", 0, "FT_OpenEx(\"A5XK3RJT\",1)"},
        {"i:1", 1, "FT_Open(1)"},
        {"i:2", 2, "FT_Open(2)"},
        {"d:USB <-> Serial", 2, "FT_OpenEx(\"USB <-> Serial\",2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // The reload closes the converter of the previous case. It comes before ClearCalls so that
        // its FT_Close is not recorded, which would shift the positions checked below.
        ReloadReaderState();
        emu.ClearCalls();
        traced.clear();
        SetDevice(c.setting);
        ASSERT_EQ(OmrInit(0), KESVAR_OK);
        EXPECT_EQ(OpenIndex(), c.opened);
        const std::vector<std::string> calls = Calls();
        // Stops the test here if the list is too short, since entries up to 4 are read next.
        ASSERT_GE(calls.size(), 5u);
        // The ordinary search, then the open of the chosen converter, then the set-up.
        EXPECT_EQ(calls[2], "FT_ListDevices(ptr,ptr,0x20000002)");
        EXPECT_EQ(calls[3], c.open);
        EXPECT_EQ(calls[4], "FT_ResetDevice()");
        EXPECT_EQ(emu.Devices()[static_cast<std::size_t>(c.opened)].baudRate, 115200u);
        EXPECT_THAT(DeviceLines(),
                    ElementsAre(std::string("[   0.000000] device KESVAR_DEVICE=\"") + c.setting +
                                "\": opened"));
    }
}

TEST_F(DeviceChoiceTest, UnsetOrEmptyOpensTheFirstReaderByDescriptionAsAlways) {
    // The cast gives both list elements the same type; a bare nullptr beside a string literal
    // would not let the loop deduce one.
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(setting ? "empty" : "unset");
        ReloadReaderState();
        emu.ClearCalls();
        traced.clear();
        SetDevice(setting);
        ASSERT_EQ(OmrInit(0), KESVAR_OK);
        EXPECT_EQ(OpenIndex(), 0);
        EXPECT_THAT(Calls(), ::testing::Contains("FT_OpenEx(\"FT232R USB UART\",2)"));
        // Without a setting the trace says nothing about the device, not even that it opened.
        EXPECT_THAT(DeviceLines(), IsEmpty());
        EXPECT_EQ(ErrorCode(), "00");
    }
}

TEST_F(DeviceChoiceTest, ASerialNumberFindsItsReaderWhereverTheDriverListsIt) {
    SetDevice("s:B7QZ01");
    ASSERT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_EQ(OpenIndex(), 1);

    // Plugged in again in the other order: the same reader, now listed first.
    ReloadReaderState();
    // Whole entries change places, so the serial number moves with its converter: B7QZ01 goes from
    // index 1 to index 0. A library that remembered the index would now open the wrong one.
    std::swap(emu.Devices()[0], emu.Devices()[1]);
    ASSERT_EQ(emu.Devices()[0].serialNumber, "B7QZ01");
    ASSERT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_EQ(OpenIndex(), 0);
}

TEST_F(DeviceChoiceTest, AReconnectionOpensTheChosenReaderAgainNotTheFirstOne) {
    SetDevice("s:B7QZ01");
    BringOnline();
    // Another program's setting changes nothing for a program on line.
    SetDevice("s:A5XK3RJT");
    // The reader now answers "Q/" with the false echo "Q?", which makes the command fail and the
    // link close and reopen its converter.
    emu.Devices()[1].reader =
        std::make_shared<emu::ScriptedReader>([](std::string_view) { return "Q?"; });
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);
    // The reopening uses the choice made at connection, although the environment now names the
    // other reader.
    EXPECT_THAT(Calls(), ::testing::Contains("FT_OpenEx(\"B7QZ01\",1)"));
    EXPECT_EQ(OpenIndex(), 1);
}

TEST_F(DeviceChoiceTest, AMalformedSettingConnectsNothingAndTheTraceNamesTheForms) {
    // The form letter must be lower case and followed by a colon and a value, and an index takes
    // digits only: "i:1a" and "i:-1" are refused, and so is one of ten digits. A bare serial
    // number is not taken as a form either.
    for (const char* setting :
         {"x:1", "s:", "d:", "i:", "i:-1", "i:1a", "i:1234567890", "A5XK3RJT", "s", "S:B7QZ01"}) {
        SCOPED_TRACE(setting);
        ReloadReaderState();
        emu.ClearCalls();
        traced.clear();
        SetDevice(setting);
        EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
        EXPECT_EQ(OpenIndex(), -1);
        EXPECT_THAT(Writes(), IsEmpty());
        EXPECT_EQ(ErrorCode(), "08");
        EXPECT_THAT(DeviceLines(),
                    ElementsAre(std::string("[   0.000000] device KESVAR_DEVICE=\"") + setting +
                                "\": not a device setting" + kAttached));
        // After the refused setting the library is not on line, so a command is turned away as
        // well.
        EXPECT_EQ(OmrS("R/"), KESVAR_OFFLINE);
    }
}

TEST_F(DeviceChoiceTest, AConverterThatIsNotAttachedIsNamedWithWhatIs) {
    struct Case {
        const char* setting;
        const char* why;
    };
    // Serial numbers compare with case, so "b7qz01" does not find B7QZ01. A description must match
    // whole, so "FT232R" does not find "FT232R USB UART". Index 3 is the first one past the three
    // converters, which count from 0.
    const Case cases[] = {
        {"s:NOPE", "no converter with serial number \"NOPE\" is attached"},
        {"s:b7qz01", "no converter with serial number \"b7qz01\" is attached"},
        {"i:3", "no converter with index 3 is attached"},
        {"d:FT232R", "no free converter described \"FT232R\" is attached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ReloadReaderState();
        emu.ClearCalls();
        traced.clear();
        SetDevice(c.setting);
        EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
        EXPECT_EQ(OpenIndex(), -1);
        EXPECT_THAT(Writes(), IsEmpty());
        EXPECT_EQ(ErrorCode(), "08");
        EXPECT_THAT(DeviceLines(),
                    ElementsAre(std::string("[   0.000000] device KESVAR_DEVICE=\"") + c.setting +
                                "\": " + c.why + kAttached));
    }

    // Nothing attached at all.
    ReloadReaderState();
    // With an empty list the reason changes from the missing serial number to there being no
    // converter at all, and the tail ends in "none" instead of kAttached.
    emu.SetDevices({});
    traced.clear();
    SetDevice("s:NOPE");
    EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
    EXPECT_EQ(ErrorCode(), "08");
    EXPECT_THAT(DeviceLines(),
                ElementsAre("[   0.000000] device KESVAR_DEVICE=\"s:NOPE\": no converter is "
                            "attached; the forms are s:SERIAL, i:INDEX, d:DESCRIPTION; "
                            "attached: none"));
}

TEST_F(DeviceChoiceTest, AReaderInUseIsToldApartFromAMissingOne) {
    // Opened on the emulator directly, so the library knows nothing of this handle. Converter 1 is
    // the one with serial number B7QZ01: it is still listed but cannot be opened a second time.
    void* other = emu.OpenDevice(1);  // another handle holds it
    SetDevice("s:B7QZ01");
    EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
    EXPECT_EQ(ErrorCode(), "08");
    EXPECT_THAT(DeviceLines(),
                ElementsAre(std::string("[   0.000000] device KESVAR_DEVICE=\"s:B7QZ01\": the "
                                        "converter is in use by another program, or this user "
                                        "may not open it") +
                            kAttached));
    emu.CloseHandle(other);
}

TEST_F(DeviceChoiceTest, TheSettingIsReadAtEveryConnection) {
    SetDevice("s:NOPE");
    EXPECT_EQ(OmrInit(0), KESVAR_FAILED);
    // There is no reload between the two attempts, so the second OmrInit can succeed only by
    // reading the variable again.
    SetDevice("i:1");  // the program corrects it and tries again
    EXPECT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_EQ(OpenIndex(), 1);
}

}  // namespace
}  // namespace kesvar::testing
