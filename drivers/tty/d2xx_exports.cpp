// The D2XX functions that the library calls, over the kernel's serial ttys. Handles are
// tokens that are never reused: a handle that was closed, or never opened, is refused with
// kInvalidHandle, and a port stays alive while a call on it runs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "d2xx.h"
#include "port_list.h"
#include "tty_port.h"

using namespace kesvar::tty;

namespace {

// The kinds of listing, apart from the text a listing names.
constexpr Dword kListKinds = kListNumberOnly | kListByIndex | kListAll;

class Registry {
public:
    Handle Add(std::shared_ptr<TtyPort> port) {
        std::lock_guard lock(mutex);
        const std::uintptr_t token = nextToken++;
        ports.emplace(token, std::move(port));
        return reinterpret_cast<Handle>(token);
    }
    std::shared_ptr<TtyPort> Find(Handle handle) {
        std::lock_guard lock(mutex);
        const auto found = ports.find(reinterpret_cast<std::uintptr_t>(handle));
        return found == ports.end() ? nullptr : found->second;
    }
    bool Remove(Handle handle) {
        std::lock_guard lock(mutex);
        return ports.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
    }

private:
    std::mutex mutex;
    std::map<std::uintptr_t, std::shared_ptr<TtyPort>> ports;
    std::uintptr_t nextToken = 0x7E50001;
};

// Never destroyed: a program's static objects (the library's reader state among them) may
// still close their device while the program ends.
Registry& Ports() {
    static Registry* const registry = new Registry;
    return *registry;
}

std::vector<PortInfo> CurrentPorts() { return ListPorts(LookupSettings::FromEnvironment()); }

// Whether the flags name a text of the ports: the serial number or the description.
bool NamesAText(Dword flags) {
    const Dword text = flags & ~kListKinds;
    return text == kOpenBySerialNumber || text == kOpenByDescription;
}

const std::string& TextOf(const PortInfo& port, Dword flags) {
    return (flags & ~kListKinds) == kOpenBySerialNumber ? port.serialNumber : port.description;
}

void CopyText(const std::string& text, char* buffer, unsigned size) {
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

unsigned TextSize(Dword flags) {
    return (flags & ~kListKinds) == kOpenBySerialNumber ? kSerialNumberSize : kDescriptionSize;
}

// Opens the first of the candidates that can be opened.
Status OpenFirst(const std::vector<PortInfo>& candidates, Handle* handle) {
    if (!handle) return kInvalidParameter;
    Status status = kDeviceNotFound;
    for (const auto& candidate : candidates) {
        std::unique_ptr<TtyPort> port = TtyPort::Open(candidate.path, status);
        if (port) {
            *handle = Ports().Add(std::move(port));
            return kOk;
        }
    }
    return status;
}

// Runs action on the port of handle; kInvalidHandle when it is not open.
template <typename Action>
Status OnPort(Handle handle, Action action) {
    const std::shared_ptr<TtyPort> port = Ports().Find(handle);
    return port ? action(*port) : kInvalidHandle;
}

}  // namespace

#define TTY_D2XX extern "C" __attribute__((visibility("default"))) Status

TTY_D2XX FT_ListDevices(void* first, void* second, Dword flags) {
    const std::vector<PortInfo> ports = CurrentPorts();
    const auto count = static_cast<Dword>(ports.size());
    switch (flags & kListKinds) {
        case kListNumberOnly:
            if (!first) return kInvalidParameter;
            *static_cast<Dword*>(first) = count;
            return kOk;
        case kListByIndex: {
            // The first argument is the index itself.
            const auto index = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(first));
            if (!second || !NamesAText(flags)) return kInvalidParameter;
            if (index >= ports.size()) return kDeviceNotFound;
            CopyText(TextOf(ports[index], flags), static_cast<char*>(second), TextSize(flags));
            return kOk;
        }
        case kListAll: {
            // A table of buffers that ends with a null entry: nothing is written past it.
            auto** table = static_cast<char**>(first);
            if (!table || !NamesAText(flags)) return kInvalidParameter;
            for (std::size_t i = 0; i < ports.size() && table[i]; ++i) {
                CopyText(TextOf(ports[i], flags), table[i], TextSize(flags));
            }
            if (second) *static_cast<Dword*>(second) = count;
            return kOk;
        }
        default:
            return kInvalidParameter;
    }
}

