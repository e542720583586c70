// POSIX implementation of the platform layer: dlopen for the driver, nanosleep for waits, a
// line on standard error for messages, iconv for GBK.
#include <dlfcn.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"

namespace kesvar::platform {

const char* DriverLibraryName() { return "libftd2xx.so"; }

LibraryHandle OpenLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* FindFunction(LibraryHandle library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void CloseLibrary(LibraryHandle library) {
    if (library) dlclose(library);
}

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::optional<std::string> ReadWholeFile(const char* path, bool /*denyWriters*/) {
    // POSIX has no mandatory share modes; the file is read in one pass instead.
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return std::nullopt;
    std::string content;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return content;
}

std::string GbkToUtf8(std::string_view gbk) {
    std::string out;
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(gbk);
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size();
    while (inLeft > 0) {
        char buffer[256];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no GBK character
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    return out;
}

namespace system {

void Wait(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void ShowMessage(std::string_view gbkText) {
    const std::string line = GbkToUtf8(gbkText) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace system
}  // namespace kesvar::platform
