// The emulated driver's settings outside tests, from environment variables:
//   KESVAR_EMU_DECK           "demo" (the default), "none" (an empty hopper) or a deck file
//   KESVAR_EMU_FAULTS         faults in the form of ParseFaults
//   KESVAR_EMU_SEED           the reader's seed (sensor noise, random faults)
//   KESVAR_EMU_PROCESSING_US  reader time per command, in microseconds
//   KESVAR_EMU_CARD_FEED_MS   further time of each card movement, in milliseconds
//   KESVAR_EMU_VERSION        the reader's version record at start (12 bytes)
//   KESVAR_EMU_TRACE          "-" (standard error) or a file: every driver call, described
//   KESVAR_EMU_REAL_TIME      "on" (or 1): wire time, reader time and time-outs pass for real
//   KESVAR_EMU_READERS        the serial numbers of the attached readers, one converter each;
//                             a reader's own KESVAR_EMU_<NAME>_<SERIAL> wins over KESVAR_EMU_<NAME>
//                             for the deck, faults, seed, processing and feed times, version
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kesvar_emulator/card_deck.h"
#include "kesvar_emulator/faults.h"
#include "kesvar_emulator/mark_reader.h"
#include "kesvar_emulator/reader_model.h"

namespace kesvar::emu {

struct KESVAR_EMULATOR_API EmulatorConfig {
    static constexpr const char* kDefaultSerialNumber = "EMU00001";

    std::string serialNumber = kDefaultSerialNumber;  // of the reader's converter
    CardDeck deck;
    std::vector<Fault> faults;
    ReaderSettings reader;
    std::string trace;      // "" none, "-" standard error, else a file name
    bool realTime = false;  // the driver's calls take the time they cost on the virtual clock
    std::string error;      // "KESVAR_EMU_SEED: ..." when a setting is wrong

    bool Ok() const { return error.empty(); }
};

// Reads the settings through lookup, which returns a variable's value or null (getenv).
KESVAR_EMULATOR_API EmulatorConfig
ReadConfig(const std::function<const char*(const char*)>& lookup);

// The readers that KESVAR_EMU_READERS attaches, each with its settings (one reader with the
// default serial number when it is unset); the trace and real time are the first reader's
// and apply to all. error names the first wrong setting, and then there are no readers.
struct KESVAR_EMULATOR_API ReadersConfig {
    std::vector<EmulatorConfig> readers;
    std::string error;

    bool Ok() const { return error.empty(); }
};
KESVAR_EMULATOR_API ReadersConfig
ReadReadersConfig(const std::function<const char*(const char*)>& lookup);

}  // namespace kesvar::emu
