// The fault texts and the emulated driver's environment settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "kesvar_emulator/emulator.h"
#include "support/matchers.h"

namespace kesvar::testing {
namespace {

TEST(FaultText, ReadsEveryKindAndSetting) {
    // Faults are separated by semicolons or line ends and their settings by spaces, so a space
    // inside a value is written \x20. The doubled backslash passes the escape on to the parser
    // instead of the C++ compiler.
    const emu::FaultList list = emu::ParseFaults(
        "refuse code=16 command=R nth=2; silence rate=0.05\n"
        "garbled-echo command=r\\x20A; garbled-reply reply=2; short-reply;"
        "short-record command=PR; long-record bytes=3000; bad-count count=12\\x20x");
    ASSERT_TRUE(list.Ok()) << list.error;
    ASSERT_EQ(list.faults.size(), 8u);
    const emu::Fault& refuse = list.faults[0];
    EXPECT_EQ(refuse.kind, emu::FaultKind::Refuse);
    // The code stays text, as it is sent as two characters; a number would lose the leading zero
    // of a code like "03".
    EXPECT_EQ(refuse.code, "16");
    EXPECT_EQ(refuse.command, "R");
    EXPECT_EQ(refuse.nth, 2);
    EXPECT_EQ(list.faults[1].rate, 0.05);
    EXPECT_EQ(list.faults[2].command, "r A");
    EXPECT_EQ(list.faults[3].reply, 2);
    EXPECT_EQ(list.faults[6].bytes, 3000u);
    EXPECT_EQ(list.faults[7].count, "12 x");
    // Describe gives the text back.
    for (const auto& fault : list.faults) {
        SCOPED_TRACE(fault.Describe());
        const emu::FaultList again = emu::ParseFault(fault.Describe());
        ASSERT_TRUE(again.Ok()) << again.error;
        // Compares the texts of both faults, so a setting that Describe left out would go
        // unnoticed here; the fields are checked one by one above.
        EXPECT_EQ(again.faults[0].Describe(), fault.Describe());
    }
    // The space has to be escaped again on the way out. Written plainly, "A" would be read back as
    // a separate setting without a "=".
    EXPECT_EQ(list.faults[2].Describe(), "garbled-echo command=r\\x20A");
}

TEST(FaultText, ErrorsSayWhatIsWrong) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Some values sit right beside a limit: nth=0 and reply=0 are just below the least allowed, 1,
    // and bytes=2048 is one short of 2049. "silence code=03" has a well-formed value, but the
    // setting does not belong to that kind of fault.
    const Case cases[] = {
        {"explode", "unknown fault 'explode'"},
        {"silence nth", "'nth' is not key=value"},
        {"silence nth=0", "silence: nth must be a whole number from 1"},
        {"silence rate=2", "silence: rate must be a number from 0 to 1"},
        {"refuse code=ABC", "refuse: code must be two digits"},
        {"silence code=03", "silence: 'code' is not a setting of silence"},
        {"short-reply reply=0", "short-reply: reply must be a number from 1 to 9"},
        {"bad-count count=123", "bad-count: count must be four bytes"},
        {"long-record bytes=2048", "long-record: bytes must lie from 2049 to 10000"},
        {"garbled-echo command=\\q", "garbled-echo: bad escape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT(emu::ParseFaults(c.text).error, StartsWith(c.error));
    }
    // Blank pieces between separators are skipped in a list, whereas ParseFault expects exactly
    // one fault and reports an empty text as an error.
    EXPECT_TRUE(emu::ParseFaults(" ; \n").faults.empty());
    EXPECT_EQ(emu::ParseFault("").error, "empty fault");
}

using Variables = std::map<std::string, std::string>;

// The settings of an environment made of the variables.
emu::EmulatorConfig ReadFrom(const Variables& variables) {
    // The lookup behaves like getenv, with a null pointer for an unset variable, so tests need not
    // touch the environment of the process. The returned pointer refers to a string in the map and
    // stays valid while the map is unchanged.
    return emu::ReadConfig([&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
}

TEST(EnvironmentSettings, WithoutAnyTheReaderHoldsTheDemoDeck) {
    const emu::EmulatorConfig config = ReadFrom({});
    ASSERT_TRUE(config.Ok()) << config.error;
    EXPECT_EQ(config.deck.cards.size(), 12u);
    EXPECT_EQ(config.reader.seed, 2024u);  // the demo deck's
    EXPECT_THAT(config.faults, IsEmpty());
    EXPECT_EQ(config.reader.processingUs, 0u);
    EXPECT_EQ(config.trace, "");
    EXPECT_FALSE(config.realTime);
}

TEST(EnvironmentSettings, SetTheDeckFaultsSeedTimesVersionAndTrace) {
    const auto path = std::filesystem::temp_directory_path() / "kesvar_config_test_deck.txt";
    {
        // The scope closes the file before the settings are read from it.
        std::ofstream file(path);
        file << "seed: 5\ncard: 9XY\n";
    }
    // Sets a seed in both the deck file (5) and the environment (77), so the result shows which
    // one wins.
    const emu::EmulatorConfig config = ReadFrom({
        {"KESVAR_EMU_DECK", path.string()},
        {"KESVAR_EMU_FAULTS", "silence nth=2"},
        {"KESVAR_EMU_SEED", "77"},
        {"KESVAR_EMU_PROCESSING_US", "250"},
        {"KESVAR_EMU_CARD_FEED_MS", "400"},
        {"KESVAR_EMU_VERSION", "KSV 2.10"},
        {"KESVAR_EMU_TRACE", "-"},
        {"KESVAR_EMU_REAL_TIME", "on"},
    });
    // The deck has been read into the configuration by now, so the file can go before an assertion
    // has a chance to end the test.
    std::filesystem::remove(path);
    ASSERT_TRUE(config.Ok()) << config.error;
    ASSERT_EQ(config.deck.cards.size(), 1u);
    EXPECT_EQ(config.deck.cards[0].record, "9XY");
    EXPECT_EQ(config.reader.seed, 77u);  // the environment's seed wins over the deck's
    EXPECT_EQ(config.deck.seed, 77u);
    ASSERT_EQ(config.faults.size(), 1u);
    EXPECT_EQ(config.faults[0].Describe(), "silence nth=2");
    EXPECT_EQ(config.reader.processingUs, 250u);
    // The setting is in milliseconds and the field in microseconds: 400 x 1000 = 400000. The
    // processing time above is in microseconds already and is taken over as it is.
    EXPECT_EQ(config.reader.cardFeedUs, 400'000u);
    EXPECT_EQ(config.reader.versionRecord, "KSV 2.10");
    EXPECT_EQ(config.trace, "-");
    EXPECT_TRUE(config.realTime);
    EXPECT_TRUE(ReadFrom({{"KESVAR_EMU_REAL_TIME", "1"}}).realTime);
    EXPECT_FALSE(ReadFrom({{"KESVAR_EMU_REAL_TIME", "off"}}).realTime);

    // "none" asks for an empty hopper, while a variable set to an empty text counts as unset and
    // leaves the demo deck in place.
    EXPECT_TRUE(ReadFrom({{"KESVAR_EMU_DECK", "none"}}).deck.cards.empty());
    EXPECT_EQ(ReadFrom({{"KESVAR_EMU_DECK", ""}}).deck.cards.size(), 12u);
}

TEST(EnvironmentSettings, AWrongSettingIsReportedWithItsName) {
    struct Case {
        const char* name;
        const char* value;
        const char* error;
    };
    // The message begins with the name of the variable, followed by the deck or fault parser's own
    // text where one of those found the error. "yes" is refused although "on" and "1" are
    // accepted.
    const Case cases[] = {
        {"KESVAR_EMU_DECK", "/no/such/deck.txt", "KESVAR_EMU_DECK: cannot read the deck file"},
        {"KESVAR_EMU_FAULTS", "melt", "KESVAR_EMU_FAULTS: unknown fault 'melt'"},
        {"KESVAR_EMU_SEED", "x1", "KESVAR_EMU_SEED: a whole number is needed"},
        {"KESVAR_EMU_PROCESSING_US", "-5", "KESVAR_EMU_PROCESSING_US: microseconds"},
        {"KESVAR_EMU_CARD_FEED_MS", "99999999", "KESVAR_EMU_CARD_FEED_MS: milliseconds"},
        {"KESVAR_EMU_REAL_TIME", "yes", "KESVAR_EMU_REAL_TIME: on or off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(ReadFrom({{c.name, c.value}}).error, StartsWith(c.error));
    }
}

TEST(EnvironmentSettings, ConfigurePutsTheReaderBehindTheFirstDevice) {
    emu::Emulator& emulator = emu::Emulator::Instance();
    // The emulator is one instance shared by the tests of the process, so this test clears it at
    // the start and again at the end.
    emulator.Reset();
    emu::EmulatorConfig config = ReadFrom(
        {{"KESVAR_EMU_FAULTS", "silence command=Q"}, {"KESVAR_EMU_VERSION", "VERSION-TEXT-LONG"}});
    emulator.Configure(config);
    emu::MarkReader* reader = emulator.Reader();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->CardsLeft(), 12u);
    // The version is cut to twelve bytes: "VERSION-TEXT-LONG" loses "-LONG".
    EXPECT_EQ(reader->VersionRecord(), "VERSION-TEXT");
    std::string answer;
    reader->Receive("Q/", answer);
    // Without the fault the answer would be "Q/EN"; silence suppresses the echo as well as the
    // reply.
    EXPECT_EQ(answer, "");
    emulator.Reset();
    // Asks the emulator for its reader again instead of using the pointer taken before the reset.
    EXPECT_EQ(emulator.Reader()->CardsLeft(), 0u);  // a reset reader has an empty hopper
}

emu::ReadersConfig ReadersFrom(const Variables& variables) {
    // The lookup also receives names with a serial number appended, such as KESVAR_EMU_DECK_B7, so
    // the map can hold settings for a single reader beside the common ones.
    return emu::ReadReadersConfig([&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
}

TEST(EnvironmentSettings, SeveralReadersEachWithItsOwnSettingsBeforeTheCommonOnes) {
    // Without KESVAR_EMU_READERS there is one reader with a default serial number.
    const emu::ReadersConfig one = ReadersFrom({});
    ASSERT_TRUE(one.Ok()) << one.error;
    ASSERT_EQ(one.readers.size(), 1u);
    EXPECT_EQ(one.readers[0].serialNumber, "EMU00001");

    // A name ending in a reader's serial number wins over the common one. B7 therefore gets the
    // demo deck despite the common "none", while A5XK3RJT uses its own version and B7 falls back
    // to "COMMON". Spaces around the serial numbers are dropped.
    const emu::ReadersConfig two = ReadersFrom({
        {"KESVAR_EMU_READERS", " A5XK3RJT, B7 "},
        {"KESVAR_EMU_DECK", "none"},
        {"KESVAR_EMU_DECK_B7", "demo"},
        {"KESVAR_EMU_VERSION", "COMMON"},
        {"KESVAR_EMU_VERSION_A5XK3RJT", "OWN"},
        {"KESVAR_EMU_FAULTS_B7", "silence command=Q"},
    });
    ASSERT_TRUE(two.Ok()) << two.error;
    ASSERT_EQ(two.readers.size(), 2u);
    EXPECT_EQ(two.readers[0].serialNumber, "A5XK3RJT");
    EXPECT_TRUE(two.readers[0].deck.cards.empty());
    EXPECT_EQ(two.readers[0].reader.versionRecord, "OWN");
    // The fault was set for B7 only and must not reach the other reader.
    EXPECT_THAT(two.readers[0].faults, IsEmpty());
    EXPECT_EQ(two.readers[1].serialNumber, "B7");
    EXPECT_EQ(two.readers[1].deck.cards.size(), 12u);
    EXPECT_EQ(two.readers[1].reader.versionRecord, "COMMON");
    ASSERT_EQ(two.readers[1].faults.size(), 1u);

    // One converter each, in the setting's order, each with its reader.
    emu::Emulator& emulator = emu::Emulator::Instance();
    emulator.Configure(two);
    ASSERT_EQ(emulator.Devices().size(), 2u);
    EXPECT_EQ(emulator.Devices()[1].serialNumber, "B7");
    // Reader() is the first device's reader, whose deck is "none". The differing card counts, 0
    // and 12, tell the two readers apart in the lines below.
    EXPECT_EQ(emulator.Reader()->CardsLeft(), 0u);
    EXPECT_EQ(emulator.OpenReader(), emulator.Reader());  // none is open: the first
    // Opens by index, so 1 is B7. From here until the handle is closed, OpenReader() gives B7's
    // reader instead of the first.
    void* handle = emulator.OpenDevice(1);
    EXPECT_EQ(emulator.OpenReader()->CardsLeft(), 12u);
    emulator.CloseHandle(handle);
    emulator.Reset();
}

TEST(EnvironmentSettings, WrongReadersAreReportedAndAttachNothing) {
    struct Case {
        Variables variables;
        const char* error;
    };
    // The list may be separated by spaces as well as commas. The last case names the reader in
    // front and then the common variable name, without the "_B2" that was really set.
    const Case cases[] = {
        {{{"KESVAR_EMU_READERS", "A1 A-2"}}, "KESVAR_EMU_READERS: 'A-2' is no serial number"},
        {{{"KESVAR_EMU_READERS", "A1 B2 A1"}}, "KESVAR_EMU_READERS: A1 twice"},
        {{{"KESVAR_EMU_READERS", "ABCDEFGHIJKLMNOP"}}, "KESVAR_EMU_READERS: 'ABCDEFGHIJKLMNOP'"},
        {{{"KESVAR_EMU_READERS", " , "}}, "KESVAR_EMU_READERS: no serial number"},
        {{{"KESVAR_EMU_READERS", "A1 B2"}, {"KESVAR_EMU_SEED_B2", "x"}},
         "reader B2: KESVAR_EMU_SEED: a whole number is needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const emu::ReadersConfig config = ReadersFrom(c.variables);
        EXPECT_THAT(config.error, StartsWith(c.error));
        // One error empties the whole list: A1 is valid in several of these cases and is still not
        // returned.
        EXPECT_THAT(config.readers, IsEmpty());
    }
}

}  // namespace
}  // namespace kesvar::testing
