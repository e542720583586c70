/*
 * Provides the surroundings for the tty tests: a temporary folder, environment variables that are
 * put back, a pseudo-terminal whose master the test holds as the device, and entries for a fake
 * sysfs tree. The first three tie what they change to the life of an object, so the order in which
 * a test declares them is also the order of set-up, and the reverse that of clean-up. The Add
 * functions write into a tree that the caller owns and removes.
 */
#include "tty_fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace kesvar::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kesvar-tty-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not throw for a file that cannot be removed, which in a
    // destructor would end the program.
    fs::remove_all(path, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view content) const {
    const fs::path file = path / name;
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed before its path is returned.
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return file.string();
}

ScopedEnv::ScopedEnv(const char* variable, std::optional<std::string> value) : name(variable) {
    // The old value is saved before setenv, which may make the pointer from getenv invalid. A
    // variable that was not set leaves previous empty, and the destructor then unsets it again.
    if (const char* old = getenv(variable)) previous = old;
    if (value) {
        setenv(variable, value->c_str(), 1);
    } else {
        unsetenv(variable);
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous) {
        setenv(name.c_str(), previous->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

Pty::Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after unlockpt.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("posix_openpt");
    }
    slavePath = ptsname(master);
}

Pty::~Pty() { CloseMaster(); }

// Closing the master is a hang-up for whoever has the slave open. The -1 makes a second call, such
// as the destructor's, do nothing.
void Pty::CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
}

void Pty::Write(std::string_view bytes) const {
    while (!bytes.empty()) {
        // A write may take only part of the bytes, so the loop goes on with the rest.
        const ssize_t n = write(master, bytes.data(), bytes.size());
        if (n <= 0) throw std::runtime_error("write to the pseudo-terminal");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Collects until the time is over, even when bytes have already come, so Read(200ms) normally
// takes the full 200 ms. That way unexpected extra bytes are seen too. An error or a hang-up ends
// it early with what it has.
std::string Pty::Read(std::chrono::milliseconds within) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return got;
        pollfd entry{master, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) return got;
        char chunk[256];
        const ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0) return got;
        got.append(chunk, static_cast<std::size_t>(n));
    }
}

namespace {

void WriteAttribute(const fs::path& file, const std::string& value) {
    // Attributes in sysfs end with a newline, so the driver has to strip it.
    std::ofstream(file) << value << '\n';
}

// class/tty/<name>/device -> the tty's node under devices/.
void LinkTty(const fs::path& sysfs, const std::string& name, const fs::path& node) {
    // The node has to exist before the link, so that the link can be followed up to the folders
    // above it.
    fs::create_directories(node);
    const fs::path entry = sysfs / "class" / "tty" / name;
    fs::create_directories(entry);
    fs::create_directory_symlink(node, entry / "device");
}

}  // namespace

void AddUsbTty(const fs::path& sysfs, const std::string& name, const UsbDevice& usb) {
    // One USB device per tty: devices/usb1/1-<n>, its interface 1-<n>:1.0, the tty's node.
    static int port = 0;
    const std::string device = "1-" + std::to_string(++port);
    const fs::path usbDirectory = sysfs / "devices" / "pci0000:00" / "usb1" / device;
    LinkTty(sysfs, name, usbDirectory / (device + ":1.0") / name);
    WriteAttribute(usbDirectory / "idVendor", usb.vendorId);
    WriteAttribute(usbDirectory / "product", usb.product);
    // A converter without a serial number has no such file at all, not an empty one.
    if (!usb.serial.empty()) WriteAttribute(usbDirectory / "serial", usb.serial);
}

void AddPlatformTty(const fs::path& sysfs, const std::string& name) {
    // Has a device link like a USB tty, but no folder above it holds a vendor or product file.
    LinkTty(sysfs, name, sysfs / "devices" / "platform" / "serial8250" / name);
}

void AddVirtualTty(const fs::path& sysfs, const std::string& name) {
    // No device link: there is no hardware behind this tty.
    fs::create_directories(sysfs / "class" / "tty" / name);
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace kesvar::testing
