// FtdiLink: the run-time binding of the D2XX driver, the handle of the opened reader, the
// fixed port set-up and the byte transfer that every exchange with the reader uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "d2xx.h"
#include "link/device_choice.h"
#include "platform/platform.h"

namespace kesvar {

class FtdiLink {
public:
    static constexpr const char* kDescription = "FT232R USB UART";
    static constexpr std::uint32_t kTimeoutMs = 3000;
    static constexpr std::uint32_t kBaudRate = 115200;
    static constexpr std::uint32_t kSettleMs = 150;
    static constexpr int kMaxListedDevices = 63;

    // Loads the driver and resolves its functions at once.
    FtdiLink();
    // Closes the device and unloads the driver.
    ~FtdiLink();
    FtdiLink(const FtdiLink&) = delete;
    FtdiLink& operator=(const FtdiLink&) = delete;

    // Closes the device when one is open; the driver's status (0 when none was open).
    d2xx::Status Close();
    // A device is open: after a failed connection or reconnection (the reader unplugged) it
    // is not, and the byte transfer then calls nothing.
    bool IsOpen() const { return device != nullptr; }

    // Byte transfer: the number of bytes written or received. A read asks for exactly
    // length bytes and returns early only when the device's read time-out passes; the bytes
    // land at the start of buffer and nothing else of it is written. Without an open device
    // nothing is transferred and the driver is not called.
    int WriteBytes(const void* buffer, int length);
    int ReadBytes(void* buffer, int length);
    // Reads as many bytes as expected holds: true when they all arrived and equal it.
    bool ReadsExactly(std::string_view expected);
    // Reads count bytes and drops them, to stay in step with the reader.
    void SkipBytes(std::size_t count);

    // Set-up: find the converter, open it and configure the port. The first connection (with
    // the second reset and the 150 ms wait) opens the converter that deviceSetting names
    // (the forms of ParseDeviceChoice; empty: the first "FT232R USB UART", by description);
    // a malformed setting connects nothing. A reconnection after a failed exchange opens the
    // converter of the last first connection again, chosen the same way.
    bool Connect(std::string_view deviceSetting = {});
    bool Reconnect();

private:
    void LoadDriver();
    bool FindDevice();
    d2xx::Status OpenByDescription();
    d2xx::Status OpenChosen();
    bool Configure(bool firstConnection);
    // A trace line on the converter that the device setting names: outcome, and after a
    // failure the setting's forms and the converters attached.
    void TraceChoice(const std::string& outcome, bool failed);
    std::string WhyNotOpened(d2xx::Status status) const;
    std::string DescribeAttached();

    // Driver wrappers: the driver's status, or 1 (after a message) when the function is
    // missing from the driver.
    d2xx::Status OpenEx(void* argument, d2xx::Dword flags);
    d2xx::Status Open(int index);
    d2xx::Status ListDevices(void* first, void* second, d2xx::Dword flags);
    d2xx::Status Read(void* buffer, d2xx::Dword length, d2xx::Dword* received);
    d2xx::Status Write(const void* buffer, d2xx::Dword length, d2xx::Dword* written);
    d2xx::Status ResetDevice();
    d2xx::Status Purge(d2xx::Dword mask);
    d2xx::Status SetTimeouts(d2xx::Dword readMs, d2xx::Dword writeMs);
    d2xx::Status SetDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity);
    d2xx::Status SetFlowControl(std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff);
    d2xx::Status SetBaudRate(d2xx::Dword baud);

    platform::LibraryHandle module = nullptr;
    d2xx::Handle device = nullptr;
    d2xx::FunctionTable functions;
    DeviceChoice choice;  // of the last first connection with a well-formed setting
    std::string setting;  // that setting, as it was given
};

}  // namespace kesvar
