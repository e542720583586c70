/*
 * Gives the wire suites a host that talks to the emulated driver through function pointers
 * resolved by name. The pointers are looked up once and shared by all tests, while each test opens
 * its own handle in SetUp and closes it in TearDown. Write, Read and ReadAll work on that handle,
 * and Exchange chains a write and a read of what is waiting. UseDeck changes the reader behind the
 * converter and leaves the handle alone.
 */
#include "wire_fixture.h"

#include <memory>
#include <vector>

#include "platform/platform.h"

namespace kesvar::testing {

namespace {

// A template because each entry of the table has its own pointer type. A missing name is a
// non-fatal failure, so one run reports every function that is absent.
template <typename Function>
void Resolve(platform::LibraryHandle module, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(platform::FindFunction(module, name));
    if (!entry) ADD_FAILURE() << name << " is missing from the emulated driver";
}

}  // namespace

const D2xxFunctions& Driver() {
    // Initialised on the first call only, so a missing function is reported in the test that
    // happens to call Driver first.
    static const D2xxFunctions functions = [] {
        D2xxFunctions f;
        platform::LibraryHandle module = platform::OpenLibrary(platform::DriverLibraryName());
        Resolve(module, "FT_OpenEx", f.openEx);
        Resolve(module, "FT_Close", f.close);
        Resolve(module, "FT_Read", f.read);
        Resolve(module, "FT_Write", f.write);
        Resolve(module, "FT_SetTimeouts", f.setTimeouts);
        Resolve(module, "FT_SetBaudRate", f.setBaudRate);
        Resolve(module, "FT_SetDataCharacteristics", f.setDataCharacteristics);
        Resolve(module, "FT_GetQueueStatus", f.getQueueStatus);
        return f;  // the module stays loaded for the whole program
    }();
    return functions;
}

void WireTest::SetUp() {
    emu.Reset();
    char description[] = "FT232R USB UART";
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a converter
    // that did not open.
    ASSERT_EQ(Driver().openEx(description, d2xx::kOpenByDescription, &handle), d2xx::kOk);
    Driver().setTimeouts(handle, 3000, 3000);
    Driver().setBaudRate(handle, 115200);
    Driver().setDataCharacteristics(handle, d2xx::kBits8, d2xx::kStopBits1, d2xx::kParityEven);
}

void WireTest::TearDown() { Driver().close(handle); }

void WireTest::Write(std::string_view bytes) {
    // The driver takes a pointer to writable bytes, which a string_view cannot give.
    std::string copy(bytes);
    d2xx::Dword written = 0;
    ASSERT_EQ(Driver().write(handle, copy.data(), static_cast<d2xx::Dword>(copy.size()), &written),
              d2xx::kOk);
    ASSERT_EQ(written, copy.size());
}

std::string WireTest::Read(std::size_t n) {
    // The extra byte keeps the buffer from being empty when n is 0, as it is when ReadAll finds
    // nothing waiting.
    std::vector<char> buffer(n + 1);
    d2xx::Dword received = 0;
    EXPECT_EQ(Driver().read(handle, buffer.data(), static_cast<d2xx::Dword>(n), &received),
              d2xx::kOk);
    // Building the string from the count keeps zero bytes, such as the one that ends the answer
    // "EN\0".
    return std::string(buffer.data(), received);
}

std::string WireTest::ReadAll() {
    d2xx::Dword waiting = 0;
    Driver().getQueueStatus(handle, &waiting);
    return Read(waiting);
}

std::string WireTest::Exchange(std::string_view command) {
    Write(command);
    return ReadAll();
}

emu::MarkReader& WireTest::UseDeck(std::string_view deckText) {
    const emu::DeckResult deck = emu::ParseCardDeck(deckText);
    EXPECT_TRUE(deck.Ok()) << deck.error;
    // The local pointer ends with this function, so the returned reference is good only as long as
    // the emulator holds this reader.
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
