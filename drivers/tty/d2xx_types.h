// The D2XX binary interface as this driver exports it: our own declarations of the types,
// status values and flags of the functions that the library calls. On Linux the handle is a
// pointer, the status and every DWORD argument are 32-bit unsigned, word length, stop bits,
// parity and the XON/XOFF characters are bytes and the flow-control mode is 16 bits; the
// functions use the plain C calling convention.
#pragma once

#include <cstdint>

namespace kesvar::tty {

using Handle = void*;
using Status = std::uint32_t;
using Dword = std::uint32_t;

// Status values.
constexpr Status kOk = 0;
constexpr Status kInvalidHandle = 1;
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
constexpr Dword kListKinds = kListNumberOnly | kListByIndex | kListAll;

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

}  // namespace kesvar::tty
