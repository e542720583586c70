// Firmware download: the file sent byte by byte, each byte acknowledged by its echo.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "kesvar.h"
#include "maintenance/firmware_download.h"

namespace kesvar {

namespace {

constexpr std::string_view kOpenFirmware = "A a.hex/";

// The reader's echo of one send unit (the byte, then "/"). The two are compared as
// zero-terminated texts, so a 0x00 byte is acknowledged by an echo whose first byte is 0x00,
// whatever follows it. Either way the whole two-byte echo must have arrived.
bool Acknowledges(const std::array<char, 2>& echo, int received, char sent) {
    if (received < 2) return false;
    if (sent == '\0') return echo[0] == '\0';
    return echo[0] == sent && echo[1] == '/';
}

}  // namespace

int DownLoadToFlash(Framing& framing, const char* path) {
    // The file is read whole before anything is sent, with writing by others denied while it
    // is open: once "A a.hex/" is answered "RD" the reader takes every following byte as
    // firmware, so a file that cannot be read, or holds nothing, sends nothing. Its memory goes
    // with this scope on every path.
    const std::optional<std::string> image = platform::ReadWholeFile(path, /*denyWriters=*/true);
    // An empty file is refused like one that cannot be read: the reader would take the
    // download of nothing as its new program, and erase the one it runs.
    if (!image || image->empty()) return 0;
    if (!framing.LinkOpen()) return 0;  // "08": the link closed when it could not reconnect

    // This exchange neither resets nor records an error code and never reconnects.
    framing.link.WriteBytes(kOpenFirmware.data(), static_cast<int>(kOpenFirmware.size()));
    framing.link.SkipBytes(kOpenFirmware.size());  // the echo is not compared
    if (!framing.link.ReadsExactly("RD")) return 0;

    // Stop and wait: the next byte goes out only after the previous one's echo was read.
    for (const char byte : *image) {
        const std::array<char, 2> unit = {byte, '/'};
        framing.link.WriteBytes(unit.data(), 2);
        std::array<char, 2> unitEcho{};
        const int received = framing.link.ReadBytes(unitEcho.data(), 2);
        if (!Acknowledges(unitEcho, received, byte)) return 0;  // nothing more is sent
    }

    std::array<char, 3> done{};
    const int received = framing.link.ReadBytes(done.data(), 3);  // the third byte is not looked at
    return received >= 2 && std::string_view(done.data(), 2) == Framing::kAccepted ? KESVAR_OK
                                                                                   : KESVAR_FAILED;
}

}  // namespace kesvar
