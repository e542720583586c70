#include "device_serial.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

namespace omr {
namespace {

// The D2XX listing flags, as FTDI's interface defines them.
constexpr std::uint32_t kListByIndex = 0x40000000;
constexpr std::uint32_t kBySerialNumber = 1;
constexpr std::uint32_t kByDescription = 2;
constexpr const char* kReaderDescription = "FT232R USB UART";
constexpr int kMostDevices = 16;

using ListDevices = std::uint32_t (*)(void*, void*, std::uint32_t);

}  // namespace

std::string ReaderSerialNumber() {
    // The driver is loaded into the process's global scope before the library.
    auto list = reinterpret_cast<ListDevices>(dlsym(RTLD_DEFAULT, "FT_ListDevices"));
    if (!list) return "";
    for (int index = 0; index < kMostDevices; ++index) {
        void* which = reinterpret_cast<void*>(static_cast<std::uintptr_t>(index));
        char description[64] = {};
        if (list(which, description, kListByIndex | kByDescription) != 0) return "";
        description[sizeof description - 1] = '\0';
        if (std::strcmp(description, kReaderDescription) != 0) continue;
        char serial[64] = {};
        if (list(which, serial, kListByIndex | kBySerialNumber) != 0) return "";
        serial[sizeof serial - 1] = '\0';
        return serial;
    }
    return "";
}

}  // namespace omr
