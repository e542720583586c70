// A hostile reader: every byte that the reader sends comes from the fuzz input (in the chunk
// form of ScriptBytesReader), while the host runs the session of exports that covers every
// exchange. The library must not crash, write past a buffer or promise more than it delivered.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz_support.h"
#include "reader_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kesvar::fuzz;
    const SessionFiles& files = SessionFilesOnce();
    kesvar::emu::Emulator& emulator = FreshEmulator();
    emulator.SetReader(std::make_shared<ScriptBytesReader>(
        std::string_view(reinterpret_cast<const char*>(data), size)));
    RunReaderSession(files);
    return 0;
}
