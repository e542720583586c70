// Many cards of the three barcode types under varied sensor settings, read through the
// exports: how many decode, how many come back as dots, and that none comes back wrong.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "kesvar_emulator/card_deck.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

struct TypeField {
    emu::Symbology symbology;
    const char* name;
    const char* format;  // the barcode field of the type's cards
    std::size_t length;
    std::string_view alphabet;
};

constexpr std::array<TypeField, 3> kTypes = {{
    {emu::Symbology::Code128, "Code 128", "f 1 030 005 02 12/", 12, "0123456789"},
    {emu::Symbology::Interleaved2of5, "Interleaved 2 of 5", "f 2 030 005 02 10/", 10, "0123456789"},
    {emu::Symbology::Code39, "Code 39", "f 3 030 005 02 06/", 6,
     "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"},
}};

// Draws from a 64-bit Mersenne twister, whose sequence is fixed by its definition, so every
// platform builds the same cards.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine(seed) {}
    double Between(double low, double high) {
        return low + (high - low) * static_cast<double>(engine() >> 11) * 0x1.0p-53;
    }
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(engine() % n); }
    bool Chance(double p) { return Between(0, 1) < p; }

private:
    std::mt19937_64 engine;
};

enum class Settings { Nominal, Varied };

emu::Card MakeCard(const TypeField& type, Settings settings, int number, Draw& draw) {
    emu::Card card;
    card.number = number;
    card.record = "1" + std::to_string(number);
    std::string content;
    for (std::size_t i = 0; i < type.length; ++i) {
        content += type.alphabet[draw.Below(type.alphabet.size())];
    }
    emu::PrintedBarcode barcode{type.symbology, content, 3.0};
    card.sensor.seed = 1000 + static_cast<std::uint64_t>(number);
    card.seeded = true;
    card.sensor.reverse = draw.Chance(0.5);
    if (settings == Settings::Varied) {
        barcode.wideRatio = draw.Between(2.2, 3.0);
        card.sensor.samplesPerModule = draw.Between(2.0, 6.0);
        card.sensor.blur = draw.Between(0.2, 0.8);
        card.sensor.inkSpread = draw.Between(-0.2, 0.25);
        card.sensor.noise = draw.Between(0.5, 6.0);
        card.sensor.paperLevel = draw.Between(150, 230);
        card.sensor.barLevel = draw.Between(20, 70);
        card.sensor.phase = draw.Between(0, 0.999);
    }
    card.barcode = barcode;
    return card;
}

struct Tally {
    int cards = 0, decoded = 0, dots = 0, misreads = 0;
};

// The text a card's barcode decodes to: its content, except that a Code 39 hyphen has the
// key "_" in the library's table.
std::string ExpectedText(const emu::PrintedBarcode& barcode) {
    std::string text = barcode.content;
    if (barcode.symbology == emu::Symbology::Code39)
        std::replace(text.begin(), text.end(), '-', '_');
    return text;
}

// Per type, the cards scanned from the symbol's start [0] and from its stop [1].
using Tallies = std::array<std::array<Tally, 2>, 3>;

