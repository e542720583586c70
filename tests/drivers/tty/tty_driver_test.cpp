// The tty driver's D2XX functions over pseudo-terminals, with the test as the device: the
// listing from a fake sysfs tree and from a named tty, the open, the port set-up as termios,
// reads and writes with their time-outs, purge and reset, a tty that goes away, handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "d2xx.h"
#include "tty_fixtures.h"

using kesvar::d2xx::Dword;
using kesvar::d2xx::Handle;
using kesvar::d2xx::Status;

extern "C" {
// Declared by hand with C linkage, as a D2XX caller would see them. The linker matches such
// functions by name alone, so a changed parameter list in the driver must be repeated here.
Status FT_ListDevices(void* first, void* second, Dword flags);
Status FT_Open(int deviceNumber, Handle* handle);
Status FT_OpenEx(void* argument, Dword flags, Handle* handle);
Status FT_Close(Handle handle);
Status FT_Read(Handle handle, void* buffer, Dword length, Dword* received);
Status FT_Write(Handle handle, void* buffer, Dword length, Dword* written);
Status FT_ResetDevice(Handle handle);
Status FT_Purge(Handle handle, Dword mask);
Status FT_SetTimeouts(Handle handle, Dword readMs, Dword writeMs);
Status FT_GetQueueStatus(Handle handle, Dword* rxBytes);
Status FT_SetBaudRate(Handle handle, Dword baud);
Status FT_SetDataCharacteristics(Handle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                 std::uint8_t parity);
Status FT_SetFlowControl(Handle handle, std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff);
// The index counts as in the listing. Each text goes to its own buffer, with the size of that
// buffer after it.
Status KesvarTtyPortPaths(Dword index, char* tty, Dword ttySize, char* byIdLink,
                          Dword byIdLinkSize);
}

namespace kesvar::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// D2XX values, written out as the driver's callers pass them.
constexpr Dword kOk = 0, kInvalidHandle = 1, kDeviceNotFound = 2, kDeviceNotOpened = 3,
                kIoError = 4, kInvalidParameter = 6, kInvalidBaudRate = 7, kNotSupported = 17;
// These choose the text and are combined with one of the listing flags below, as in kAll |
// kBySerial. FT_OpenEx takes them alone.
constexpr Dword kBySerial = 1, kByDescription = 2;
constexpr Dword kNumberOnly = 0x80000000u, kByIndex = 0x40000000u, kAll = 0x20000000u;
constexpr const char* kReader = "FT232R USB UART";

// The count comes back through the first argument. It starts at 99, so a call that leaves it alone
// cannot pass for an empty listing.
Dword Count() {
    Dword count = 99;
    EXPECT_EQ(FT_ListDevices(&count, nullptr, kNumberOnly), kOk);
    return count;
}

// All texts of a listing (descriptions or serial numbers).
std::vector<std::string> ListAll(Dword which) {
    std::array<std::array<char, 64>, 8> buffers{};
    // One entry more than there are buffers: the ninth stays null and marks the end of the table.
    std::array<char*, 9> table{};
    for (std::size_t i = 0; i < buffers.size(); ++i) table[i] = buffers[i].data();
    Dword count = 99;
    EXPECT_EQ(FT_ListDevices(table.data(), &count, kAll | which), kOk);
    std::vector<std::string> texts;
    // The count is the number of converters attached, which can be larger than the number of texts
    // written, so the loop is bound by the buffers too.
    for (Dword i = 0; i < count && i < buffers.size(); ++i) texts.emplace_back(buffers[i].data());
    return texts;
}

// A failed open is recorded but does not end the test, so a caller that cannot go on without the
// handle has to assert on it. The cast is needed because FT_OpenEx takes a plain void pointer.
Handle OpenByDescription(const char* description = kReader) {
    Handle handle = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(description), kByDescription, &handle), kOk);
    return handle;
}