TTY_D2XX FT_Open(int deviceNumber, Handle* handle) {
    const std::vector<PortInfo> ports = CurrentPorts();
    if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= ports.size()) {
        return kDeviceNotFound;
    }
    return OpenFirst({ports[static_cast<std::size_t>(deviceNumber)]}, handle);
}

TTY_D2XX FT_OpenEx(void* argument, Dword flags, Handle* handle) {
    if (!argument || (flags & kListKinds) || !NamesAText(flags)) return kInvalidParameter;
    const std::string wanted = static_cast<const char*>(argument);
    std::vector<PortInfo> matching;
    for (const auto& port : CurrentPorts()) {
        if (TextOf(port, flags) == wanted) matching.push_back(port);
    }
    return OpenFirst(matching, handle);
}

TTY_D2XX FT_Close(Handle handle) { return Ports().Remove(handle) ? kOk : kInvalidHandle; }

TTY_D2XX FT_Read(Handle handle, void* buffer, Dword length, Dword* received) {
    if (!received || (!buffer && length > 0)) return kInvalidParameter;
    *received = 0;
    return OnPort(handle, [&](TtyPort& port) { return port.Read(buffer, length, *received); });
}

TTY_D2XX FT_Write(Handle handle, void* buffer, Dword length, Dword* written) {
    if (!written || (!buffer && length > 0)) return kInvalidParameter;
    *written = 0;
    return OnPort(handle, [&](TtyPort& port) { return port.Write(buffer, length, *written); });
}

TTY_D2XX FT_ResetDevice(Handle handle) {
    return OnPort(handle, [](TtyPort& port) { return port.Reset(); });
}

TTY_D2XX FT_Purge(Handle handle, Dword mask) {
    return OnPort(handle, [mask](TtyPort& port) { return port.Purge(mask); });
}

TTY_D2XX FT_SetTimeouts(Handle handle, Dword readMs, Dword writeMs) {
    return OnPort(handle, [=](TtyPort& port) {
        port.SetTimeouts(readMs, writeMs);
        return kOk;
    });
}

TTY_D2XX FT_GetQueueStatus(Handle handle, Dword* rxBytes) {
    if (!rxBytes) return kInvalidParameter;
    return OnPort(handle, [rxBytes](TtyPort& port) { return port.QueueStatus(*rxBytes); });
}

TTY_D2XX FT_SetBaudRate(Handle handle, Dword baud) {
    return OnPort(handle, [baud](TtyPort& port) { return port.SetBaudRate(baud); });
}

TTY_D2XX FT_SetDataCharacteristics(Handle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                   std::uint8_t parity) {
    return OnPort(handle, [=](TtyPort& port) {
        return port.SetDataCharacteristics(wordLength, stopBits, parity);
    });
}

TTY_D2XX FT_SetFlowControl(Handle handle, std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) {
    return OnPort(handle, [=](TtyPort& port) { return port.SetFlowControl(mode, xon, xoff); });
}

// Not a D2XX function: the tty of the converter at index in the listing and its link in
// /dev/serial/by-id ("" when it has none), each cut to fit its buffer and ended with a zero,
// so that a tool can show which tty a converter is. kDeviceNotFound past the last converter.
extern "C" __attribute__((visibility("default"))) Status KesvarTtyPortPaths(Dword index, char* tty,
                                                                            Dword ttySize,
                                                                            char* byIdLink,
                                                                            Dword byIdLinkSize) {
    if (!tty || ttySize == 0 || !byIdLink || byIdLinkSize == 0) return kInvalidParameter;
    const std::vector<PortInfo> ports = CurrentPorts();
    if (index >= ports.size()) return kDeviceNotFound;
    CopyText(ports[index].path, tty, ttySize);
    CopyText(ports[index].byIdLink, byIdLink, byIdLinkSize);
    return kOk;
}
