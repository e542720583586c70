/*
 * Gives the fuzz targets a repeatable run on virtual time and turns raw input bytes into a
 * reader's answers. FreshEmulator puts the platform hooks in place first, then reloads the
 * library's reader state and resets the one shared emulator. EncodeChunk and TakeChunk are the two
 * halves of one byte format, so a change to the header layout must be made in both.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "api/library.h"
#include "platform/platform.h"

namespace kesvar::fuzz {

void InstallVirtualClock() {
    static const bool installed = [] {
        platform::SetHooks({
            .wait = [](std::uint32_t ms) { emu::Emulator::Instance().AdvanceMs(ms); },
            .showMessage = [](std::string_view) {},
            .writeOutputLine = [](std::string_view) {},
        });
        return true;
    }();
    (void)installed;
}

emu::Emulator& FreshEmulator() {
    InstallVirtualClock();
    ReloadReaderState();
    emu::Emulator& emulator = emu::Emulator::Instance();
    emulator.Reset();
    return emulator;
}

std::string WriteFile(const std::string& name, std::string_view text) {
    static const std::filesystem::path directory = [] {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("kesvar-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const std::filesystem::path path = directory / name;
    // The unnamed stream closes at the end of this statement, so the text is flushed before the
    // path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), std::streamsize(text.size()));
    return path.string();
}

std::string EncodeChunk(std::uint8_t flags, std::string_view bytes) {
    const std::size_t length = std::min(bytes.size(), kLongestChunk);
    std::string chunk;
    // The cut to 0x3FFF keeps length >> 8 within six bits, clear of the flags: 300 bytes with
    // kEchoChunk give the header 0x81 and the length byte 0x2C.
    chunk += static_cast<char>(flags | (length >> 8));
    chunk += static_cast<char>(length & 0xFF);
    chunk += bytes.substr(0, length);
    return chunk;
}

void ScriptBytesReader::TakeChunk(std::string_view written, std::string& toHost) {
    if (script.size() < 2) {
        script = {};
        return;
    }
    const auto header = static_cast<std::uint8_t>(script[0]);
    const std::size_t length =
        std::size_t{header & 0x3Fu} << 8 | static_cast<std::uint8_t>(script[1]);
    script.remove_prefix(2);
    if (header & kEchoChunk) toHost += written;
    // A header may announce more bytes than are left; the chunk then ends with the script.
    const std::size_t taken = std::min(length, script.size());
    toHost += script.substr(0, taken);
    script.remove_prefix(taken);
}

void ScriptBytesReader::Receive(std::string_view fromHost, std::string& toHost) {
    TakeChunk(fromHost, toHost);
}

void ScriptBytesReader::Idle(std::string& toHost) {
    if (!script.empty() && (static_cast<std::uint8_t>(script[0]) & kIdleChunk)) {
        TakeChunk({}, toHost);
    }
}

}  // namespace kesvar::fuzz
