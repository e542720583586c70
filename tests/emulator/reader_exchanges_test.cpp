// The emulated reader's side of every exchange, byte for byte, through the D2XX functions.
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "wire_fixture.h"

namespace kesvar::testing {
namespace {

using ReaderExchanges = WireTest;

TEST_F(ReaderExchanges, CommandsAreEchoedAndAnsweredByTheirClass) {
    struct Case {
        const char* command;
        const char* answer;
    };
    const Case cases[] = {
        {"ONLINE/", "ONLINE/EN"},
        {"Q/", "Q/EN"},
        {"H 1/", "H 1/EN"},
        {"Y/", "Y/EN"},
        {"-/", "-/EN"},
        {"  Q/", "  Q/EN"},
        {"J 07 03/", "J 07 03/ENEN"},
        {"MO 3/", "MO 3/ENEN"},
        {"m 25 S/", "m 25 S/ENEN"},
        {"M 0/", "M 0/ENEN"},
        {"T 1 2/", "T 1 2/ENEN"},
        {"/", "/ENEN"},
        {"EN/", "EN/ENEN"},  // the format terminator is an ordinary command outside a download
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Exchange(c.command), c.answer);
    }
    EXPECT_EQ(Reader().Commands().size(), std::size(cases));
    EXPECT_EQ(Reader().Commands()[1], "Q/");
}

TEST_F(ReaderExchanges, ACommandEndsAtItsSlashWhateverTheWrites) {
    Write("M");
    Write("O 3");
    EXPECT_EQ(ReadAll(), "");
    Write("/Q/");
    EXPECT_EQ(ReadAll(), "MO 3/ENENQ/EN");
}

TEST_F(ReaderExchanges, ReadOneCardExchangeFeedsReadsAndEndsEachCardOfTheDeck) {
    UseDeck("card: 7ABC\ncard: 1\\x00\\xB5\\xDA/\n");
    EXPECT_EQ(Reader().CardsLeft(), 2u);

    EXPECT_EQ(Exchange("R/"), "R/ENEN");
    EXPECT_EQ(Exchange("r A 0001 0512/"),
              "r A 0001 0512/EN0003"
              "7ABC"
              "EN");
    EXPECT_EQ(Exchange("-/"), "-/EN");
    EXPECT_EQ(Reader().ReadArguments(), (std::array<int, 2>{1, 512}));

    EXPECT_EQ(Exchange("R/"), "R/ENEN");
    EXPECT_EQ(Exchange("r A 0002 0100/"), std::string("r A 0002 0100/EN0004"
                                                      "1\0\xB5\xDA/"
                                                      "EN",
                                                      27));
    EXPECT_EQ(Exchange("-/"), "-/EN");

    EXPECT_EQ(Exchange("R/"), "R/EN16");  // the hopper is empty
    EXPECT_EQ(Reader().CurrentCard(), nullptr);
    EXPECT_EQ(Exchange("r A 0001 0512/"), "r A 0001 0512/16");
    EXPECT_EQ(Reader().CardsFed(), 2);
}

TEST_F(ReaderExchanges, ACardReadBeforeAnyFeedIsRefusedAsNoPaper) {
    UseDeck("card: 7ABC\n");
    EXPECT_EQ(Exchange("r A 0001 0512/"), "r A 0001 0512/16");
    EXPECT_EQ(Reader().CardsLeft(), 1u);
}

TEST_F(ReaderExchanges, ACardReadWithoutNumbersSendsTheStatus) {
    UseDeck("card: 1\ncard: 2\ncard: 3\n");
    EXPECT_EQ(Exchange("r/"), "r/EN0003EN");  // the cards left in the hopper
    Exchange("R/");
    EXPECT_EQ(Exchange("r X/"), "r X/EN0002EN");
}

TEST_F(ReaderExchanges, TheWaveformIsTheSamplesOfTheCurrentCardsBarcode) {
    // A sharp, noiseless sensor at one sample per module: the samples are the modules of
    // "**" in Code 39 with two-module wide elements, between one-module quiet zones.
    emu::Card card;
    card.record = "1";
    card.barcode = emu::PrintedBarcode{emu::Symbology::Code39, "", 2.0};
    card.sensor.samplesPerModule = 1;
    card.sensor.blur = 0;
    card.sensor.noise = 0;
    card.sensor.quietZone = 1;
    Reader().AddCard(card);
    Reader().AddCard(CardWithRecord("2"));

    EXPECT_EQ(Exchange("PR/"), "PR/EN0000");  // no card yet
    Exchange("R/");
    std::string samples;
    for (char module : std::string("P"
                                   "BPPBPBBPBBPB"
                                   "P"
                                   "BPPBPBBPBBPB"
                                   "P")) {
        samples += static_cast<char>(module == 'P' ? 200 : 40);
    }
    EXPECT_EQ(Exchange("PR/"), "PR/EN0027" + samples);
    EXPECT_EQ(Exchange("PR/"), "PR/EN0027" + samples);  // as often as asked
    Exchange("R/");
    EXPECT_EQ(Exchange("PR/"), "PR/EN0000");  // a card without a barcode
}

TEST_F(ReaderExchanges, TheWaveformOfADeckCardIsItsSeededSensorRecording) {
    UseDeck("seed: 9\ncard: 1\nbarcode: code128 202400000017\n");
    Exchange("R/");
    const std::string answer = Exchange("PR/");
    const std::string samples = emu::CardBarcodeSamples(*Reader().CurrentCard(), 9);
    ASSERT_GT(samples.size(), 100u);
    const std::string count = std::to_string(samples.size());
    EXPECT_EQ(answer, "PR/EN" + std::string(4 - count.size(), '0') + count + samples);
    EXPECT_EQ(Reader().BarcodeSamples(), samples);
}

TEST_F(ReaderExchanges, AFormatDownloadIsKeptCommandByCommand) {
    EXPECT_EQ(Exchange("S a.txt/"), "S a.txt/EN");
    EXPECT_EQ(Reader().CurrentMode(), emu::MarkReader::Mode::Format);
    EXPECT_EQ(Exchange("L 040/"), "L 040/EN");
    EXPECT_EQ(Exchange("f 1 005 030 02 12/"), "f 1 005 030 02 12/EN");
    EXPECT_EQ(Exchange("R/"), "R/EN");  // a format command, one reply; no card moves
    EXPECT_THAT(Reader().Format(), IsEmpty());
    EXPECT_THAT(Reader().FormatReceived(), ElementsAre("L 040/", "f 1 005 030 02 12/", "R/"));
    EXPECT_EQ(Exchange("EN/"), "EN/EN");
    EXPECT_EQ(Reader().CurrentMode(), emu::MarkReader::Mode::Normal);
    EXPECT_THAT(Reader().Format(), ElementsAre("L 040/", "f 1 005 030 02 12/", "R/"));
    EXPECT_EQ(Reader().CardsFed(), 0);
    EXPECT_EQ(Exchange("R/"), "R/EN16");  // ordinary again

    // The next download replaces the format only when it is complete.
    Exchange("S b.txt/");
    Exchange("T 1 2/");
    EXPECT_THAT(Reader().Format(), ElementsAre("L 040/", "f 1 005 030 02 12/", "R/"));
    Exchange("EN/");
    EXPECT_THAT(Reader().Format(), ElementsAre("T 1 2/"));
}

TEST_F(ReaderExchanges, ARefusedFormatCommandIsNotKeptAndTheDownloadGoesOn) {
    Reader().RefuseFormatCommand("f ", "06");
    Exchange("S a.txt/");
    EXPECT_EQ(Exchange("f 2 010 050 05 10/"), "f 2 010 050 05 10/06");
    EXPECT_EQ(Exchange("L 5/"), "L 5/EN");
    EXPECT_EQ(Exchange("EN/"), "EN/EN");
    EXPECT_THAT(Reader().Format(), ElementsAre("L 5/"));
}

TEST_F(ReaderExchanges, TheGreetingEndsAnUnfinishedDownload) {
    Exchange("S a.txt/");
    Exchange("L 5/");
    EXPECT_EQ(Exchange("ONLINE/"), "ONLINE/EN");
    EXPECT_EQ(Reader().CurrentMode(), emu::MarkReader::Mode::Normal);
    EXPECT_THAT(Reader().Format(), IsEmpty());
    EXPECT_EQ(Exchange("MO 1/"), "MO 1/ENEN");
}

TEST_F(ReaderExchanges, TestSettingsAreAcknowledgedWithTheTestMarkAndTheDoneMark) {
    EXPECT_EQ(Exchange("I 0 010 05/"), "I 0 010 05/\xFC\xFC\xFF\xFF");
    EXPECT_EQ(Reader().TestValues(), (std::array<int, 2>{10, 5}));
    EXPECT_EQ(Exchange("I 5 02 30/"), "I 5 02 30/\xFC\xFC\xFF\xFF");
    EXPECT_EQ(Reader().CurveValues(), (std::array<int, 2>{2, 30}));
    // Unknown sub-commands and test commands without numbers are refused.
    EXPECT_EQ(Exchange("I 7 1 2/"), "I 7 1 2/06");
    EXPECT_EQ(Exchange("I /"), "I /06");
}

TEST_F(ReaderExchanges, TheTestPassMovesOneCard) {
    UseDeck("card: 1\n");
    EXPECT_EQ(Exchange("I 3/"),
              "I 3/\xFC\xFC"
              "EN");
    EXPECT_EQ(Reader().CardsFed(), 1);
    EXPECT_EQ(Exchange("I 3/"),
              "I 3/\xFC\xFC"
              "16");
}

// The count field, the samples and the trailer of a counted sample block.
struct Block {
    std::string count, samples, trailer;
};

Block SplitBlock(const std::string& answer, std::size_t head) {
    Block block;
    if (answer.size() < head + 6) return block;
    block.count = answer.substr(head, 4);
    block.samples = answer.substr(head + 4, answer.size() - head - 6);
    block.trailer = answer.substr(answer.size() - 2);
    return block;
}

TEST_F(ReaderExchanges, GreyLevelsCurvesAndAreasComeFromTheSameSensorChannels) {
    Reader().Settings().sensorNoise = 0;  // the same channel then always reads the same

    const std::string levels = Exchange("I 4/");
    ASSERT_TRUE(levels.starts_with("I 4/\xFC\xFC"));
    const Block grey = SplitBlock(levels, 6);
    EXPECT_EQ(grey.count, "0096");  // 48 channels of sensor A, then 48 of sensor B
    ASSERT_EQ(grey.samples.size(), 96u);
    EXPECT_EQ(grey.trailer, "EN");
    for (unsigned char value : grey.samples) {
        EXPECT_GE(value, 188);
        EXPECT_LE(value, 212);
    }

    // Lines 1 to 2, columns 1 to 3: sensor A's cells, then sensor B's.
    const Block area = SplitBlock(Exchange("I 1 001 01 002 03/"), 18 + 2 + 2);
    EXPECT_EQ(area.count, "0012");
    const std::string a = grey.samples.substr(0, 3), b = grey.samples.substr(48, 3);
    EXPECT_EQ(area.samples, a + a + b + b);
    EXPECT_EQ(area.trailer, "EN");
    const std::string areaAnswer = Exchange("I 2 002 01 001 03/");  // corners in any order
    EXPECT_EQ(areaAnswer.substr(0, 22),
              "I 2 002 01 001 03/\xFC\xFC"
              "EN");
    EXPECT_EQ(SplitBlock(areaAnswer, 22).samples, a + a);

    const Block curve = SplitBlock(Exchange("I 6 49/"), 7 + 2);  // sensor B's first channel
    EXPECT_EQ(curve.count, "0064");
    ASSERT_EQ(curve.samples.size(), 64u);
    EXPECT_EQ(curve.samples.back(), grey.samples[48]);  // the wedge ends on blank paper
    EXPECT_LE(static_cast<unsigned char>(curve.samples.front()), 46);  // and starts on black
    for (std::size_t i = 1; i < curve.samples.size(); ++i) {
        EXPECT_LE(static_cast<unsigned char>(curve.samples[i - 1]),
                  static_cast<unsigned char>(curve.samples[i]));
    }
}

TEST_F(ReaderExchanges, SampleRequestsOutOfRangeAreRefused) {
    EXPECT_EQ(Exchange("I 6 0/"), "I 6 0/06");
    EXPECT_EQ(Exchange("I 6 97/"), "I 6 97/06");
    // 200 lines of 99 columns, twice, do not fit a four-digit count.
    EXPECT_EQ(Exchange("I 1 001 01 200 99/"),
              "I 1 001 01 200 99/\xFC\xFC"
              "06");
}

TEST_F(ReaderExchanges, SensorNoiseIsSeeded) {
    const std::string first = Exchange("I 4/");
    const std::string second = Exchange("I 4/");
    EXPECT_NE(first, second);  // every reading has its own noise

    emu.SetReader(std::make_shared<emu::MarkReader>());
    EXPECT_EQ(Exchange("I 4/"), first);  // and the same seed gives the same readings
}

TEST_F(ReaderExchanges, TheVersionRecordIsWrittenAndReadBack) {
    EXPECT_EQ(Exchange("v/"),
              "v/EN"
              "EMU-1.00    "
              "EN");
    EXPECT_EQ(Exchange("V V1.02/"), "V V1.02/EN");
    EXPECT_EQ(Exchange("v/"),
              "v/EN"
              "V1.02       "
              "EN");
    Exchange("V ABCDEFGHIJKLMNOP/");  // cut to twelve bytes
    EXPECT_EQ(Reader().VersionRecord(), "ABCDEFGHIJKL");
    Exchange("V /");
    EXPECT_EQ(Reader().VersionRecord(), std::string(12, ' '));
}

TEST_F(ReaderExchanges, AFirmwareImageIsEchoedByteByByteAndKept) {
    const std::string image(
        "\x3A\x00/\xFF"
        "0",
        5);
    EXPECT_EQ(Exchange("A a.hex/"), "A a.hex/RD");
    EXPECT_EQ(Reader().CurrentMode(), emu::MarkReader::Mode::Firmware);
    for (char byte : image) {
        const std::string unit{byte, '/'};
        Write(unit);
        EXPECT_EQ(Read(2), unit);
    }
    // The host waits for the end: the pause closes the download with "EN" and the sum.
    const char sum = static_cast<char>((0x3A + 0x00 + '/' + 0xFF + '0') & 0xFF);
    EXPECT_EQ(Read(3), std::string("EN") + sum);
    EXPECT_EQ(Reader().Firmware(), image);
    EXPECT_EQ(Reader().CurrentMode(), emu::MarkReader::Mode::Normal);
    EXPECT_EQ(Exchange("Q/"), "Q/EN");
    EXPECT_THAT(Reader().Commands(), ElementsAre("A a.hex/", "Q/"));
}

TEST_F(ReaderExchanges, AnEmptyFirmwareImageEndsAtOnce) {
    Exchange("A a.hex/");
    EXPECT_EQ(Read(3), std::string("EN\0", 3));
    EXPECT_TRUE(Reader().Firmware().empty());
}

TEST_F(ReaderExchanges, ACommandInTheMiddleOfAFirmwareDownloadEndsIt) {
    Exchange("A a.hex/");
    Write("A/");
    EXPECT_EQ(Read(2), "A/");
    EXPECT_EQ(Exchange("ONLINE/"), "ONLINE/EN");  // "O", "N" is no file byte and its "/"
    EXPECT_EQ(Reader().CurrentMode(), emu::MarkReader::Mode::Normal);
    EXPECT_EQ(Reader().FirmwareReceived(), "A");
    EXPECT_TRUE(Reader().Firmware().empty());  // no complete image
}

}  // namespace
}  // namespace kesvar::testing
