// The card-deck text format (docs/emulator.md): one "key: value" per line, "#" comments.
//   seed: N                     the reader's seed (before the first card)
//   sensor: key=value ...       sensor settings: of every card when before the first card,
//                               else of the current card
//   fault: kind key=value ...   a fault: of the whole deck before the first card, else one
//                               that is active while the current card is in the reader
//   card: record                starts a card; the record with \xNN and \\ escapes
//   barcode: type content [wide-ratio=R]   the card's printed barcode
#include <fstream>
#include <sstream>

#include "kesvar_emulator/card_deck.h"
#include "text_fields.h"

namespace kesvar::emu {

namespace {

// AnswerCardRead sends the length minus one, so 10000 bytes are announced as 9999. It would cut a
// longer record, so the deck refuses one.
constexpr std::size_t kLongestRecord = 10000;  // a four-digit length field: L + 1 bytes
constexpr std::size_t kMostSamples = 9999;     // a four-digit count field

// Sets one sensor setting; returns an error text or "".
std::string SetSensor(SensorSettings& s, bool& seeded, std::string_view key,
                      std::string_view value) {
    // The value is parsed as a number before the key is known; the result counts only for the keys
    // that go through numeric(), which leaves the field untouched when the parse failed.
    double number = 0;
    std::uint64_t whole = 0;
    const bool isNumber = text::ParseNumber(value, number);
    auto numeric = [&](double& field) {
        if (!isNumber)
            return "'" + std::string(key) + "' needs a number: '" + std::string(value) + "'";
        field = number;
        return std::string();
    };
    if (key == "samples-per-module") return numeric(s.samplesPerModule);
    if (key == "blur") return numeric(s.blur);
    if (key == "ink-spread") return numeric(s.inkSpread);
    if (key == "noise") return numeric(s.noise);
    if (key == "quiet-zone") return numeric(s.quietZone);
    if (key == "paper") return numeric(s.paperLevel);
    if (key == "bar") return numeric(s.barLevel);
    if (key == "phase") return numeric(s.phase);
    if (key == "bits") {
        if (!text::ParseUnsigned(value, whole) || whole > 8) return "bits must lie from 1 to 8";
        s.bits = static_cast<int>(whole);
        return "";
    }
    if (key == "direction") {
        if (value != "forward" && value != "reverse") return "direction is forward or reverse";
        s.reverse = value == "reverse";
        return "";
    }
    if (key == "seed") {
        if (!text::ParseUnsigned(value, whole)) return "seed must be a whole number";
        s.seed = whole;
        // Marks the seed as chosen by the deck. CardBarcodeSamples keeps such a seed, and
        // otherwise mixes one from the reader's seed and the card's number.
        seeded = true;
        return "";
    }
    return "unknown sensor setting '" + std::string(key) +
           "' (samples-per-module, blur, ink-spread, noise, bits, quiet-zone, paper, bar, "
           "direction, phase, seed)";
}

// Applies the words from left to right and stops at the first error, with the earlier ones already
// set. A repeated key takes its last value.
std::string SetSensors(SensorSettings& s, bool& seeded, std::string_view value) {
    for (std::string_view word : text::Words(value)) {
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos) return "'" + std::string(word) + "' is not key=value";
        std::string error = SetSensor(s, seeded, word.substr(0, equals), word.substr(equals + 1));
        if (!error.empty()) return error;
    }
    return "";
}

// Fills a local barcode and assigns it to the card only when every word was accepted. A second
// barcode line replaces the first. The content is a single word, so a blank within it has to be
// written as \x20.
std::string SetBarcode(Card& card, std::string_view value) {
    const std::vector<std::string_view> words = text::Words(value);
    if (words.size() < 2) return "barcode needs a type and a content: 'code128 0123456789'";
    const auto symbology = SymbologyFromName(words[0]);
    if (!symbology) {
        return "unknown barcode type '" + std::string(words[0]) + "' (code128, i2of5, code39)";
    }
    PrintedBarcode barcode;
    barcode.symbology = *symbology;
    std::string error;
    if (!text::Unescape(words[1], barcode.content, error)) return error;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // The prefix has 11 characters. A shorter word fails the comparison first, so substr(11)
        // is not reached, where it would throw.
        if (word.substr(0, 11) != "wide-ratio=" ||
            !text::ParseNumber(word.substr(11), barcode.wideRatio)) {
            return "'" + std::string(word) + "' is not wide-ratio=R";
        }
    }
    card.barcode = barcode;
    return "";
}

