#include "support/reader_test.h"

#include <memory>

#include "api/library.h"
#include "kesvar.h"
#include "kesvar_emulator/card_deck.h"
#include "platform/platform.h"

namespace kesvar::testing {

namespace {

std::vector<std::string>& MessagesAtLoad() {
    static std::vector<std::string> messages;
    return messages;
}

// The library's reader state is built before main, when the program is loaded, and may show
// a message then (a driver function missing). This recorder is installed before it, so that
// no test program ever opens a real message box.
struct LoadTimeRecorder {
    LoadTimeRecorder() {
        platform::SetHooks({.wait = {},
                            .showMessage =
                                [](std::string_view text) { MessagesAtLoad().emplace_back(text); },
                            .writeOutputLine = {}});
    }
};
__attribute__((init_priority(101))) const LoadTimeRecorder loadTimeRecorder;

}  // namespace

const std::vector<std::string>& ReaderTest::LoadTimeMessages() { return MessagesAtLoad(); }

emu::MarkReader& ReaderTest::UseDeck(std::string_view deckText) {
    auto reader = std::make_shared<emu::MarkReader>();
    const emu::DeckResult deck = emu::ParseCardDeck(deckText);
    EXPECT_TRUE(deck.Ok()) << deck.error;
    reader->LoadDeck(deck.deck);
    emu.SetReader(reader);
    return *reader;
}

void ReaderTest::SetUp() {
    platform::SetHooks({
        .wait =
            [this](std::uint32_t ms) {
                waits.push_back(ms);
                emu.AdvanceMs(ms);
                emu.Note("Wait(" + std::to_string(ms) + ")");
            },
        .showMessage = [this](std::string_view text) { messages.emplace_back(text); },
        .writeOutputLine = [this](std::string_view line) { outputLines.emplace_back(line); },
    });
    ReloadReaderState();  // releases what an earlier test left open, loads the driver again
    emu.Reset();
}

void ReaderTest::TearDown() {
    ReloadReaderState();
    // The library must never hand the driver a handle that it has already closed.
    EXPECT_EQ(emu.StaleHandleCalls(), 0);
    // Between tests and at exit nothing is shown either.
    platform::SetHooks(
        {.wait = {}, .showMessage = [](std::string_view) {}, .writeOutputLine = {}});
}

void ReaderTest::BringOnline() {
    ASSERT_EQ(OmrInit(0), KESVAR_OK);
    emu.ClearCalls();
    waits.clear();
}

std::vector<std::string> ReaderTest::Writes() const {
    std::vector<std::string> out;
    for (const auto& call : emu.Calls()) {
        if (call.function == "FT_Write") out.push_back(call.data);
    }
    return out;
}

std::string ReaderTest::ErrorCode() {
    char code[KESVAR_ERROR_CODE_SIZE] = {};
    OmrGetError(code);
    return code;
}

bool ReaderTest::Reconnected() const {
    for (const auto& call : emu.Calls()) {
        if (call.function == "FT_OpenEx") return true;
    }
    return false;
}

std::vector<std::string> AsUtf8(const std::vector<std::string>& gbkTexts) {
    std::vector<std::string> out;
    for (const auto& text : gbkTexts) out.push_back(platform::GbkToUtf8(text));
    return out;
}

std::string EchoThen(std::string_view written, std::string_view reply) {
    return std::string(written) + std::string(reply);
}

}  // namespace kesvar::testing
