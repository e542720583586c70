// The fixture of the end-to-end suites: a fresh reader state over a freshly reset emulator,
// with the library's waits on the emulator's virtual clock and its messages recorded.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kesvar_emulator/emulator.h"
#include "support/matchers.h"

namespace kesvar::testing {

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // OmrInit against the current reader; then the record of driver calls is cleared, so a
    // test sees only what follows.
    void BringOnline();
    // A fresh reader with the parsed deck (a parse error fails the test), put on the emulator.
    emu::MarkReader& UseDeck(std::string_view deckText);

    // The bytes of every FT_Write since the record was last cleared, one entry per write.
    std::vector<std::string> Writes() const;
    // The described calls ("FT_Purge(1)") since the record was last cleared.
    std::vector<std::string> Calls() const { return emu.DescribeCalls(); }
    // The messages shown while the program was loaded, before any test ran.
    static const std::vector<std::string>& LoadTimeMessages();
    // The error code, collected with OmrGetError.
    static std::string ErrorCode();
    // Whether the link was re-opened (FT_OpenEx called) since the record was last cleared.
    bool Reconnected() const;

    emu::Emulator& emu = emu::Emulator::Instance();
    std::vector<std::uint32_t> waits;   // every wait of the library, in milliseconds
    std::vector<std::string> messages;  // every message shown, as GBK bytes
    std::vector<std::string> outputLines;  // every line written to standard output
};

// The message texts as a person reads them (UTF-8), for comparing with literals.
std::vector<std::string> AsUtf8(const std::vector<std::string>& gbkTexts);

// A script for a reader that echoes every write and then sends the given reply bytes.
std::string EchoThen(std::string_view written, std::string_view reply);

}  // namespace kesvar::testing