// What is wrong with a complete card, or "".
std::string CheckCard(const Card& card) {
    // Runs only when the card is complete, because its sensor and barcode lines may come in either
    // order and the sample count depends on both.
    if (card.record.empty()) return "the record is empty (a record has 1 to 10000 bytes)";
    if (card.record.size() > kLongestRecord) return "the record is longer than 10000 bytes";
    std::string error = card.sensor.Check();
    // Returns the sensor's error, or "" for a card without a barcode, which needs no further
    // check.
    if (!error.empty() || !card.barcode) return error;
    const BarcodeElements elements =
        Encode(card.barcode->symbology, card.barcode->content, card.barcode->wideRatio);
    if (!elements.Ok()) return elements.error;
    // Widths and sample pitch together set the count: at 4 samples per module the limit is reached
    // at about 2500 modules, quiet zones included. CardBarcodeSamples would cut the excess.
    const std::size_t samples = SampleCount(elements.widths, card.sensor);
    if (samples > kMostSamples) {
        return "the barcode gives " + std::to_string(samples) +
               " samples, more than the 9999 of a count field";
    }
    return "";
}

// Reads the deck line by line and keeps the first error, which ends the parse. The last card in
// the deck is the current one: lines before the first card set defaults, deck faults and the
// reader's seed, later ones change that card. A card is checked when the next one starts or the
// text ends. An instance serves one Parse call, since the result is moved out.
class DeckParser {
public:
    DeckResult Parse(std::string_view text) {
        std::size_t start = 0;
        while (start < text.size() && result.Ok()) {
            // The last line needs no line end: for "a\nb" the ends are 1 and 3, and start becomes
            // 2, then 4, which stops the loop. Blank and comment lines are counted too, so that
            // error messages give the true line.
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            ++lineNumber;
            Line(text::Trim(text.substr(start, end - start)));
            start = end + 1;
        }
        // No further "card" line follows the last card, so it is checked here.
        if (result.Ok()) FinishCard();
        return std::move(result);
    }

private:
    void Line(std::string_view line) {
        if (line.empty() || line.front() == '#') return;
        // Splits at the first colon, so a value may itself contain colons.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return Fail("'" + std::string(line) + "' is not key: value");
        const std::string_view key = text::Trim(line.substr(0, colon));
        const std::string_view value = text::Trim(line.substr(colon + 1));
        // Valid for this line only: adding a card may move the vector's elements.
        Card* card = result.deck.cards.empty() ? nullptr : &result.deck.cards.back();
        if (key == "card") return StartCard(value);
        if (key == "seed") {
            std::uint64_t seed = 0;
            // This seed is the reader's; a card's own noise seed is set with "sensor: seed=N".
            if (card) return Fail("seed belongs before the first card");
            if (!text::ParseUnsigned(value, seed)) return Fail("seed must be a whole number");
            result.deck.seed = seed;
            return;
        }
        if (key == "sensor") {
            const std::string error = card ? SetSensors(card->sensor, card->seeded, value)
                                           : SetSensors(defaults, defaultSeeded, value);
            if (!error.empty()) Fail(error);
            return;
        }
        if (key == "fault") {
            FaultList fault = ParseFault(value);
            if (!fault.Ok()) return Fail(fault.error);
            (card ? card->faults : result.deck.faults).push_back(fault.faults.front());
            return;
        }
        if (key == "barcode") {
            if (!card) return Fail("barcode before the first card");
            const std::string error = SetBarcode(*card, value);
            if (!error.empty()) Fail(error);
            return;
        }
        Fail("unknown key '" + std::string(key) + "' (seed, sensor, fault, card, barcode)");
    }

    // Checks the previous card first and stops if it is bad, so that its error is not overwritten.
    // The new card copies the defaults, so its own sensor lines do not affect other cards. Numbers
    // start at 1.
    void StartCard(std::string_view value) {
        FinishCard();
        if (!result.Ok()) return;
        Card card;
        card.number = static_cast<int>(result.deck.cards.size()) + 1;
        card.sensor = defaults;
        card.seeded = defaultSeeded;
        std::string error;
        if (!text::Unescape(value, card.record, error)) return Fail(error);
        result.deck.cards.push_back(std::move(card));
        cardLine = lineNumber;
    }

    // Does not go through Fail(), because the parser is already past the card: the message names
    // the line where the card began. With cardLine at 0 there is no card waiting for a check.
    void FinishCard() {
        if (result.deck.cards.empty() || cardLine == 0) return;
        const std::string error = CheckCard(result.deck.cards.back());
        if (!error.empty()) {
            result.error = "card " + std::to_string(result.deck.cards.size()) + " (line " +
                           std::to_string(cardLine) + "): " + error;
        }
        cardLine = 0;
    }

    void Fail(const std::string& error) {
        result.error = "line " + std::to_string(lineNumber) + ": " + error;
    }

    DeckResult result;
    SensorSettings defaults;
    bool defaultSeeded = false;
    int lineNumber = 0;
    int cardLine = 0;  // the line of the card being read, 0 once it was checked
};

}  // namespace

DeckResult ParseCardDeck(std::string_view text) { return DeckParser().Parse(text); }

DeckResult LoadCardDeck(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return DeckResult{{}, "cannot read the deck file " + path};
    std::ostringstream content;
    content << file.rdbuf();
    DeckResult result = ParseCardDeck(content.str());
    if (!result.Ok()) result.error = path + ": " + result.error;
    return result;
}

CardDeck DemoDeck() { return ParseCardDeck(DemoDeckText()).deck; }

}  // namespace kesvar::emu