// Reads once and returns just the bytes received, which may be fewer than asked for. Without a
// status pointer anything but kOk fails the test; with one, the caller checks the result. The
// start value 12345 exposes a read that never sets the count, since it is above each length used
// here.
std::string ReadFrom(Handle handle, Dword length, Status* status = nullptr) {
    std::string buffer(length, '\0');
    Dword received = 12345;
    const Status result = FT_Read(handle, buffer.data(), length, &received);
    if (status) {
        *status = result;
    } else {
        EXPECT_EQ(result, kOk);
    }
    EXPECT_LE(received, length);
    buffer.resize(received);
    return buffer;
}

// The bytes are taken by value because FT_Write wants a pointer to non-const data. The result is
// left to the caller to check.
Status WriteTo(Handle handle, std::string bytes, Dword* written = nullptr) {
    Dword count = 12345;
    const Status status = FT_Write(handle, bytes.data(), static_cast<Dword>(bytes.size()), &count);
    if (written) *written = count;
    return status;
}

// A fake sysfs tree with converters of several kinds; its device folder holds links to
// pseudo-terminals for the ttys that a test opens.
class SysfsTest : public ::testing::Test {
protected:
    // The order of the members matters: the two paths are built from dir, and the environment
    // settings from the paths. They are destroyed in reverse, so the variables are restored before
    // the folder is removed.
    TempDir dir;
    fs::path sysfs = dir.Path() / "sys";
    fs::path dev = dir.Path() / "dev";
    // Unset for the whole test, because a named tty would replace the listing from the sysfs tree.
    // A test that wants one sets it with a ScopedEnv of its own.
    ScopedEnv noDevice{"KESVAR_TTY_DEVICE", std::nullopt};
    ScopedEnv sysfsRoot{"KESVAR_TTY_SYSFS", sysfs.string()};
    ScopedEnv devRoot{"KESVAR_TTY_DEV", dev.string()};

    void SetUp() override {
        fs::create_directories(sysfs / "class" / "tty");
        fs::create_directories(dev);
    }
    // The driver opens the name in the fake device folder and reaches the pseudo-terminal through
    // the link, so the Pty must outlive the use of it.
    void LinkDevice(const std::string& name, const Pty& pty) {
        fs::create_symlink(pty.SlavePath(), dev / name);
    }
};

// The names are compared with their numbers as numbers: ttyACM0, ttyUSB2, ttyUSB10, although
// ttyUSB10 is added first and would sort before ttyUSB2 as text. The virtual and the platform tty
// drop out, as does ttyUSB1 with a foreign vendor and product. ttyACM0 has a foreign vendor too,
// but stays for its product text.
TEST_F(SysfsTest, ListsTheFtdiConvertersAndTheReadersOwnInTheOrderOfTheirNames) {
    AddVirtualTty(sysfs, "tty0");
    AddPlatformTty(sysfs, "ttyS0");
    AddUsbTty(sysfs, "ttyUSB10", {"0403", "FT231X USB UART", "FT10"});
    AddUsbTty(sysfs, "ttyUSB2", {"0403", kReader, "A2"});
    AddUsbTty(sysfs, "ttyUSB1", {"1a86", "USB Serial", ""});  // not FTDI's
    AddUsbTty(sysfs, "ttyACM0", {"2341", kReader, "X1"});     // the reader's product
    EXPECT_EQ(Count(), 3u);
    EXPECT_EQ(ListAll(kByDescription),
              (std::vector<std::string>{kReader, kReader, "FT231X USB UART"}));
    EXPECT_EQ(ListAll(kBySerial), (std::vector<std::string>{"X1", "A2", "FT10"}));

    char text[64] = "unchanged";
    // With kByIndex the first argument is not an address: the index itself is passed as the
    // pointer's value. Three converters make 2 the last valid index and 3 the first that is not
    // found.
    EXPECT_EQ(
        FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{2}), text, kByIndex | kByDescription),
        kOk);
    EXPECT_STREQ(text, "FT231X USB UART");
    EXPECT_EQ(
        FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{1}), text, kByIndex | kBySerial),
        kOk);
    EXPECT_STREQ(text, "A2");
    EXPECT_EQ(
        FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{3}), text, kByIndex | kByDescription),
        kDeviceNotFound);
    // None of the three listing flags is set in this value, so there is no kind of listing to
    // choose.
    EXPECT_EQ(FT_ListDevices(&text, nullptr, 0x12345), kInvalidParameter);
}

