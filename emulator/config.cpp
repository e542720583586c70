// The emulated driver's environment variables (the list is in config.h and
// docs/emulator.md). The library itself reads none.
#include "kesvar_emulator/config.h"

#include "text_fields.h"

namespace kesvar::emu {

namespace {

std::string Value(const std::function<const char*(const char*)>& lookup, const char* name) {
    const char* value = lookup(name);
    return value ? std::string(text::Trim(value)) : std::string();
}

bool IsSet(const std::function<const char*(const char*)>& lookup, const char* name) {
    return lookup(name) != nullptr && !Value(lookup, name).empty();
}

}  // namespace

EmulatorConfig ReadConfig(const std::function<const char*(const char*)>& lookup) {
    EmulatorConfig config;
    auto fail = [&config](const char* name, const std::string& error) {
        config.error = std::string(name) + ": " + error;
        return config;
    };

    const std::string deck =
        IsSet(lookup, "KESVAR_EMU_DECK") ? Value(lookup, "KESVAR_EMU_DECK") : std::string("demo");
    if (deck == "demo") {
        config.deck = DemoDeck();
    } else if (deck != "none") {
        DeckResult loaded = LoadCardDeck(deck);
        if (!loaded.Ok()) return fail("KESVAR_EMU_DECK", loaded.error);
        config.deck = std::move(loaded.deck);
    }
    if (config.deck.seed) config.reader.seed = *config.deck.seed;

    if (IsSet(lookup, "KESVAR_EMU_FAULTS")) {
        FaultList faults = ParseFaults(Value(lookup, "KESVAR_EMU_FAULTS"));
        if (!faults.Ok()) return fail("KESVAR_EMU_FAULTS", faults.error);
        config.faults = std::move(faults.faults);
    }
    std::uint64_t number = 0;
    if (IsSet(lookup, "KESVAR_EMU_SEED")) {
        if (!text::ParseUnsigned(Value(lookup, "KESVAR_EMU_SEED"), number)) {
            return fail("KESVAR_EMU_SEED", "a whole number is needed");
        }
        config.reader.seed = number;
        config.deck.seed = number;  // the seed of the environment wins over the deck's
    }
    if (IsSet(lookup, "KESVAR_EMU_PROCESSING_US")) {
        if (!text::ParseUnsigned(Value(lookup, "KESVAR_EMU_PROCESSING_US"), number) ||
            number > 60'000'000) {
            return fail("KESVAR_EMU_PROCESSING_US", "microseconds from 0 to 60000000 are needed");
        }
        config.reader.processingUs = number;
    }
    if (IsSet(lookup, "KESVAR_EMU_CARD_FEED_MS")) {
        if (!text::ParseUnsigned(Value(lookup, "KESVAR_EMU_CARD_FEED_MS"), number) ||
            number > 60'000) {
            return fail("KESVAR_EMU_CARD_FEED_MS", "milliseconds from 0 to 60000 are needed");
        }
        config.reader.cardFeedUs = number * 1000;
    }
    if (lookup("KESVAR_EMU_VERSION")) {
        const char* version = lookup("KESVAR_EMU_VERSION");
        config.reader.versionRecord = version;
    }
    config.trace = Value(lookup, "KESVAR_EMU_TRACE");
    if (IsSet(lookup, "KESVAR_EMU_REAL_TIME")) {
        const std::string value = Value(lookup, "KESVAR_EMU_REAL_TIME");
        if (value == "on" || value == "1") {
            config.realTime = true;
        } else if (value != "off" && value != "0") {
            return fail("KESVAR_EMU_REAL_TIME", "on or off (1 or 0) is needed");
        }
    }
    return config;
}

}  // namespace kesvar::emu
