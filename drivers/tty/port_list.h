// The converters that the driver offers: the ttys of the kernel's USB serial drivers whose USB
// device is an FTDI converter, found in sysfs, or the one tty that a setting names.
#pragma once

#include <string>
#include <vector>

namespace kesvar::tty {

// The product string of the reader's converter, which the library opens by.
inline constexpr const char* kReaderDescription = "FT232R USB UART";

struct PortInfo {
    std::string path;          // "/dev/ttyUSB0"
    std::string description;   // the USB device's product string
    std::string serialNumber;  // the USB device's serial number ("" when it has none)
};

struct LookupSettings {
    std::string device;              // KESVAR_TTY_DEVICE: this tty only, no USB lookup
    std::string sysfsRoot = "/sys";  // KESVAR_TTY_SYSFS: where sysfs is (tests: a fake tree)
    std::string devRoot = "/dev";    // KESVAR_TTY_DEV: where the device nodes are

    static LookupSettings FromEnvironment();
};

// The ports, in the order of their tty names (ttyUSB2 before ttyUSB10). A named device is
// listed with the reader's description and its path as serial number, when it exists.
std::vector<PortInfo> ListPorts(const LookupSettings& settings);

}  // namespace kesvar::tty