TEST_F(SysfsTest, AListingNeverWritesPastTheTablesNullEntry) {
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB2"}) {
        AddUsbTty(sysfs, name, {"0403", kReader, name});
    }
    char first[64] = "", second[64] = "", beyond[64] = "untouched";
    // The null in third place ends the table for the driver. With three converters attached, a
    // driver that went by their number alone would step over it and write to beyond.
    char* table[] = {first, second, nullptr, beyond};
    Dword count = 0;
    EXPECT_EQ(FT_ListDevices(table, &count, kAll | kByDescription), kOk);
    EXPECT_EQ(count, 3u);  // the number attached, not the number written
    EXPECT_STREQ(second, kReader);
    EXPECT_STREQ(beyond, "untouched");
}

// Covers all three ways to open, with two working ttys to tell where the bytes go. ttyUSB0 matches
// the description and comes first, but its link leads nowhere, so the open has to move on to
// ttyUSB2.
TEST_F(SysfsTest, OpensTheTtyOfTheConverterByDescriptionOrSerialNumber) {
    Pty other, reader;
    AddUsbTty(sysfs, "ttyUSB0", {"1a86", kReader, "CH"});  // not FTDI's, but the same text
    AddUsbTty(sysfs, "ttyUSB1", {"0403", "FT231X USB UART", "S1"});
    AddUsbTty(sysfs, "ttyUSB2", {"0403", kReader, "S2"});
    fs::create_symlink("/nonexistent/ttyUSB0", dev / "ttyUSB0");  // gone from /dev
    LinkDevice("ttyUSB1", other);
    LinkDevice("ttyUSB2", reader);

    // The first converter of that description whose tty opens.
    const Handle handle = OpenByDescription();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(WriteTo(handle, "ONLINE/"), kOk);
    EXPECT_EQ(reader.Read(200ms), "ONLINE/");
    EXPECT_EQ(other.Read(50ms), "");

    // A tty is open for one user at a time.
    Handle second = nullptr;
    // Converters of this description exist, but one has no tty and the other is in use, which
    // gives "not opened". A description that no converter has gives "not found".
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(kReader), kByDescription, &second), kDeviceNotOpened);
    Handle missing = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("USB <-> Serial"), kByDescription, &missing),
              kDeviceNotFound);
    EXPECT_EQ(FT_OpenEx(nullptr, kByDescription, &missing), kInvalidParameter);

    Handle bySerial = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("S1"), kBySerial, &bySerial), kOk);
    EXPECT_EQ(WriteTo(bySerial, "Q/"), kOk);
    EXPECT_EQ(other.Read(200ms), "Q/");
    // Has to be closed before the open by index below, which goes to the same tty.
    EXPECT_EQ(FT_Close(bySerial), kOk);

    Handle byIndex = nullptr;  // index 1 is ttyUSB1 (ttyUSB0 is listed, not openable)
    EXPECT_EQ(FT_Open(1, &byIndex), kOk);
    EXPECT_EQ(WriteTo(byIndex, "H/"), kOk);
    EXPECT_EQ(other.Read(200ms), "H/");
    // Index 0 is listed but its tty is gone, and index 3 is past the end of the three; both count
    // as not found.
    EXPECT_EQ(FT_Open(0, &missing), kDeviceNotFound);
    EXPECT_EQ(FT_Open(3, &missing), kDeviceNotFound);
    EXPECT_EQ(FT_Close(byIndex), kOk);
    EXPECT_EQ(FT_Close(handle), kOk);
}

