// The D2XX functions of the emulated driver, over the devices of the process-wide Emulator.
// A variant of the driver that lacks a function is built with EMU_OMIT_<function name>.
#include <algorithm>
#include <cstring>
#include <string>

#include "d2xx.h"
#include "kesvar_emulator/emulator.h"

using kesvar::d2xx::Dword;
using kesvar::d2xx::Handle;
using kesvar::d2xx::kDeviceNotFound;
using kesvar::d2xx::kDeviceNotOpened;
using kesvar::d2xx::kInvalidHandle;
using kesvar::d2xx::kInvalidParameter;
using kesvar::d2xx::kOk;
using kesvar::d2xx::Status;
using kesvar::emu::Device;
using kesvar::emu::DriverCall;
using kesvar::emu::Emulator;

namespace {

Emulator& Emu() { return Emulator::Instance(); }

std::string Pointer(const void* p) { return p ? "ptr" : "null"; }

// Records the call and returns its status.
Status Done(const char* function, std::string arguments, Status status, std::string data = {}) {
    DriverCall call;
    call.function = function;
    call.arguments = std::move(arguments);
    call.status = status;
    call.data = std::move(data);
    Emu().Record(std::move(call));
    return status;
}

// Looks up the device of a handle; a handle that is not open is counted and refused.
Device* Lookup(Handle handle) {
    Device* device = Emu().DeviceFor(handle);
    if (!device) Emu().CountStaleHandle();
    return device;
}

// A call that only sets up or asks the device: an injected fault, or the handle's device
// handed to apply, then done.
template <typename Apply>
Status Configure(const char* function, const std::string& args, Handle handle, Apply apply) {
    if (Status fault = Emu().FaultFor(function)) return Done(function, args, fault);
    Device* device = Lookup(handle);
    if (!device) return Done(function, args, kInvalidHandle);
    apply(*device);
    return Done(function, args, kOk);
}

// The reader's working time since it was last asked.
std::uint64_t ReaderBusyNs(Device& device) { return device.reader->TakeBusyUs() * 1000; }

}  // namespace

#define EMU_D2XX extern "C" KESVAR_EMULATOR_API Status D2XX_CALL

#ifndef EMU_OMIT_FT_Open
EMU_D2XX FT_Open(int deviceNumber, Handle* handle) {
    const std::string args = std::to_string(deviceNumber);
    if (Status fault = Emu().FaultFor("FT_Open")) return Done("FT_Open", args, fault);
    auto& devices = Emu().Devices();
    if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= devices.size()) {
        return Done("FT_Open", args, kDeviceNotFound);
    }
    if (devices[static_cast<std::size_t>(deviceNumber)].open) {
        return Done("FT_Open", args, kDeviceNotOpened);
    }
    *handle = Emu().OpenDevice(static_cast<std::size_t>(deviceNumber));
    return Done("FT_Open", args, kOk);
}
#endif

#ifndef EMU_OMIT_FT_OpenEx
EMU_D2XX FT_OpenEx(void* argument, Dword flags, Handle* handle) {
    const bool byDescription = flags == kesvar::d2xx::kOpenByDescription;
    const bool bySerialNumber = flags == kesvar::d2xx::kOpenBySerialNumber;
    const bool byText = (byDescription || bySerialNumber) && argument;
    const std::string wanted = byText ? static_cast<const char*>(argument) : "";
    const std::string args =
        (byText ? "\"" + wanted + "\"" : Pointer(argument)) + "," + std::to_string(flags);
    if (Status fault = Emu().FaultFor("FT_OpenEx")) return Done("FT_OpenEx", args, fault);
    if (!byText) return Done("FT_OpenEx", args, kInvalidParameter);
    auto& devices = Emu().Devices();
    if (bySerialNumber) {
        // A serial number names one converter: when it is open already, it is busy.
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].serialNumber != wanted) continue;
            if (devices[i].open) return Done("FT_OpenEx", args, kDeviceNotOpened);
            *handle = Emu().OpenDevice(i);
            return Done("FT_OpenEx", args, kOk);
        }
        return Done("FT_OpenEx", args, kDeviceNotFound);
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].open && devices[i].description == wanted) {
            *handle = Emu().OpenDevice(i);
            return Done("FT_OpenEx", args, kOk);
        }
    }
    return Done("FT_OpenEx", args, kDeviceNotFound);
}
#endif

