#include "wire_fixture.h"

#include <memory>
#include <vector>

namespace kesvar::testing {

void WireTest::SetUp() {
    emu.Reset();
    char description[] = "FT232R USB UART";
    ASSERT_EQ(FT_OpenEx(description, d2xx::kOpenByDescription, &handle), d2xx::kOk);
    FT_SetTimeouts(handle, 3000, 3000);
    FT_SetBaudRate(handle, 115200);
    FT_SetDataCharacteristics(handle, d2xx::kBits8, d2xx::kStopBits1, d2xx::kParityEven);
}

void WireTest::TearDown() { FT_Close(handle); }

void WireTest::Write(std::string_view bytes) {
    std::string copy(bytes);
    d2xx::Dword written = 0;
    ASSERT_EQ(FT_Write(handle, copy.data(), static_cast<d2xx::Dword>(copy.size()), &written),
              d2xx::kOk);
    ASSERT_EQ(written, copy.size());
}

std::string WireTest::Read(std::size_t n) {
    std::vector<char> buffer(n + 1);
    d2xx::Dword received = 0;
    EXPECT_EQ(FT_Read(handle, buffer.data(), static_cast<d2xx::Dword>(n), &received), d2xx::kOk);
    return std::string(buffer.data(), received);
}

std::string WireTest::ReadAll() {
    d2xx::Dword waiting = 0;
    FT_GetQueueStatus(handle, &waiting);
    return Read(waiting);
}

std::string WireTest::Exchange(std::string_view command) {
    Write(command);
    return ReadAll();
}

emu::MarkReader& WireTest::UseDeck(std::string_view deckText) {
    const emu::DeckResult deck = emu::ParseCardDeck(deckText);
    EXPECT_TRUE(deck.Ok()) << deck.error;
    auto reader = std::make_shared<emu::MarkReader>();
    reader->LoadDeck(deck.deck);
    emu.SetReader(reader);
    return *reader;
}

emu::Card CardWithRecord(std::string record) {
    emu::Card card;
    card.record = std::move(record);
    return card;
}

}  // namespace kesvar::testing
