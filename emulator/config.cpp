// The emulated driver's environment variables (the list is in config.h and
// docs/emulator.md). The library itself reads none.
#include "kesvar_emulator/config.h"

#include <string>
#include <vector>

#include "text_fields.h"

namespace kesvar::emu {

namespace {

// An unset variable and one that trims to nothing both come back as an empty string.
std::string Value(const std::function<const char*(const char*)>& lookup, const char* name) {
    const char* value = lookup(name);
    return value ? std::string(text::Trim(value)) : std::string();
}

// A variable that is empty after trimming counts as not set, so its default applies instead of a
// parse error.
bool IsSet(const std::function<const char*(const char*)>& lookup, const char* name) {
    return lookup(name) != nullptr && !Value(lookup, name).empty();
}

// A serial number that a converter could report and that can end a variable's name: 1 to 15
// letters and digits.
bool IsSerialNumber(const std::string& text) {
    // Fifteen characters and the closing zero just fill the 16-byte buffer that FT_ListDevices
    // writes a serial number into.
    if (text.empty() || text.size() > 15) return false;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!digit && !letter) return false;
    }
    return true;
}

// Splits at spaces, commas and tabs; runs of them give no empty entries, so "A1, B2" yields A1 and
// B2.
std::vector<std::string> SerialNumbersOf(const std::string& list) {
    std::vector<std::string> serials;
    std::string current;
    // The added space ends the last serial number, which would otherwise never be pushed.
    for (const char c : list + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!current.empty()) serials.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return serials;
}

}  // namespace

// Without a list there is one reader, set up from the plain variables, and its serial number stays
// as ReadConfig left it. Any error returns no readers at all, even if earlier ones were read well.
ReadersConfig ReadReadersConfig(const std::function<const char*(const char*)>& lookup) {
    ReadersConfig config;
    if (!IsSet(lookup, "KESVAR_EMU_READERS")) {
        EmulatorConfig only = ReadConfig(lookup);
        if (!only.Ok()) return {{}, only.error};
        config.readers.push_back(std::move(only));
        return config;
    }
    const std::vector<std::string> serials = SerialNumbersOf(Value(lookup, "KESVAR_EMU_READERS"));
    for (std::size_t i = 0; i < serials.size(); ++i) {
        const std::string& serial = serials[i];
        if (!IsSerialNumber(serial)) {
            return {{},
                    "KESVAR_EMU_READERS: '" + serial +
                        "' is no serial number (1 to 15 letters and digits)"};
        }
        // The comparison is case-sensitive, so a1 and A1 are two readers. A repeated number must
        // be refused because FT_OpenEx stops at the first device that bears it.
        for (std::size_t j = 0; j < i; ++j) {
            if (serials[j] == serial) return {{}, "KESVAR_EMU_READERS: " + serial + " twice"};
        }
        // The reader's own variable first, then the one for all readers.
        EmulatorConfig reader = ReadConfig([&](const char* name) -> const char* {
            // For serial A1 the seed is looked up as KESVAR_EMU_SEED_A1. A variable that exists
            // but is empty still hides the shared one, which puts that reader back on the default.
            const char* own = lookup((std::string(name) + "_" + serial).c_str());
            return own ? own : lookup(name);
        });
        if (!reader.Ok()) return {{}, "reader " + serial + ": " + reader.error};
        reader.serialNumber = serial;
        config.readers.push_back(std::move(reader));
    }
    // A list of separators alone, such as ",", counts as set but names nobody.
    if (config.readers.empty()) return {{}, "KESVAR_EMU_READERS: no serial number"};
    return config;
}

// Stops at the first bad variable. The result then holds the settings read so far beside the
// error, so callers must test Ok() before using it.
EmulatorConfig ReadConfig(const std::function<const char*(const char*)>& lookup) {
    EmulatorConfig config;
    auto fail = [&config](const char* name, const std::string& error) {
        config.error = std::string(name) + ": " + error;
        return config;
    };

    // Unset means the demo deck, "none" keeps the deck of a fresh config, and any other text goes
    // to LoadCardDeck.
    const std::string deck =
        IsSet(lookup, "KESVAR_EMU_DECK") ? Value(lookup, "KESVAR_EMU_DECK") : std::string("demo");
    if (deck == "demo") {
        config.deck = DemoDeck();
    } else if (deck != "none") {
        DeckResult loaded = LoadCardDeck(deck);
        if (!loaded.Ok()) return fail("KESVAR_EMU_DECK", loaded.error);
        config.deck = std::move(loaded.deck);
    }
    // Must come before KESVAR_EMU_SEED is read, or the deck's seed would overwrite the one from
    // the environment.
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
        // The range is tested only after a successful parse, so a value left in number by an
        // earlier variable is never judged here.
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
        // The limit of 60000 ms becomes 60000000 us, the same ceiling as for the processing time,
        // and cannot overflow 64 bits.
        config.reader.cardFeedUs = number * 1000;
    }
    // Read without IsSet or Value, so blanks are kept and an empty variable sets an empty version
    // record.
    if (lookup("KESVAR_EMU_VERSION")) {
        const char* version = lookup("KESVAR_EMU_VERSION");
        config.reader.versionRecord = version;
    }
    config.trace = Value(lookup, "KESVAR_EMU_TRACE");
    // Only on, off, 1 and 0 in this spelling are accepted; off and 0 assign nothing and leave the
    // default in place.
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
