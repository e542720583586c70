// What the fuzz targets share: the library's waits on the emulator's virtual clock, a fresh
// reader state over a freshly reset emulator, files for the downloads, and a reader whose
// every byte comes from the fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "kesvar_emulator/emulator.h"

namespace kesvar::fuzz {

// Installs the platform hooks once: every wait advances the virtual clock, messages and
// output lines are dropped. Nothing a target runs sleeps or opens a window.
void InstallVirtualClock();

// A new library lifetime over a reset emulator (one device, an empty hopper, no faults).
emu::Emulator& FreshEmulator();

// A file of the given text in a directory of this process; its path.
std::string WriteFile(const std::string& name, std::string_view text);

// Stops the run as a crash: a broken promise of the library that no sanitizer sees.
[[noreturn]] inline void Violation(const char* what) {
    std::fprintf(stderr, "fuzz: violated: %s\n", what);
    std::abort();
}
#define KESVAR_FUZZ_CHECK(condition) ((condition) ? (void)0 : ::kesvar::fuzz::Violation(#condition))

// The byte script of a hostile reader: a sequence of chunks, each a header byte, a length
// byte and the bytes. Header bit 7: the chunk's bytes follow an echo of what the host wrote;
// bit 6: the chunk is sent when the host waits on an idle line rather than after a write;
// bits 0-5 are the high bits of the length. A write takes the next chunk (its bit 6 is not
// looked at); an idle wait takes it only when bit 6 is set. When the script ends the reader
// is silent.
constexpr std::uint8_t kEchoChunk = 0x80;
constexpr std::uint8_t kIdleChunk = 0x40;
constexpr std::size_t kLongestChunk = 0x3FFF;

// One chunk in that form; bytes beyond the longest chunk are cut.
std::string EncodeChunk(std::uint8_t flags, std::string_view bytes);

class ScriptBytesReader : public emu::ReaderModel {
public:
    explicit ScriptBytesReader(std::string_view script) : script(script) {}
    void Receive(std::string_view fromHost, std::string& toHost) override;
    void Idle(std::string& toHost) override;

private:
    // Appends the next chunk, with the echo of written when it asks for one.
    void TakeChunk(std::string_view written, std::string& toHost);
    std::string_view script;
};

}  // namespace kesvar::fuzz
