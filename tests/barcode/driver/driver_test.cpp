// Barcodes end to end: card decks in the emulated reader, read through the exports, and the
// records they return merged with their barcode texts.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "protocol/omr_info.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

constexpr std::string_view kGuard = "################################";

struct Fetched {
    int result = 0;
    std::string record;  // the buffer up to its first zero
    bool guardIntact = false;
};

class BarcodeDriverTest : public ReaderTest {
protected:
    // A fresh library and reader with the deck, on line.
    void StartWith(std::string_view deck) {
        ReloadReaderState();
        emu.Reset();
        UseDeck(deck);
        BringOnline();
    }
    void Download(const char* format) {
        ASSERT_EQ(DownLoadFormatFile(format), KESVAR_OK) << format;
        emu.ClearCalls();
        outputLines.clear();
    }
    // The next card with ReadOneCard (which ends the card: the error state is clear after it).
    Fetched ReadCard() {
        return Collect([](char* buffer) { return ReadOneCard(1, 512, buffer); });
    }
    // The next card with OmrS and OmrG, so that an error of the card stays pending.
    Fetched FetchCard() {
        return Collect([](char* buffer) {
            EXPECT_EQ(OmrS("R/"), KESVAR_OK);
            EXPECT_EQ(OmrS("r A 0001 0512/"), KESVAR_OK);
            return OmrG(buffer);
        });
    }
    template <typename Read>
    static Fetched Collect(Read read) {
        std::vector<char> buffer(KESVAR_RECORD_SIZE + 64, '#');
        const int result = read(buffer.data());
        Fetched fetched{result, buffer.data(), false};
        fetched.guardIntact = std::string_view(buffer.data() + buffer.size() - kGuard.size(),
                                               kGuard.size()) == kGuard;
        return fetched;
    }
    long WaveRequests() const {
        const auto writes = Writes();
        return std::count(writes.begin(), writes.end(), "PR/");
    }
    static bool Pending() { return TheOmrInfo().error.HasError(); }
};

// Each barcode type, scanned from its first bar and from its last, in one deck.
constexpr const char* kMixedDeck = R"(seed: 11
card: 7ABC
barcode: code128 202400000017
card: 8DEF
barcode: code128 202400000024
sensor: direction=reverse
card: 5GHI
barcode: i2of5 12345678
card: 6JKL
barcode: i2of5 90817263
sensor: direction=reverse
card: 3MNO
barcode: code39 AB-12
card: 4PQR
barcode: code39 K3/Z+ wide-ratio=2.5
sensor: direction=reverse
)";

struct MixedCard {
    const char* format;
    std::string record;
    std::string barcode;
    std::vector<std::string> successLines;  // Code 128: one line per reading attempt
};

const std::vector<MixedCard>& MixedCards() {
    static const std::vector<MixedCard> cards = {
        {"f 1 030 005 02 12/", "7ABC", "202400000017", {"successFlag: 1"}},
        // Scanned stop first: the forward reading fails, the reverse one reads it.
        {"f 1 030 005 02 12/", "8DEF", "202400000024", {"successFlag: 0", "successFlag: 1"}},
        {"f 2 030 005 02 08/", "5GHI", "12345678", {}},
        {"f 2 030 005 02 08/", "6JKL", "90817263", {}},
        // The hyphen's pattern has the key "_".
        {"f 3 030 005 02 05/", "3MNO", "AB_12", {}},
        {"f 3 030 005 02 05/", "4PQR", "K3/Z+", {}},
    };
    return cards;
}

TEST_F(BarcodeDriverTest, EveryTypeMergesInFrontOfTheRecordOrAfterItsFirstByte) {
    for (const bool afterFirst : {false, true}) {
        StartWith(kMixedDeck);
        for (const MixedCard& card : MixedCards()) {
            SCOPED_TRACE(std::string(card.format) + (afterFirst ? " with T" : ""));
            Download((std::string(afterFirst ? "T/" : "") + card.format).c_str());
            const Fetched got = ReadCard();
            const std::string expected =
                afterFirst ? card.record.substr(0, 1) + card.barcode + card.record.substr(1)
                           : card.barcode + card.record;
            EXPECT_EQ(got.record, expected);
            EXPECT_EQ(got.result, static_cast<int>(expected.size()));
            EXPECT_TRUE(got.guardIntact);
            // The second reading direction works on the samples already fetched.
            EXPECT_EQ(WaveRequests(), 1);
            EXPECT_EQ(outputLines, card.successLines);
        }
    }
}

