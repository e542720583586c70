// A host at the byte level: the suites of the emulated reader open the converter and move
// bytes with the D2XX functions themselves, as the library's link does, so that what they
// check is exactly what the library will see.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "d2xx.h"
#include "kesvar_emulator/emulator.h"
#include "support/matchers.h"

namespace kesvar::testing {

// The D2XX functions of the emulated driver, looked up at run time by name in the driver
// module that the system finds, as the library's link does.
using D2xxFunctions = d2xx::FunctionTable;
const D2xxFunctions& Driver();

class WireTest : public ::testing::Test {
protected:
    // A freshly reset emulator whose converter is open and set up as the library does it:
    // 3000 ms time-outs, 115200 baud, 8 data bits, 1 stop bit, even parity.
    void SetUp() override;
    void TearDown() override;

    void Write(std::string_view bytes);
    // One read of exactly n bytes, as the library's link asks; fewer when the time-out passed.
    std::string Read(std::size_t n);
    // Everything the reader has sent and the host has not read.
    std::string ReadAll();
    // Writes the command and returns everything the reader answered.
    std::string Exchange(std::string_view command);

    emu::MarkReader& Reader() { return *emu.Reader(); }
    // Replaces the reader by a fresh one holding the deck.
    emu::MarkReader& UseDeck(std::string_view deckText);

    emu::Emulator& emu = emu::Emulator::Instance();
    d2xx::Handle handle = nullptr;
};

// A card with only a record.
emu::Card CardWithRecord(std::string record);

}  // namespace kesvar::testing