class BulkReadTest : public ReaderTest {
protected:
    // Reads `perType` cards of each type, batch after batch, each batch with its format.
    Tallies ReadBatches(int perType, Settings settings, std::uint64_t seed) {
        Tallies tallies{};
        Draw draw(seed);
        auto reader = std::make_shared<emu::MarkReader>();
        emu.SetReader(reader);
        BringOnline();
        int number = 0;
        for (std::size_t t = 0; t < kTypes.size(); ++t) {
            const TypeField& type = kTypes[t];
            EXPECT_EQ(DownLoadFormatFile(type.format), KESVAR_OK);
            for (int i = 0; i < perType; ++i) {
                const emu::Card card = MakeCard(type, settings, ++number, draw);
                reader->AddCard(card);
                std::vector<char> buffer(KESVAR_RECORD_SIZE + 64, '\0');
                const int result = ReadOneCard(1, 512, buffer.data());
                EXPECT_EQ(result, static_cast<int>(type.length + card.record.size()));
                const std::string text(buffer.data(), type.length);
                EXPECT_EQ(std::string(buffer.data() + type.length), card.record);
                Tally& tally = tallies[t][card.sensor.reverse ? 1 : 0];
                ++tally.cards;
                if (text == ExpectedText(*card.barcode)) {
                    ++tally.decoded;
                } else if (text == std::string(type.length, '.')) {
                    ++tally.dots;
                } else {
                    ++tally.misreads;
                    misreads.push_back(std::string(type.name) + " card " + std::to_string(number) +
                                       " '" + card.barcode->content + "' read as '" + text +
                                       (card.sensor.reverse ? "' (scanned from the stop)" : "'"));
                }
                outputLines.clear();
            }
        }
        return tallies;
    }
    std::vector<std::string> misreads;  // each as "Code 39 card 7 'AB' read as 'XY'"
};

// At the reader's nominal settings Interleaved 2 of 5 and Code 39 decode every card in both
// directions; Code 128 most, its failures coming back as dots.
TEST_F(BulkReadTest, AtNominalSettingsTheCardsDecodeAndNoneMisreads) {
    const Tallies tallies = ReadBatches(40, Settings::Nominal, 7);
    for (std::size_t t = 0; t < kTypes.size(); ++t) {
        SCOPED_TRACE(kTypes[t].name);
        const auto& [startFirst, stopFirst] = tallies[t];
        EXPECT_EQ(startFirst.cards + stopFirst.cards, 40);
        EXPECT_EQ(startFirst.misreads, 0);
        if (t == 0) {
            EXPECT_GE(10 * startFirst.decoded, 8 * startFirst.cards);
            EXPECT_GE(10 * (stopFirst.decoded + stopFirst.misreads), 8 * stopFirst.cards);
        } else {
            EXPECT_EQ(startFirst.decoded, startFirst.cards);
            EXPECT_EQ(stopFirst.decoded, stopFirst.cards);
        }
    }
}

// Coarse, blurred, noisy, spread and thin prints: many cards fail, as dots, and each record
// still follows its barcode field in place (ReadBatches checks every record).
TEST_F(BulkReadTest, UnderVariedSettingsARecordAlwaysKeepsItsPlace) {
    const Tallies tallies = ReadBatches(30, Settings::Varied, 8);
    const int atLeast[] = {4, 15, 15};
    for (std::size_t t = 0; t < kTypes.size(); ++t) {
        SCOPED_TRACE(kTypes[t].name);
        EXPECT_GE(tallies[t][0].decoded + tallies[t][1].decoded, atLeast[t]);
        EXPECT_GT(tallies[t][0].dots + tallies[t][1].dots, 0);
    }
}

// The full run, 1,200 cards at each of the two kinds of settings: run the suite with
// --gtest_also_run_disabled_tests --gtest_filter=*Thousand*.
TEST_F(BulkReadTest, DISABLED_ThousandCardsOfMixedTypesAndSettings) {
    for (const Settings settings : {Settings::Nominal, Settings::Varied}) {
        const Tallies tallies = ReadBatches(400, settings, 2026);
        std::printf("%s settings\n", settings == Settings::Nominal ? "nominal" : "varied");
        std::printf("%-20s %-10s %6s %8s %6s %9s\n", "type", "scanned", "cards", "decoded", "dots",
                    "misreads");
        for (std::size_t t = 0; t < kTypes.size(); ++t) {
            for (std::size_t d = 0; d < 2; ++d) {
                const Tally& tally = tallies[t][d];
                std::printf("%-20s %-10s %6d %8d %6d %9d\n", kTypes[t].name,
                            d == 0 ? "start" : "stop", tally.cards, tally.decoded, tally.dots,
                            tally.misreads);
            }
        }
    }
    for (const std::string& misread : misreads) std::printf("%s\n", misread.c_str());
}

}  // namespace
}  // namespace kesvar::testing
