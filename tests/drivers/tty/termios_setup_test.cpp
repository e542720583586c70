// The D2XX port set-up as termios flags, on the structure itself: what the driver hands to
// the tty, whatever a pseudo-terminal then keeps of it.
#include "termios_setup.h"

#include <gtest/gtest.h>

namespace kesvar::tty {
namespace {

// Gives the tests a structure that has been through MakeRaw. It starts with flags that raw mode
// has to clear, so a flag that MakeRaw forgets shows up. CREAD, CLOCAL and the speed are not in
// the start value and must come from MakeRaw.
termios Raw() {
    termios settings{};
    settings.c_cflag = CS5 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;  // anything before
    settings.c_iflag = ICRNL | IXON | IXANY | ISTRIP;
    settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    settings.c_oflag = OPOST;
    MakeRaw(settings);
    return settings;
}

TEST(TermiosSetup, RawModeIsTheConvertersStateAfterItWasPluggedIn) {
    const termios s = Raw();
    // CSIZE is a field of several bits, so the size is compared under its mask and not tested as a
    // single flag.
    EXPECT_EQ(s.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS),
              static_cast<tcflag_t>(CS8));
    EXPECT_EQ(s.c_cflag & (CREAD | CLOCAL | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL));
    EXPECT_EQ(s.c_iflag, 0u);
    EXPECT_EQ(s.c_lflag, 0u);
    EXPECT_EQ(s.c_oflag, 0u);
    // With VMIN 1 and VTIME 0 a blocking read waits for at least one byte and has no timer of its
    // own.
    EXPECT_EQ(s.c_cc[VMIN], 1);
    EXPECT_EQ(s.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&s), static_cast<speed_t>(B9600));
}

// Walks the D2XX codes through to flags. Stop bits 0 leave CSTOPB clear and 2 sets it; parity 0 to
// 4 stands for none, odd, even, mark and space. Mark and space are the odd and even flags with
// CMSPAR added.
TEST(TermiosSetup, DataCharacteristicsBecomeTheFramingFlags) {
    struct Case {
        std::uint8_t wordLength, stopBits, parity;
        tcflag_t flags;  // of CSIZE | CSTOPB | PARENB | PARODD | CMSPAR
    };
    const Case cases[] = {
        {8, 0, 2, CS8 | PARENB},  // the reader's: 8 data bits, even parity, 1 stop bit
        {8, 0, 0, CS8},
        {7, 2, 1, CS7 | CSTOPB | PARENB | PARODD},
        {8, 0, 3, CS8 | PARENB | PARODD | CMSPAR},  // mark
        {8, 2, 4, CS8 | CSTOPB | PARENB | CMSPAR},  // space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int{c.wordLength} << "/" << int{c.stopBits} << "/" << int{c.parity});
        termios s = Raw();
        // The call must clear old framing as well as set new: 8/0/0 has to end as CS8 alone
        // although PARODD and CSTOPB were set.
        s.c_cflag |= PARODD | CSTOPB;  // left over from an earlier set-up
        EXPECT_EQ(ApplyDataCharacteristics(s, c.wordLength, c.stopBits, c.parity), kOk);
        EXPECT_EQ(s.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), c.flags);
        EXPECT_EQ(s.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    }
    // One value out of range in each row: 6 and 9 data bits, stop bits code 1, parity 5. A refusal
    // must leave the flags as they were.
    for (const auto [wordLength, stopBits, parity] :
         {std::array<std::uint8_t, 3>{6, 0, 0}, {9, 0, 0}, {8, 1, 0}, {8, 0, 5}}) {
        termios s = Raw();
        const tcflag_t before = s.c_cflag;
        EXPECT_EQ(ApplyDataCharacteristics(s, wordLength, stopBits, parity), kInvalidParameter);
        EXPECT_EQ(s.c_cflag, before);
    }
}

TEST(TermiosSetup, BaudRatesAreTheSpeedsThatTermiosNames) {
    const std::pair<Dword, speed_t> cases[] = {
        {115200, B115200}, {300, B300}, {9600, B9600}, {921600, B921600}, {4000000, B4000000}};
    for (const auto& [baud, speed] : cases) {
        termios s = Raw();
        EXPECT_EQ(ApplyBaudRate(s, baud), kOk);
        EXPECT_EQ(cfgetospeed(&s), speed);
        EXPECT_EQ(cfgetispeed(&s), speed);
    }
    // Rates are matched exactly, with no rounding to a neighbour. 0 must not turn into B0, which
    // means hang up, and after each refusal the 9600 from MakeRaw still stands.
    for (const Dword baud : {0u, 110u, 123456u, 3000001u}) {
        termios s = Raw();
        EXPECT_EQ(ApplyBaudRate(s, baud), kInvalidBaudRate) << baud;
        EXPECT_EQ(cfgetospeed(&s), static_cast<speed_t>(B9600));
    }
}

// One structure goes through the modes in turn, so each mode also has to undo the one before it:
// XON/XOFF clears CRTSCTS, and none clears both kinds.
TEST(TermiosSetup, FlowControlModes) {
    termios s = Raw();
    EXPECT_EQ(ApplyFlowControl(s, kFlowRtsCts, 0x11, 0x13), kOk);
    EXPECT_EQ(s.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
    EXPECT_EQ(s.c_iflag & (IXON | IXOFF), 0u);

    EXPECT_EQ(ApplyFlowControl(s, kFlowXonXoff, 0x11, 0x13), kOk);
    EXPECT_EQ(s.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(s.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(s.c_cc[VSTART], 0x11);
    EXPECT_EQ(s.c_cc[VSTOP], 0x13);

    // The reader's: none, with 0x11 for both characters, which then mean nothing.
    EXPECT_EQ(ApplyFlowControl(s, kFlowNone, 0x11, 0x11), kOk);
    EXPECT_EQ(s.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(s.c_iflag & (IXON | IXOFF | IXANY), 0u);

    // A mode that is known but not supported and a mode that is unknown give different errors, and
    // neither may touch the flags.
    const termios before = s;
    EXPECT_EQ(ApplyFlowControl(s, kFlowDtrDsr, 0x11, 0x13), kNotSupported);
    EXPECT_EQ(ApplyFlowControl(s, 0x0800, 0x11, 0x13), kInvalidParameter);
    EXPECT_EQ(s.c_cflag, before.c_cflag);
    EXPECT_EQ(s.c_iflag, before.c_iflag);
}

}  // namespace
}  // namespace kesvar::tty