// A card format of a type other than 1, 2 and 3 reads Code 128, with Code 128's patterns only
// once the library has read a type-1 barcode since it was loaded: before that it finds none.
TEST_F(BarcodeDriverTest, AnotherTypeReadsCode128OnlyAfterAType1Barcode) {
    StartWith(R"(card: 1A
barcode: code128 202400000017
card: 2B
barcode: code128 202400000024
card: 3C
barcode: code128 202400000031
)");
    Download("f 7 030 005 02 12/");
    EXPECT_EQ(ReadCard().record, "............1A");
    Download("f 1 030 005 02 12/");
    EXPECT_EQ(ReadCard().record, "2024000000242B");
    Download("f 7 030 005 02 12/");
    EXPECT_EQ(ReadCard().record, "2024000000313C");
}

TEST_F(BarcodeDriverTest, DecodedCode128LeavesNoErrorPendingInEitherDirection) {
    StartWith(kMixedDeck);
    Download("f 1 030 005 02 12/");
    for (const char* barcode : {"202400000017", "202400000024"}) {
        const Fetched got = FetchCard();
        EXPECT_EQ(got.record.substr(0, 12), barcode);
        EXPECT_EQ(got.result, 16);
        EXPECT_FALSE(Pending());
    }
}

struct Undecodable {
    const char* deck;
    const char* format;
    const char* merged;
    const char* pending;  // "" when no error is pending after the card
    std::vector<std::string> successLines;
};

TEST_F(BarcodeDriverTest, AnUndecodableBarcodeMergesAsDots) {
    const Undecodable cases[] = {
        // One character more than the field: the text has the wrong length.
        {"card: 7ABC\nbarcode: code39 AB-12\n", "f 3 030 005 02 04/", "....7ABC", "", {}},
        {"card: 7ABC\nbarcode: code39 AB-12\n", "f 2 030 005 02 06/", "......7ABC", "", {}},
        {"card: 7ABC\nbarcode: code128 202400000017\n", "f 3 030 005 02 06/", "......7ABC", "", {}},
        // An odd Interleaved 2 of 5 length: the digits come in pairs, so the reading of the
        // next even length is one digit too long, never cut to fit.
        {"card: 7ABC\nbarcode: i2of5 0123\n", "f 2 030 005 02 03/", "...7ABC", "", {}},
        {"card: 7ABC\nbarcode: i2of5 012345\n", "f 2 030 005 02 05/", ".....7ABC", "", {}},
        // Code 128 failing both ways: code "10". Too few element centres print no line.
        {"card: 7ABC\nbarcode: i2of5 12345678\n",
         "f 1 030 005 02 12/",
         "............7ABC",
         "10",
         {}},
        // Enough element centres: each reading attempt prints its line.
        {"card: 7ABC\nbarcode: code39 ABCDEFGHIJ\n",
         "f 1 030 005 02 12/",
         "............7ABC",
         "10",
         {"successFlag: 0", "successFlag: 0"}},
        // No barcode on the card: the reader sends no samples; nothing is decoded or recorded.
        {"card: 7ABC\n", "f 1 030 005 02 12/", "............7ABC", "", {}},
        {"card: 7ABC\n", "f 2 030 005 02 04/", "....7ABC", "", {}},
        {"card: 7ABC\n", "f 3 030 005 02 04/", "....7ABC", "", {}},
    };
    for (const Undecodable& c : cases) {
        SCOPED_TRACE(std::string(c.deck) + c.format);
        StartWith(c.deck);
        Download(c.format);
        const Fetched got = FetchCard();
        EXPECT_EQ(got.record, c.merged);
        EXPECT_EQ(got.result, static_cast<int>(std::strlen(c.merged)));
        EXPECT_EQ(outputLines, c.successLines);
        EXPECT_EQ(WaveRequests(), 1);
        EXPECT_EQ(Pending(), *c.pending != '\0');
        if (*c.pending != '\0') {
            EXPECT_EQ(ErrorCode(), c.pending);
        }
    }
}

