// Our own declarations of the 13 D2XX driver functions that the link resolves at run time,
// and of the status values and flags they take. They must match the driver's binary interface
// exactly: the handle is a pointer; the status and every DWORD/ULONG argument and count are
// 32-bit unsigned on every platform (FTDI's Linux library declares them unsigned int); word
// length, stop bits, parity and the XON/XOFF characters are bytes; the flow-control mode is 16
// bits. The driver uses stdcall on 32-bit Windows and the plain C convention elsewhere. The
// library's link, the emulated driver and the tty driver all build on these declarations
// (target kesvar_d2xx) and on nothing else of each other.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define D2XX_CALL __stdcall
#else
#define D2XX_CALL
#endif

namespace kesvar::d2xx {

using Handle = void*;
using Status = std::uint32_t;
using Dword = std::uint32_t;

// Status values.
constexpr Status kOk = 0;
constexpr Status kInvalidHandle = 1;  // also what the link returns for a missing function
constexpr Status kDeviceNotFound = 2;
constexpr Status kDeviceNotOpened = 3;
constexpr Status kIoError = 4;
constexpr Status kInvalidParameter = 6;
constexpr Status kInvalidBaudRate = 7;
constexpr Status kNotSupported = 17;

// Open and list flags.
constexpr Dword kOpenBySerialNumber = 1;
constexpr Dword kOpenByDescription = 2;
constexpr Dword kListNumberOnly = 0x80000000u;
constexpr Dword kListByIndex = 0x40000000u;
constexpr Dword kListAll = 0x20000000u;

// Text sizes of a listing, terminating zero included.
constexpr unsigned kDescriptionSize = 64;
constexpr unsigned kSerialNumberSize = 16;

// Purge mask.
constexpr Dword kPurgeRx = 1;
constexpr Dword kPurgeTx = 2;

// Data characteristics.
constexpr std::uint8_t kBits7 = 7;
constexpr std::uint8_t kBits8 = 8;
constexpr std::uint8_t kStopBits1 = 0;
constexpr std::uint8_t kStopBits2 = 2;
constexpr std::uint8_t kParityNone = 0;
constexpr std::uint8_t kParityOdd = 1;
constexpr std::uint8_t kParityEven = 2;
constexpr std::uint8_t kParityMark = 3;
constexpr std::uint8_t kParitySpace = 4;

// Flow control modes.
constexpr std::uint16_t kFlowNone = 0x0000;
constexpr std::uint16_t kFlowRtsCts = 0x0100;
constexpr std::uint16_t kFlowDtrDsr = 0x0200;
constexpr std::uint16_t kFlowXonXoff = 0x0400;

// The driver's functions as looked up by name; an entry stays empty for a missing name.
struct FunctionTable {
    // Finding, opening and closing a device.
    Status(D2XX_CALL* open)(int deviceNumber, Handle* handle) = nullptr;
    Status(D2XX_CALL* openEx)(void* argument, Dword flags, Handle* handle) = nullptr;
    Status(D2XX_CALL* listDevices)(void* first, void* second, Dword flags) = nullptr;
    Status(D2XX_CALL* close)(Handle handle) = nullptr;

    // Moving bytes.
    Status(D2XX_CALL* read)(Handle handle, void* buffer, Dword length, Dword* received) = nullptr;
    Status(D2XX_CALL* write)(Handle handle, void* buffer, Dword length, Dword* written) = nullptr;
    Status(D2XX_CALL* getQueueStatus)(Handle handle, Dword* rxBytes) = nullptr;

    // Resetting the device and emptying its buffers.
    Status(D2XX_CALL* resetDevice)(Handle handle) = nullptr;
    Status(D2XX_CALL* purge)(Handle handle, Dword mask) = nullptr;

    // Port settings.
    Status(D2XX_CALL* setTimeouts)(Handle handle, Dword readMs, Dword writeMs) = nullptr;
    Status(D2XX_CALL* setBaudRate)(Handle handle, Dword baud) = nullptr;
    Status(D2XX_CALL* setDataCharacteristics)(Handle handle, std::uint8_t wordLength,
                                              std::uint8_t stopBits, std::uint8_t parity) = nullptr;
    Status(D2XX_CALL* setFlowControl)(Handle handle, std::uint16_t mode, std::uint8_t xon,
                                      std::uint8_t xoff) = nullptr;
};

}  // namespace kesvar::d2xx
