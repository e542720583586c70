// The converters that the driver offers: the ttys of the kernel's USB serial drivers whose USB
// device is an FTDI converter, found in sysfs, or the ttys that a setting names.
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
    std::string byIdLink;      // its link in <dev>/serial/by-id ("" when there is none)
};

struct LookupSettings {
    // KESVAR_TTY_DEVICE: these ttys only (the setting parts them with ":"), no USB lookup.
    std::vector<std::string> devices;
    std::string sysfsRoot = "/sys";  // KESVAR_TTY_SYSFS: where sysfs is (tests: a fake tree)
    std::string devRoot = "/dev";    // KESVAR_TTY_DEV: where the device nodes are

    static LookupSettings FromEnvironment();
};

// The ports, in the order of their tty names (ttyUSB2 before ttyUSB10). Named devices are
// listed in the setting's order, each that exists with the reader's description and its
// path as serial number.
std::vector<PortInfo> ListPorts(const LookupSettings& settings);

}  // namespace kesvar::tty
