// The card-deck text format, its errors, and the built-in demo deck.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kesvar_emulator/card_deck.h"
#include "support/matchers.h"

namespace kesvar::testing {
namespace {

TEST(CardDeck, ReadsCardsWithBarcodesSensorSettingsAndFaults) {
    // In a raw string the backslashes reach the parser untouched, so the parser itself decodes
    // \x00 and the others. "card:8" shows that the space after the colon is optional.
    const emu::DeckResult result = emu::ParseCardDeck(R"(# a comment
seed: 42
sensor: samples-per-module=3.5 noise=0
fault: refuse command=R nth=3 code=03

card: 7ABC
barcode: code128 0123456789

  # indented comments and blank lines are ignored
card: 1\x00\xB5\xDA\\ end\x20
barcode: i2of5 123456 wide-ratio=2.5
sensor: direction=reverse blur=0.7 seed=5
fault: short-record
card:8
barcode: code39 A\x20B
)");
    ASSERT_TRUE(result.Ok()) << result.error;
    const emu::CardDeck& deck = result.deck;
    EXPECT_EQ(deck.seed, 42u);
    // The fault above the first card belongs to the deck; it does not appear in the first card's
    // own list below.
    ASSERT_EQ(deck.faults.size(), 1u);
    EXPECT_EQ(deck.faults[0].Describe(), "refuse command=R nth=3 code=03");
    ASSERT_EQ(deck.cards.size(), 3u);

    const emu::Card& first = deck.cards[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.record, "7ABC");
    ASSERT_TRUE(first.barcode);
    EXPECT_EQ(first.barcode->symbology, emu::Symbology::Code128);
    EXPECT_EQ(first.barcode->content, "0123456789");
    // Set above the first card, so it becomes the starting value for the cards that follow.
    EXPECT_EQ(first.sensor.samplesPerModule, 3.5);
    EXPECT_EQ(first.sensor.noise, 0);
    EXPECT_FALSE(first.sensor.reverse);
    // The deck's seed does not mark a card as seeded; only a seed on the card's own sensor line
    // does, as on the second card.
    EXPECT_FALSE(first.seeded);
    EXPECT_TRUE(first.faults.empty());

    const emu::Card& second = deck.cards[1];
    // The explicit length of 10 is needed because the second byte is zero, which would end an
    // ordinary C string. The final \x20 keeps a trailing space in the record.
    EXPECT_EQ(second.record, std::string("1\0\xB5\xDA\\ end ", 10));
    EXPECT_EQ(second.barcode->symbology, emu::Symbology::Interleaved2of5);
    EXPECT_EQ(second.barcode->wideRatio, 2.5);
    EXPECT_TRUE(second.sensor.reverse);
    EXPECT_EQ(second.sensor.blur, 0.7);
    EXPECT_EQ(second.sensor.samplesPerModule, 3.5);  // the deck's setting stays
    EXPECT_TRUE(second.seeded);
    EXPECT_EQ(second.sensor.seed, 5u);
    ASSERT_EQ(second.faults.size(), 1u);
    EXPECT_EQ(second.faults[0].kind, emu::FaultKind::ShortRecord);

    EXPECT_EQ(deck.cards[2].record, "8");
    // Words on a barcode line are separated by spaces, and further words are read as settings, so
    // a space inside the content has to be written as \x20.
    EXPECT_EQ(deck.cards[2].barcode->content, "A B");
    EXPECT_FALSE(deck.cards[2].sensor.reverse);  // a card's settings are its own
}

TEST(CardDeck, AnEmptyTextIsAnEmptyDeck) {
    const emu::DeckResult result = emu::ParseCardDeck("# nothing here\n\n");
    ASSERT_TRUE(result.Ok());
    EXPECT_TRUE(result.deck.cards.empty());
    EXPECT_FALSE(result.deck.seed);
}

TEST(CardDeck, ErrorsNameTheLineAndTheFault) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The last case is about the length of the recording. Twelve characters with start and stop
    // make 14; even with two-module wide elements that is 14 x 12 + 13 = 181 modules, or 18100
    // samples at 100 per module, more than a four-digit count can express.
    const Case cases[] = {
        {"card: 1\nbarcode code128 12\n", "line 2: 'barcode code128 12' is not key: value"},
        {"colour: red\n", "line 1: unknown key 'colour'"},
        {"barcode: code128 12\n", "line 1: barcode before the first card"},
        {"card: 1\nseed: 4\n", "line 2: seed belongs before the first card"},
        {"seed: -4\n", "line 1: seed must be a whole number"},
        {"card: 1\nbarcode: ean13 12\n", "line 2: unknown barcode type 'ean13'"},
        {"card: 1\nbarcode: code128\n", "line 2: barcode needs a type and a content"},
        {"card: 1\nbarcode: code128 12 wide=3\n", "line 2: 'wide=3' is not wide-ratio=R"},
        {"card: 1\nbarcode: code128 123\n", "card 1 (line 1): code128 (code set C) needs an even"},
        {"card: 1\ncard: 2\nbarcode: code39 ab\n", "card 2 (line 2): code39 cannot encode 'a'"},
        {"card: 1\nbarcode: i2of5 12 wide-ratio=4\n", "card 1 (line 1): the wide-to-narrow"},
        {"card:\n", "card 1 (line 1): the record is empty"},
        {"card: 1\\q\n", "line 1: bad escape at '\\q'"},
        {"card: 1\\x4\n", "line 1: bad escape"},
        {"sensor: blur=much\n", "line 1: 'blur' needs a number: 'much'"},
        {"sensor: colour=red\n", "line 1: unknown sensor setting 'colour'"},
        {"sensor: direction=up\n", "line 1: direction is forward or reverse"},
        {"sensor: bits=12\n", "line 1: bits must lie from 1 to 8"},
        {"sensor: noise\n", "line 1: 'noise' is not key=value"},
        {"card: 1\nsensor: blur=20\n", "card 1 (line 1): blur must lie from 0 to 10"},
        {"fault: melt\n", "line 1: unknown fault 'melt'"},
        {"card: 1\nfault: refuse code=3\n", "line 2: refuse: code must be two digits"},
        {"card: 1\nsensor: samples-per-module=100\nbarcode: code39 ABCDEFGHIJKL\n",
         "card 1 (line 1): the barcode gives"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const emu::DeckResult result = emu::ParseCardDeck(c.text);
        EXPECT_FALSE(result.Ok());
        // Only the beginning is compared, so the expected texts may stop before the end of the
        // message.
        EXPECT_THAT(result.error, StartsWith(c.error));
    }
}

// Tests both sides of the limit: 10000 bytes pass and 10001 fail. The "card: " key in front does
// not count towards the record.
TEST(CardDeck, ARecordHoldsUpToTenThousandBytes) {
    const std::string longest = "card: " + std::string(10000, 'x') + "\n";
    EXPECT_TRUE(emu::ParseCardDeck(longest).Ok());
    const std::string longer = "card: " + std::string(10001, 'x') + "\n";
    EXPECT_THAT(emu::ParseCardDeck(longer).error, HasSubstr("longer than 10000 bytes"));
}

TEST(CardDeck, IsLoadedFromAFile) {
    const auto path = std::filesystem::temp_directory_path() / "kesvar_card_deck_test.txt";
    {
        // The inner scope closes the file, and so flushes it, before it is loaded. Binary mode
        // writes the \r\n pairs unchanged on any platform; a parser that kept the \r would read
        // the record as three bytes instead of "2B".
        std::ofstream file(path, std::ios::binary);
        file << "card: 1A\r\ncard: 2B\r\nbarcode: code39 X7\r\n";  // Windows line ends
    }
    const emu::DeckResult loaded = emu::LoadCardDeck(path.string());
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    ASSERT_EQ(loaded.deck.cards.size(), 2u);
    EXPECT_EQ(loaded.deck.cards[1].record, "2B");
    EXPECT_EQ(loaded.deck.cards[1].barcode->content, "X7");
    // Removing the file also prepares the next step, which loads the same path as a missing file.
    std::filesystem::remove(path);

    const emu::DeckResult missing = emu::LoadCardDeck(path.string());
    EXPECT_THAT(missing.error, HasSubstr("cannot read the deck file"));
}

// Three batches, one per barcode type: six quiz sheets with 12-digit Code 128 student
// numbers, three enrolment forms with 10-digit Interleaved 2 of 5 course codes, three request
// slips with 8-character Code 39 item codes; the sheet type is the record's first byte.
TEST(DemoDeck, IsThreeBatchesOfSheetsOneForEachBarcodeType) {
    // The text is parsed here first because its result carries an error message; DemoDeck() below
    // returns only the deck.
    const emu::DeckResult result = emu::ParseCardDeck(emu::DemoDeckText());
    ASSERT_TRUE(result.Ok()) << result.error;
    const emu::CardDeck deck = emu::DemoDeck();
    ASSERT_EQ(deck.cards.size(), 12u);
    EXPECT_EQ(deck.seed, 2024u);
    // The ranges follow on from one another, 0 to 5, 6 to 8 and 9 to 11, and so cover the twelve
    // cards. A card added to the demo deck shifts these indexes and the upside-down ones below.
    const struct {
        std::size_t first, count;
        char sheetType;
        std::size_t recordSize;
        emu::Symbology symbology;
        std::size_t barcodeSize;
    } batches[] = {
        {0, 6, '1', 21, emu::Symbology::Code128, 12},  // sheet type and 20 answers
        {6, 3, '2', 9, emu::Symbology::Interleaved2of5, 10},
        {9, 3, '3', 3, emu::Symbology::Code39, 8},
    };
    for (const auto& batch : batches) {
        for (std::size_t i = batch.first; i < batch.first + batch.count; ++i) {
            const emu::Card& card = deck.cards[i];
            SCOPED_TRACE(card.number);
            EXPECT_EQ(card.record.size(), batch.recordSize);
            EXPECT_EQ(card.record[0], batch.sheetType);
            ASSERT_TRUE(card.barcode);
            EXPECT_EQ(card.barcode->symbology, batch.symbology);
            EXPECT_EQ(card.barcode->content.size(), batch.barcodeSize);
            const std::string samples = emu::CardBarcodeSamples(card, 2024);
            EXPECT_GT(samples.size(), 300u);
            // The reader sends the number of samples as four digits, so 9999 is the most it can
            // announce.
            EXPECT_LE(samples.size(), 9999u);
        }
    }
    // One sheet of each batch went in upside down.
    EXPECT_TRUE(deck.cards[1].sensor.reverse);
    EXPECT_TRUE(deck.cards[7].sensor.reverse);
    EXPECT_TRUE(deck.cards[11].sensor.reverse);
}

TEST(CardBarcodeSamples, AreSeededByTheReaderAndTheCardUnlessTheCardHasASeed) {
    // The cards have the same barcode, so their samples can differ only through the seeding of the
    // noise. The third has a seed of its own.
    emu::DeckResult result = emu::ParseCardDeck(
        "card: 1\nbarcode: code39 AB\ncard: 2\nbarcode: code39 AB\n"
        "card: 3\nbarcode: code39 AB\nsensor: seed=77\n");
    ASSERT_TRUE(result.Ok()) << result.error;
    const auto& cards = result.deck.cards;
    const std::string first = emu::CardBarcodeSamples(cards[0], 1);
    EXPECT_EQ(emu::CardBarcodeSamples(cards[0], 1), first);
    EXPECT_NE(emu::CardBarcodeSamples(cards[1], 1), first);  // another card, other noise
    EXPECT_NE(emu::CardBarcodeSamples(cards[0], 2), first);  // another reader seed
    // With its own seed the card ignores the reader's, so seeds 1 and 2 give the same recording.
    EXPECT_EQ(emu::CardBarcodeSamples(cards[2], 1), emu::CardBarcodeSamples(cards[2], 2));
    EXPECT_EQ(emu::CardBarcodeSamples(emu::Card{}, 1), "");  // no barcode
}

}  // namespace
}  // namespace kesvar::testing
