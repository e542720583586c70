// Command texts through the dispatcher: the pre-parse on the raw text, then OmrS with it
// against the emulated reader (a card in the hopper), then OmrG and the getters to collect
// what it left. "S" and "W" commands are pre-parsed but not sent: their file names come from
// the input, and the downloads have targets of their own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/library.h"
#include "fuzz_support.h"
#include "kesvar.h"

namespace {

using namespace kesvar;

std::vector<std::int32_t> ValuesFor(const std::optional<SampleBlock>& block) {
    return std::vector<std::int32_t>(block ? static_cast<std::size_t>(std::max(block->Count(), 0))
                                           : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    emu::Emulator& emulator = fuzz::FreshEmulator();
    emu::Card card;
    card.number = 1;
    card.record = "1ABCDABCD";
    emulator.Reader()->AddCard(card);

    // The pre-parse of the whole input; what it recorded is dropped before the handshake.
    OmrInfo& info = TheOmrInfo();
    info.PreParse(input);
    info.pendingTest.reset();
    info.pendingRead = {};
    info.error.Reset();
    if (OmrInit(0) != KESVAR_OK) fuzz::Violation("the emulated reader did not come on line");

    const char* command = input.c_str();
    const std::string_view cut(command,
                               std::min(input.size(), std::string_view(command).find('/')));
    if (cut.find_first_not_of(' ') != std::string_view::npos) {
        const char first = cut[cut.find_first_not_of(' ')];
        if (first == 'S' || first == 'W') return 0;
    }
    OmrS(command);

    std::vector<char> record(KESVAR_RECORD_SIZE);
    const int count = OmrG(record.data());
    if (count > 0 && count != KESVAR_OK) KESVAR_FUZZ_CHECK(count < KESVAR_RECORD_SIZE);
    const SampleBlocks& samples = TheOmrInfo().samples;
    std::vector<std::int32_t> a = ValuesFor(samples.sensorDataA);
    OmrGetValue('A', a.data());
    OmrGetValue('B', a.data());
    OmrGetOriOrGray('A', a.data());
    OmrGetCurve(0, a.data());
    std::vector<std::int32_t> b = ValuesFor(samples.sensorDataB);
    OmrGetOriOrGray('B', b.data());
    return 0;
}