TEST_F(SysfsTest, ANamedTtyIsTheOnlyDeviceAndCarriesTheReadersDescription) {
    Pty named;
    AddUsbTty(sysfs, "ttyUSB0", {"0403", kReader, "S0"});  // bypassed
    {
        // The block ends this setting before the next one starts, so each ScopedEnv saves and
        // restores the unset state in turn.
        ScopedEnv device("KESVAR_TTY_DEVICE", named.SlavePath());
        EXPECT_EQ(Count(), 1u);
        EXPECT_EQ(ListAll(kByDescription), (std::vector<std::string>{kReader}));
        const Handle handle = OpenByDescription();
        EXPECT_EQ(WriteTo(handle, "ONLINE/"), kOk);
        EXPECT_EQ(named.Read(200ms), "ONLINE/");
        EXPECT_EQ(FT_Close(handle), kOk);
    }
    // A named tty that does not exist gives an empty listing. The driver must not fall back to the
    // converter in the sysfs tree.
    ScopedEnv device("KESVAR_TTY_DEVICE", (dir.Path() / "no-such-tty").string());
    EXPECT_EQ(Count(), 0u);
    Handle handle = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(kReader), kByDescription, &handle), kDeviceNotFound);
}

TEST_F(SysfsTest, SeveralNamedTtysAreListedInTheSettingsOrderEachByItsPath) {
    Pty first, second;
    const std::string missing = (dir.Path() / "no-such-tty").string();
    // The setting is a list separated by colons. Here it has four entries: a tty, a path that does
    // not exist, an empty one and another tty. The middle two are skipped, which leaves two
    // devices, with second ahead of first.
    ScopedEnv device("KESVAR_TTY_DEVICE",
                     second.SlavePath() + ":" + missing + "::" + first.SlavePath());
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(ListAll(kByDescription), (std::vector<std::string>{kReader, kReader}));
    EXPECT_EQ(ListAll(kBySerial),
              (std::vector<std::string>{second.SlavePath(), first.SlavePath()}));

    // Each is opened by its serial number; one that is open is busy for a second opener,
    // and an open by description then takes the other.
    Handle handle = nullptr;
    ASSERT_EQ(FT_OpenEx(const_cast<char*>(first.SlavePath().c_str()), kBySerial, &handle), kOk);
    EXPECT_EQ(WriteTo(handle, "H/"), kOk);
    EXPECT_EQ(first.Read(200ms), "H/");
    Handle busy = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(first.SlavePath().c_str()), kBySerial, &busy),
              kDeviceNotOpened);
    const Handle other = OpenByDescription();
    EXPECT_EQ(WriteTo(other, "Q/"), kOk);
    EXPECT_EQ(second.Read(200ms), "Q/");
    EXPECT_EQ(FT_Close(other), kOk);
    EXPECT_EQ(FT_Close(handle), kOk);
}