TEST_F(BarcodeDriverTest, ANegativeFieldLengthMergesNoText) {
    StartWith("card: 7ABC\nbarcode: code39 AB-12\n");
    Download("f 3 030 005 02 05/");
    TheOmrInfo().cardFormat.barcodeLength = -5;
    const Fetched got = FetchCard();
    EXPECT_EQ(got.record, "7ABC");
    EXPECT_EQ(got.result, 4);
    EXPECT_TRUE(got.guardIntact);
}

// With the higher line first the samples keep the reader's order, else they are reversed: a
// Code 128 symbol scanned from its first bar then reads at once, or only in reverse.
TEST_F(BarcodeDriverTest, TheFieldsLinesChooseTheSampleOrder) {
    const struct {
        const char* format;
        std::vector<std::string> successLines;
    } cases[] = {
        {"f 1 030 005 02 12/", {"successFlag: 1"}},
        {"f 1 005 030 02 12/", {"successFlag: 0", "successFlag: 1"}},
        {"f 1 030 030 02 12/", {"successFlag: 0", "successFlag: 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        StartWith("card: 7ABC\nbarcode: code128 202400000017\n");
        Download(c.format);
        EXPECT_EQ(ReadCard().record, "2024000000177ABC");
        EXPECT_EQ(outputLines, c.successLines);
    }
}

class WaveRequestTest : public BarcodeDriverTest {
protected:
    // The reader's answer to "PR/" after its echo; the field's lines.
    RawWave Acquire(std::string_view reply, int fromLine, int toLine, int& count) {
        emu.UseScript(CommandReplies(std::string(reply)));
        TheOmrInfo().cardFormat.barcodeFromLine = fromLine;
        TheOmrInfo().cardFormat.barcodeToLine = toLine;
        RawWave wave;
        count = TheOmrInfo().AcquireWave(wave);
        return wave;
    }
    static emu::ScriptedReader::Script CommandReplies(std::string reply) {
        return [reply](std::string_view written) { return EchoThen(written, reply); };
    }
};

TEST_F(WaveRequestTest, SamplesInTheReadersOrderWhenTheFieldRunsFromTheHigherLine) {
    BringOnline();
    const std::string samples("\x0A\x14\xFF", 3);
    const struct {
        std::string reply;
        int fromLine, toLine;
        RawWave wave;
    } cases[] = {
        {"EN0003" + samples, 120, 40, {10, 20, 255}},
        {"EN0003" + samples, 40, 120, {255, 20, 10}},
        {"EN0003" + samples, 40, 40, {255, 20, 10}},
        // The two bytes after the echo are not looked at.
        {std::string("\x00\xFF", 2) + "0003" + samples, 120, 40, {10, 20, 255}},
        {"16" + std::string("0003") + samples, 120, 40, {10, 20, 255}},
        // A count with a leading blank and a sign.
        {"EN +03" + samples, 120, 40, {10, 20, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        int count = -1;
        const RawWave wave = Acquire(c.reply, c.fromLine, c.toLine, count);
        EXPECT_EQ(wave, c.wave);
        EXPECT_EQ(count, static_cast<int>(c.wave.size()));
        EXPECT_EQ(emu.Primary().toHost, "");
    }
}

TEST_F(WaveRequestTest, NoCountOrTooFewBytesGiveNoSamples) {
    BringOnline();
    const struct {
        std::string reply;
        std::string left;  // what the host must not have read
    } cases[] = {
        {"EN0000", ""},
        {"EN0000\x0A\x14", "\x0A\x14"},          // a count of 0 reads nothing more
        {"EN-003\x0A\x14\x1E", "\x0A\x14\x1E"},  // a negative count reads nothing either
        {"ENxy12\x0A", "\x0A"},
        {"EN0005\x0A\x14\x1E", ""},  // fewer samples than announced
        {"EN00", ""},                // the count cut short
        {"E", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        int count = -1;
        const RawWave wave = Acquire(c.reply, 120, 40, count);
        EXPECT_EQ(count, 0);
        EXPECT_THAT(wave, IsEmpty());
        EXPECT_EQ(emu.Primary().toHost, c.left);
        emu.Primary().toHost.clear();
    }
}

TEST_F(WaveRequestTest, AnotherEchoEndsTheExchangeAtOnce) {
    BringOnline();
    emu.UseScript([](std::string_view) { return std::string("PX/EN0003abc"); });
    RawWave wave;
    EXPECT_EQ(TheOmrInfo().AcquireWave(wave), 0);
    EXPECT_THAT(wave, IsEmpty());
    EXPECT_EQ(emu.Primary().toHost, "EN0003abc");
    EXPECT_FALSE(Pending());
    EXPECT_FALSE(Reconnected());
}

// Faults of the emulated reader in its answer to "PR/", on a Code 39 card read without 'T'.
TEST_F(BarcodeDriverTest, AFaultyWaveformAnswerNeverOverrunsAndGivesDots) {
    const struct {
        const char* fault;
        const char* merged;
    } cases[] = {
        {"garbled-reply command=PR", "AB_127ABC"},  // the two bytes after the echo: "E#"
        {"bad-count command=PR count=0000", ".....7ABC"},
        {"bad-count command=PR count=-001", ".....7ABC"},
        {"bad-count command=PR count=0100", ".....7ABC"},  // fewer than the samples sent
        {"bad-count command=PR count=9999", ".....7ABC"},  // more than the samples sent
        {"short-record command=PR", ".....7ABC"},
        {"silence command=PR", ".....7ABC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        StartWith("card: 7ABC\nbarcode: code39 AB-12\ncard: 8DEF\nbarcode: code39 CD-34\n");
        Download("f 3 030 005 02 05/");
        emu.Reader()->AddFault(emu::ParseFault(std::string(c.fault) + " nth=1").faults.at(0));
        const Fetched got = ReadCard();
        EXPECT_EQ(got.record, c.merged);
        EXPECT_EQ(got.result, 9);
        EXPECT_TRUE(got.guardIntact);
        EXPECT_EQ(WaveRequests(), 1);
        // The next card reads whole: whatever the first answer left on the line is dropped.
        EXPECT_EQ(ReadCard().record, "CD_348DEF");
    }
}

// A record fetch that fails: the result and the pending code are the ones of the same card
// under a format without a barcode field, and nothing of the card before is merged.
TEST_F(BarcodeDriverTest, AFailedRecordFetchStaysAFailureAndSplicesNoEarlierCard) {
    const char* const faults[] = {
        "short-record command=r",
        "refuse command=r code=03",
        "garbled-reply command=r reply=2",
        "silence command=r",
    };
    const std::string deck =
        "card: 7ABCDEFGH\nbarcode: code128 202400000017\n"
        "card: 8XYZ\nbarcode: code128 202400000024\nfault: ";
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        StartWith(deck + fault + "\n");
        Download("L 040/");
        EXPECT_EQ(FetchCard().result, 9);  // the first card, plain
        const Fetched plain = FetchCard();
        const bool plainPending = Pending();
        const std::string plainCode = ErrorCode();
        ASSERT_EQ(plain.result, 0);
        ASSERT_TRUE(plainPending);

        for (const char* format : {"f 1 030 005 02 12/", "T/f 1 030 005 02 12/"}) {
            SCOPED_TRACE(format);
            StartWith(deck + fault + "\n");
            Download(format);
            EXPECT_EQ(FetchCard().result, 12 + 9);
            const Fetched got = FetchCard();
            EXPECT_EQ(got.result, 0);
            EXPECT_TRUE(Pending());
            EXPECT_EQ(ErrorCode(), plainCode);
            // An empty record: the barcode text alone (decoded or dots), nothing of 7ABCDEFGH.
            EXPECT_EQ(got.record.size(), 12u);
            EXPECT_EQ(got.record.find_first_of("7ABCDEFGH"), std::string::npos) << got.record;
            EXPECT_TRUE(got.guardIntact);
        }
    }
}

}  // namespace
}  // namespace kesvar::testing
