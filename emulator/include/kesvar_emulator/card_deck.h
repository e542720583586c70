// A card deck: the cards in the reader's hopper, each with its record and, optionally, a
// printed barcode, sensor settings and faults; read from a small text format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kesvar_emulator/barcode.h"
#include "kesvar_emulator/faults.h"
#include "kesvar_emulator/reader_model.h"
#include "kesvar_emulator/sensor_model.h"

namespace kesvar::emu {

struct KESVAR_EMULATOR_API PrintedBarcode {
    Symbology symbology = Symbology::Code128;
    std::string content;
    double wideRatio = 3.0;  // Interleaved 2 of 5 and Code 39
};

struct KESVAR_EMULATOR_API Card {
    int number = 0;      // position in its deck, from 1
    std::string record;  // the bytes the reader sends as the card record (1 to 10000)
    std::optional<PrintedBarcode> barcode;
    SensorSettings sensor;
    bool seeded = false;        // sensor.seed was given for this card
    std::vector<Fault> faults;  // active while this card is the reader's current card
};

struct KESVAR_EMULATOR_API CardDeck {
    std::vector<Card> cards;
    std::vector<Fault> faults;          // active for the whole deck
    std::optional<std::uint64_t> seed;  // the reader's seed
};

struct KESVAR_EMULATOR_API DeckResult {
    CardDeck deck;
    std::string error;  // "line 7: ..." when the text is not a deck

    bool Ok() const { return error.empty(); }
};

KESVAR_EMULATOR_API DeckResult ParseCardDeck(std::string_view text);
KESVAR_EMULATOR_API DeckResult LoadCardDeck(const std::string& path);

// The built-in demo deck, as text and read.
KESVAR_EMULATOR_API std::string_view DemoDeckText();
KESVAR_EMULATOR_API CardDeck DemoDeck();

// The samples that the reader's sensor records over the card's barcode (empty without one).
// The noise seed is the card's own when it was given, else one drawn from readerSeed and the
// card's number.
KESVAR_EMULATOR_API std::string CardBarcodeSamples(const Card& card, std::uint64_t readerSeed);

}  // namespace kesvar::emu
