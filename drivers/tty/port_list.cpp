// Each entry of <sysfs>/class/tty that has a device link is a tty of a hardware driver. Its
// USB device, if any, is the first directory above the link's target that holds idVendor
// and product (the tty's own node and the USB interface lie between). FTDI's vendor id is
// 0403; a converter that reports the reader's product string is taken whatever its vendor id.
#include "port_list.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>

namespace kesvar::tty {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFtdiVendorId = "0403";

std::string Setting(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// The first line of a sysfs attribute, without its line end; "" when it cannot be read.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// The USB device above a tty's device node, or an empty path.
fs::path UsbDeviceOf(const fs::path& deviceLink, const fs::path& root) {
    std::error_code error;
    fs::path directory = fs::canonical(deviceLink, error);
    if (error) return {};
    while (directory.has_relative_path() && directory != root) {
        if (fs::exists(directory / "idVendor", error) && fs::exists(directory / "product", error)) {
            return directory;
        }
        directory = directory.parent_path();
    }
    return {};
}

// ttyUSB2 before ttyUSB10: the name without its trailing digits, then their value.
std::tuple<std::string, unsigned long, std::string> NameOrder(const std::string& name) {
    const std::size_t digits = name.find_last_not_of("0123456789") + 1;
    const std::string number = name.substr(digits);
    return {name.substr(0, digits),
            number.empty() ? 0ul : std::strtoul(number.c_str(), nullptr, 10), name};
}

// The ttys that a setting names, parted by ":"; empty parts are skipped.
std::vector<std::string> SplitPaths(const std::string& setting) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start <= setting.size()) {
        const std::size_t end = std::min(setting.find(':', start), setting.size());
        if (end > start) paths.push_back(setting.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

// The link in <dev>/serial/by-id that leads to the tty, as udev makes them
// (usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0 -> ../../ttyUSB0); "" when there is none.
std::string ByIdLinkOf(const std::string& ttyPath, const LookupSettings& settings) {
    std::error_code error;
    const fs::path tty = fs::canonical(ttyPath, error);
    if (error) return {};
    for (const auto& entry :
         fs::directory_iterator(fs::path(settings.devRoot) / "serial" / "by-id", error)) {
        std::error_code linkError;
        if (!entry.is_symlink(linkError)) continue;
        if (fs::canonical(entry.path(), linkError) == tty && !linkError) {
            return entry.path().string();
        }
    }
    return {};
}

std::vector<PortInfo> ListUsbPorts(const LookupSettings& settings) {
    struct Found {
        std::string name;
        PortInfo port;
    };
    std::vector<Found> found;
    std::error_code error;
    const fs::path root = fs::canonical(settings.sysfsRoot, error);
    if (error) return {};
    for (const auto& entry : fs::directory_iterator(root / "class" / "tty", error)) {
        const fs::path usb = UsbDeviceOf(entry.path() / "device", root);
        if (usb.empty()) continue;
        const std::string description = Attribute(usb / "product");
        if (Attribute(usb / "idVendor") != kFtdiVendorId && description != kReaderDescription) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        found.push_back({name,
                         {(fs::path(settings.devRoot) / name).string(),
                          description,
                          Attribute(usb / "serial"),
                          {}}});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return NameOrder(a.name) < NameOrder(b.name); });
    std::vector<PortInfo> ports;
    for (auto& each : found) ports.push_back(std::move(each.port));
    return ports;
}

std::vector<PortInfo> ListNamedPorts(const LookupSettings& settings) {
    std::vector<PortInfo> ports;
    for (const std::string& path : settings.devices) {
        std::error_code error;
        if (fs::exists(path, error)) ports.push_back({path, kReaderDescription, path, {}});
    }
    return ports;
}

}  // namespace

LookupSettings LookupSettings::FromEnvironment() {
    LookupSettings settings;
    settings.devices = SplitPaths(Setting("KESVAR_TTY_DEVICE", ""));
    settings.sysfsRoot = Setting("KESVAR_TTY_SYSFS", settings.sysfsRoot);
    settings.devRoot = Setting("KESVAR_TTY_DEV", settings.devRoot);
    return settings;
}

std::vector<PortInfo> ListPorts(const LookupSettings& settings) {
    std::vector<PortInfo> ports =
        settings.devices.empty() ? ListUsbPorts(settings) : ListNamedPorts(settings);
    for (PortInfo& port : ports) port.byIdLink = ByIdLinkOf(port.path, settings);
    return ports;
}

}  // namespace kesvar::tty
