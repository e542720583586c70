// Small helpers of the tty suites: a folder of the test's own, a setting of the environment
// for one scope, a pseudo-terminal whose master side the test holds, and a fake sysfs tree.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kesvar::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path; }
    // Writes a file in the folder; its path.
    std::string Write(const std::string& name, std::string_view content) const;

private:
    std::filesystem::path path;
};

// Sets (or with nullopt removes) an environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

// A pseudo-terminal: the test plays the device behind the master side; the driver opens
// the slave side by its path.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& SlavePath() const { return slavePath; }
    void Write(std::string_view bytes) const;
    // What arrives within the time.
    std::string Read(std::chrono::milliseconds within) const;
    void CloseMaster();

private:
    int master = -1;
    std::string slavePath;
};

// A fake sysfs tree: class/tty/<name>/device links into devices/, where a USB device's
// directory holds idVendor, product and serial.
struct UsbDevice {
    std::string vendorId;
    std::string product;
    std::string serial;  // "" for none
};
void AddUsbTty(const std::filesystem::path& sysfs, const std::string& name, const UsbDevice& usb);
// A tty of the serial port of the board (no USB device above it), and a virtual tty (no
// device link at all).
void AddPlatformTty(const std::filesystem::path& sysfs, const std::string& name);
void AddVirtualTty(const std::filesystem::path& sysfs, const std::string& name);

// Milliseconds since start.
double MsSince(std::chrono::steady_clock::time_point start);

}  // namespace kesvar::testing