#ifndef EMU_OMIT_FT_ListDevices
EMU_D2XX FT_ListDevices(void* first, void* second, Dword flags) {
    char flagText[16];
    std::snprintf(flagText, sizeof flagText, "0x%08X", flags);
    // A listing by index has the index itself as its first argument.
    const std::string firstText = (flags & kesvar::d2xx::kListByIndex)
                                      ? std::to_string(reinterpret_cast<std::uintptr_t>(first))
                                      : Pointer(first);
    const std::string args = firstText + "," + Pointer(second) + "," + flagText;
    if (Status fault = Emu().FaultFor("FT_ListDevices")) {
        return Done("FT_ListDevices", args, fault);
    }
    const auto& devices = Emu().Devices();
    const auto count = static_cast<Dword>(devices.size());
    if (flags == kesvar::d2xx::kListNumberOnly) {
        *static_cast<Dword*>(first) = count;
        return Done("FT_ListDevices", args, kOk);
    }
    if (flags == (kesvar::d2xx::kListAll | kesvar::d2xx::kOpenByDescription)) {
        // One description per device, as the vendor's driver writes them: it trusts the
        // caller's table to have an entry for every device, so a table that is too small is
        // written past (which the sanitizer builds and a crash show).
        auto** table = static_cast<char**>(first);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const std::string& text = devices[i].description;
            const std::size_t n = std::min<std::size_t>(text.size(), 63);
            std::memcpy(table[i], text.data(), n);
            table[i][n] = '\0';
        }
        *static_cast<Dword*>(second) = count;
        return Done("FT_ListDevices", args, kOk);
    }
    const bool serialByIndex =
        flags == (kesvar::d2xx::kListByIndex | kesvar::d2xx::kOpenBySerialNumber);
    if (serialByIndex || flags == (kesvar::d2xx::kListByIndex | kesvar::d2xx::kOpenByDescription)) {
        // The first argument is the index; the text goes into a buffer of the D2XX size for
        // its kind (16 bytes for a serial number, 64 for a description).
        const auto index = reinterpret_cast<std::uintptr_t>(first);
        if (!second) return Done("FT_ListDevices", args, kInvalidParameter);
        if (index >= devices.size()) return Done("FT_ListDevices", args, kDeviceNotFound);
        const Device& device = devices[index];
        const std::string& text = serialByIndex ? device.serialNumber : device.description;
        const std::size_t room =
            serialByIndex ? kesvar::d2xx::kSerialNumberSize : kesvar::d2xx::kDescriptionSize;
        const std::size_t n = std::min<std::size_t>(text.size(), room - 1);
        std::memcpy(second, text.data(), n);
        static_cast<char*>(second)[n] = '\0';
        return Done("FT_ListDevices", args, kOk, text.substr(0, n));
    }
    return Done("FT_ListDevices", args, kInvalidParameter);
}
#endif

#ifndef EMU_OMIT_FT_Close
EMU_D2XX FT_Close(Handle handle) {
    if (Status fault = Emu().FaultFor("FT_Close")) return Done("FT_Close", "", fault);
    if (!Emu().CloseHandle(handle)) {
        Emu().CountStaleHandle();
        return Done("FT_Close", "", kInvalidHandle);
    }
    return Done("FT_Close", "", kOk);
}
#endif

#ifndef EMU_OMIT_FT_Read
EMU_D2XX FT_Read(Handle handle, void* buffer, Dword length, Dword* received) {
    const std::string args = std::to_string(length);
    *received = 0;
    if (Status fault = Emu().FaultFor("FT_Read")) return Done("FT_Read", args, fault);
    Device* device = Lookup(handle);
    if (!device) return Done("FT_Read", args, kInvalidHandle);
    const std::uint64_t start = Emu().NowNs();
    const std::uint64_t deadline = start + std::uint64_t{device->readTimeoutMs} * 1'000'000;
    if (device->toHost.size() < length) {
        // The line is idle while the host waits: a reader may answer a pause.
        device->reader->Idle(device->toHost);
        device->replyReadyNs = std::max(device->replyReadyNs, start + ReaderBusyNs(*device));
    }
    // An answer that is not ready before the time-out is not seen by this read.
    const bool ready = device->replyReadyNs <= deadline;
    const std::size_t n = ready ? std::min<std::size_t>(length, device->toHost.size()) : 0;
    std::memcpy(buffer, device->toHost.data(), n);
    std::string data = device->toHost.substr(0, n);
    device->toHost.erase(0, n);
    *received = static_cast<Dword>(n) + device->readCountSurplus;
    const std::uint64_t arrived =
        std::max(start, ready ? device->replyReadyNs : start) + Emu().WireNs(*device, n);
    // A read that the reader cannot satisfy returns what there is when the time-out passes.
    Emu().Elapse((n < length ? std::max(arrived, deadline) : arrived) - start);
    return Done("FT_Read", args, kOk, std::move(data));
}
#endif