TEST_F(SysfsTest, TheTtyAndItsByIdLinkOfEachListedConverter) {
    Pty pty;
    LinkDevice("ttyUSB0", pty);
    AddUsbTty(sysfs, "ttyUSB0", {"0403", kReader, "A5XK3RJT"});
    AddUsbTty(sysfs, "ttyUSB1", {"0403", kReader, "B7"});  // no node, no link
    fs::create_directories(dev / "serial" / "by-id");
    // The links are relative to their own folder, as udev makes them: from serial/by-id, two steps
    // up lead to the fake device folder. The one to ttyUSB9 belongs to no listed converter and
    // must not be returned for any.
    fs::create_symlink("../../ttyUSB0",
                       dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0");
    fs::create_symlink("../../ttyUSB9", dev / "serial" / "by-id" / "usb-gone-if00-port0");

    std::array<char, 64> tty{};
    std::array<char, 128> link{};
    ASSERT_EQ(KesvarTtyPortPaths(0, tty.data(), tty.size(), link.data(), link.size()), kOk);
    EXPECT_EQ(std::string(tty.data()), (dev / "ttyUSB0").string());
    EXPECT_EQ(std::string(link.data()),
              (dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0").string());
    // The tty's path is put together from its name even where no such node exists. The link text
    // must be emptied, as the buffer still holds the one from index 0.
    ASSERT_EQ(KesvarTtyPortPaths(1, tty.data(), tty.size(), link.data(), link.size()), kOk);
    EXPECT_EQ(std::string(tty.data()), (dev / "ttyUSB1").string());
    EXPECT_EQ(std::string(link.data()), "");
    EXPECT_EQ(KesvarTtyPortPaths(2, tty.data(), tty.size(), link.data(), link.size()),
              kDeviceNotFound);

    // Texts are cut to their buffers, never written past them.
    std::array<char, 8> shortTty{};
    shortTty.fill('x');
    std::array<char, 4> shortLink{};
    // A size of 5 leaves room for 4 characters and the closing null in bytes 0 to 4. Byte 5 is the
    // first that the driver may not touch, and the array is larger than the stated size so that it
    // can be checked.
    ASSERT_EQ(KesvarTtyPortPaths(0, shortTty.data(), 5, shortLink.data(), shortLink.size()), kOk);
    EXPECT_EQ(std::string(shortTty.data()), (dev / "ttyUSB0").string().substr(0, 4));
    EXPECT_EQ(shortTty[5], 'x');
}

// One pseudo-terminal, named by KESVAR_TTY_DEVICE and opened by the driver.
class PortTest : public ::testing::Test {
protected:
    // The Pty is declared first because the setting below takes its path.
    Pty pty;
    ScopedEnv device{"KESVAR_TTY_DEVICE", pty.SlavePath()};
    Handle handle = nullptr;

    // If the open fails, the assertion keeps the test body from running with a null handle.
    void SetUp() override { ASSERT_NE(handle = OpenByDescription(), nullptr); }
    // Closes whatever handle holds by then, so a test that closes it early must put an open one in
    // its place. The result is not checked.
    void TearDown() override { FT_Close(handle); }

    // The tty's settings, as another opener of the tty sees them.
    termios Settings() const {
        termios settings{};
        // The settings belong to the tty and not to a descriptor, so this second one sees what the
        // driver has set. The open has to succeed while the driver holds the port. O_NOCTTY keeps
        // the tty from becoming the test's controlling terminal.
        const int fd = open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(tcgetattr(fd, &settings), 0);
        close(fd);
        return settings;
    }
};

// Checks the path from the D2XX calls to the kernel: first what the open alone has set, then the
// set-up that follows it. Settings returns a copy, so it is called again after each change.
TEST_F(PortTest, OpensInRawModeAndTheSetUpReachesTheTty) {
    const termios raw = Settings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | INPCK), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B9600));

    // The reader's set-up. A pseudo-terminal may keep its framing (it has no line), so the
    // data characteristics are checked on termios itself, in termios_setup_test.
    EXPECT_EQ(FT_SetBaudRate(handle, 115200), kOk);
    EXPECT_EQ(FT_SetDataCharacteristics(handle, 8, 0, 2), kOk);
    // Mode 0x0400 is XON/XOFF, which shows up as IXON and IXOFF with the two characters in VSTART
    // and VSTOP. Mode 0 below takes the flags away again.
    EXPECT_EQ(FT_SetFlowControl(handle, 0x0400, 0x11, 0x13), kOk);
    termios s = Settings();
    EXPECT_EQ(cfgetospeed(&s), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&s), static_cast<speed_t>(B115200));
    EXPECT_EQ(s.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(s.c_cc[VSTART], 0x11);
    EXPECT_EQ(s.c_cc[VSTOP], 0x13);
    EXPECT_EQ(FT_SetFlowControl(handle, 0x0000, 0x11, 0x11), kOk);
    s = Settings();
    EXPECT_EQ(s.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(s.c_cflag & CRTSCTS, 0u);
}

// Sets a rate first, so that there is something to keep: after three refused calls the tty must
// still run at 115200 and not at the 9600 of the open.
TEST_F(PortTest, RefusesASetUpThatTheTtyCannotDoAndKeepsTheOldOne) {
    ASSERT_EQ(FT_SetBaudRate(handle, 115200), kOk);
    EXPECT_EQ(FT_SetBaudRate(handle, 123456), kInvalidBaudRate);
    EXPECT_EQ(FT_SetDataCharacteristics(handle, 6, 0, 0), kInvalidParameter);
    EXPECT_EQ(FT_SetFlowControl(handle, 0x0200, 0x11, 0x13), kNotSupported);  // DTR/DSR
    const termios s = Settings();
    EXPECT_EQ(cfgetospeed(&s), static_cast<speed_t>(B115200));
}

TEST_F(PortTest, AReadReturnsWhatHasArrivedWhenTheTimeOutPasses) {
    ASSERT_EQ(FT_SetTimeouts(handle, 300, 300), kOk);
    struct Case {
        const char* sent;
        Dword asked;
        const char* expected;
        bool waitsTheTimeOut;
    };
    // The rows share one port and depend on their order. Row four sends seven bytes and takes
    // four; row five sends nothing and must get the ABC that was left, without waiting.
    const Case cases[] = {
        {"", 2, "", true},
        {"E", 2, "E", true},
        {"ENXY", 4, "ENXY", false},
        {"0012ABC", 4, "0012", false},  // the rest waits for the next read
        {"", 3, "ABC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        pty.Write(c.sent);
        const auto start = Clock::now();
        EXPECT_EQ(ReadFrom(handle, c.asked), c.expected);
        const double ms = MsSince(start);
        if (c.waitsTheTimeOut) {
            // The lower bound is a little under the 300 ms to allow for rounding. In the other
            // branch, 250 ms is short enough to rule out a read that sat out its time-out.
            EXPECT_GE(ms, 295.0);
            EXPECT_LT(ms, 2000.0);
        } else {
            EXPECT_LT(ms, 250.0);
        }
    }
}

TEST_F(PortTest, AReadCollectsBytesThatArriveInPiecesWithinTheTimeOut) {
    ASSERT_EQ(FT_SetTimeouts(handle, 2000, 2000), kOk);
    // Sends a byte about every 50 ms, so the last one arrives after some 150 ms. The read must go
    // on collecting past the first byte and return well before its 2000 ms are over.
    std::thread peer([this] {
        for (const char* piece : {"E", "N", "/"}) {
            std::this_thread::sleep_for(50ms);
            pty.Write(piece);
        }
    });
    const auto start = Clock::now();
    EXPECT_EQ(ReadFrom(handle, 3), "EN/");
    const double ms = MsSince(start);
    // Joined before the checks on the time, so the thread is done with the Pty before the test
    // ends.
    peer.join();
    EXPECT_GE(ms, 140.0);
    EXPECT_LT(ms, 1500.0);  // as soon as the last byte came, not at the time-out
}

TEST_F(PortTest, PurgeAndResetDropWhatHasArrived) {
    ASSERT_EQ(FT_SetTimeouts(handle, 300, 300), kOk);
    // Asks for the queue length up to 100 times, 10 ms apart, so for about a second. It returns
    // the last length seen, expected or not, and the caller's check then shows the real number.
    auto waitForQueue = [this](Dword expected) {
        Dword queued = 0;
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(FT_GetQueueStatus(handle, &queued), kOk);
            if (queued == expected) break;
            std::this_thread::sleep_for(10ms);
        }
        return queued;
    };
    pty.Write("stale");
    // The bytes must have arrived before the purge; any that came in later would survive it and
    // spoil the read below.
    EXPECT_EQ(waitForQueue(5), 5u);
    // Mask 1 is the receive side and 2 the transmit side. The last call of the test asks for both
    // at once.
    EXPECT_EQ(FT_Purge(handle, 1), kOk);
    EXPECT_EQ(waitForQueue(0), 0u);
    pty.Write("EN");
    // Shows that the port still works after the purge and that nothing of the old text comes ahead
    // of the new.
    EXPECT_EQ(ReadFrom(handle, 2), "EN");

    pty.Write("old");
    EXPECT_EQ(waitForQueue(3), 3u);
    EXPECT_EQ(FT_ResetDevice(handle), kOk);
    EXPECT_EQ(waitForQueue(0), 0u);
    EXPECT_EQ(FT_Purge(handle, 1 | 2), kOk);
}

// Once the master is closed, two reads and a write must all fail within one second together,
// although each has a time-out of five. The second read shows that the error stays and is not
// reported just once.
TEST_F(PortTest, ATtyThatGoesAwayGivesAnErrorAtOnce) {
    ASSERT_EQ(FT_SetTimeouts(handle, 5000, 5000), kOk);
    pty.CloseMaster();
    Status status = kOk;
    const auto start = Clock::now();
    EXPECT_EQ(ReadFrom(handle, 4, &status), "");
    EXPECT_EQ(status, kIoError);
    EXPECT_EQ(ReadFrom(handle, 4, &status), "");
    EXPECT_EQ(status, kIoError);
    Dword written = 99;
    EXPECT_EQ(WriteTo(handle, "ONLINE/", &written), kIoError);
    // The count is set even when the write fails: 99 has to become 0.
    EXPECT_EQ(written, 0u);
    EXPECT_LT(MsSince(start), 1000.0);
}

TEST_F(PortTest, ATtyThatGoesAwayEndsAReadWithoutATimeOut) {
    ASSERT_EQ(FT_SetTimeouts(handle, 0, 0), kOk);  // no time-out: only the hang-up ends it
    // The 200 ms give the read time to start waiting, so the hang-up meets a read in progress. The
    // test above covers a tty that was gone before the read.
    std::thread peer([this] {
        std::this_thread::sleep_for(200ms);
        pty.CloseMaster();
    });
    Status status = kOk;
    const auto start = Clock::now();
    EXPECT_EQ(ReadFrom(handle, 2, &status), "");
    peer.join();
    EXPECT_EQ(status, kIoError);
    EXPECT_LT(MsSince(start), 2000.0);
}

TEST_F(PortTest, AWriteThatTheDeviceDoesNotTakeEndsAtTheTimeOut) {
    ASSERT_EQ(FT_SetTimeouts(handle, 200, 200), kOk);
    // 1 << 20 is 1,048,576 bytes. The tty takes what fits into its queues and the rest has to wait
    // until the time-out.
    const std::string lots(1 << 20, 'x');  // far beyond the tty's queues; nobody reads
    Dword written = 0;
    const auto start = Clock::now();
    // A write cut short by its time-out still returns kOk, so only the count tells a caller that
    // bytes are left over. Here it must lie between 0 and the full size, both excluded.
    EXPECT_EQ(WriteTo(handle, lots, &written), kOk);
    const double ms = MsSince(start);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, lots.size());
    EXPECT_GE(ms, 195.0);
    EXPECT_LT(ms, 2000.0);
}

// A closed handle must stay invalid even after the same tty is opened again. If its value were
// used again, a caller with an old handle would reach the new port.
TEST_F(PortTest, AClosedHandleIsRefusedAndNeverComesBack) {
    EXPECT_EQ(FT_Close(handle), kOk);
    Dword received = 99;
    char byte = 0;
    EXPECT_EQ(FT_Read(handle, &byte, 1, &received), kInvalidHandle);
    // A refused read still sets the count, so the 99 must not remain.
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(FT_Close(handle), kInvalidHandle);
    EXPECT_EQ(FT_Purge(nullptr, 1), kInvalidHandle);
    EXPECT_EQ(FT_SetBaudRate(nullptr, 115200), kInvalidHandle);

    const Handle reopened = OpenByDescription();  // the tty is free again
    EXPECT_NE(reopened, handle);
    // Asked while the new handle is open, which is when a mix-up of the two would show.
    EXPECT_EQ(FT_SetTimeouts(handle, 1, 1), kInvalidHandle);
    EXPECT_EQ(FT_SetTimeouts(reopened, 300, 300), kOk);
    handle = reopened;  // closed by TearDown
}

}  // namespace
}  // namespace kesvar::testing