#ifndef EMU_OMIT_FT_Write
EMU_D2XX FT_Write(Handle handle, void* buffer, Dword length, Dword* written) {
    const std::string args = std::to_string(length);
    *written = 0;
    const std::string data(static_cast<const char*>(buffer), length);
    if (Status fault = Emu().FaultFor("FT_Write")) return Done("FT_Write", args, fault, data);
    Device* device = Lookup(handle);
    if (!device) return Done("FT_Write", args, kInvalidHandle, data);
    device->written += data;
    *written = length;
    Emu().Elapse(Emu().WireNs(*device, length));
    Status status = Done("FT_Write", args, kOk, data);
    device->reader->Receive(data, device->toHost);
    // The answer is ready when the reader has done its work.
    device->replyReadyNs = std::max(device->replyReadyNs, Emu().NowNs() + ReaderBusyNs(*device));
    return status;
}
#endif

#ifndef EMU_OMIT_FT_ResetDevice
EMU_D2XX FT_ResetDevice(Handle handle) {
    return Configure("FT_ResetDevice", "", handle, [](Device&) {});
}
#endif

#ifndef EMU_OMIT_FT_Purge
EMU_D2XX FT_Purge(Handle handle, Dword mask) {
    return Configure("FT_Purge", std::to_string(mask), handle, [mask](Device& device) {
        if (mask & kesvar::d2xx::kPurgeRx) device.toHost.clear();
    });
}
#endif

#ifndef EMU_OMIT_FT_SetTimeouts
EMU_D2XX FT_SetTimeouts(Handle handle, Dword readMs, Dword writeMs) {
    const std::string args = std::to_string(readMs) + "," + std::to_string(writeMs);
    return Configure("FT_SetTimeouts", args, handle, [readMs, writeMs](Device& device) {
        device.readTimeoutMs = readMs;
        device.writeTimeoutMs = writeMs;
    });
}
#endif

#ifndef EMU_OMIT_FT_GetQueueStatus
EMU_D2XX FT_GetQueueStatus(Handle handle, Dword* rxBytes) {
    return Configure("FT_GetQueueStatus", "", handle, [rxBytes](Device& device) {
        *rxBytes = static_cast<Dword>(device.toHost.size());
    });
}
#endif

#ifndef EMU_OMIT_FT_SetDataCharacteristics
EMU_D2XX FT_SetDataCharacteristics(Handle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                   std::uint8_t parity) {
    const std::string args =
        std::to_string(wordLength) + "," + std::to_string(stopBits) + "," + std::to_string(parity);
    return Configure("FT_SetDataCharacteristics", args, handle, [=](Device& device) {
        device.wordLength = wordLength;
        device.stopBits = stopBits;
        device.parity = parity;
    });
}
#endif

#ifndef EMU_OMIT_FT_SetFlowControl
EMU_D2XX FT_SetFlowControl(Handle handle, std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) {
    const std::string args =
        std::to_string(mode) + "," + std::to_string(xon) + "," + std::to_string(xoff);
    return Configure("FT_SetFlowControl", args, handle,
                     [mode](Device& device) { device.flowControl = mode; });
}
#endif

#ifndef EMU_OMIT_FT_SetBaudRate
EMU_D2XX FT_SetBaudRate(Handle handle, Dword baud) {
    return Configure("FT_SetBaudRate", std::to_string(baud), handle,
                     [baud](Device& device) { device.baudRate = baud; });
}
#endif
