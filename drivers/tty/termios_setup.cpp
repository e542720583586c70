/*
 * Translates port settings into bits of a termios structure that the caller owns; nothing here
 * touches a tty. TtyPort fetches the structure with tcgetattr, has it edited here and applies it
 * with tcsetattr. MakeRaw sets the baseline when a port is opened. The Apply functions then change
 * just their own settings, in any order, and check their arguments before the first write.
 */
#include "termios_setup.h"

#include <array>

namespace kesvar::tty {

namespace {

struct BaudRate {
    Dword baud;
    speed_t speed;
};

// The rates that termios names; an FT232R's other rates have no termios speed.
constexpr std::array<BaudRate, 23> kBaudRates = {{
    {300, B300},         {600, B600},         {1200, B1200},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

}  // namespace

void MakeRaw(termios& settings) {
    // With INPCK off, a byte that fails its parity check is still delivered, even after parity is
    // turned on later.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON | IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem status lines, so a missing carrier does not count as a hang-up.
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    // One byte satisfies a read, so that a read without data says EAGAIN and a read that
    // returns 0 means the tty has hung up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
}

Status ApplyBaudRate(termios& settings, Dword baud) {
    // Only an exact match counts: 250000 is refused, not rounded to 230400.
    for (const auto& rate : kBaudRates) {
        if (rate.baud != baud) continue;
        cfsetispeed(&settings, rate.speed);
        cfsetospeed(&settings, rate.speed);
        return kOk;
    }
    return kInvalidBaudRate;
}

Status ApplyDataCharacteristics(termios& settings, std::uint8_t wordLength, std::uint8_t stopBits,
                                std::uint8_t parity) {
    if (wordLength != kBits7 && wordLength != kBits8) return kInvalidParameter;
    if (stopBits != kStopBits1 && stopBits != kStopBits2) return kInvalidParameter;
    if (parity > kParitySpace) return kInvalidParameter;
    // The size bits must be cleared first: CS7 or-ed onto CS8 would still mean 8 bits. Word length
    // 7, stop bits 2 and mark parity give CS7, CSTOPB, PARENB, PARODD and CMSPAR.
    tcflag_t flags =
        settings.c_cflag & ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    flags |= wordLength == kBits8 ? CS8 : CS7;
    if (stopBits == kStopBits2) flags |= CSTOPB;
    // Mark and space parity are a fixed parity bit: CMSPAR, with PARODD for mark.
    if (parity != kParityNone) flags |= PARENB;
    if (parity == kParityOdd || parity == kParityMark) flags |= PARODD;
    if (parity == kParityMark || parity == kParitySpace) flags |= CMSPAR;
    settings.c_cflag = flags;
    return kOk;
}

Status ApplyFlowControl(termios& settings, std::uint16_t mode, std::uint8_t xon,
                        std::uint8_t xoff) {
    // Modes cannot be combined: 0x0500 is kInvalidParameter.
    if (mode != kFlowNone && mode != kFlowRtsCts && mode != kFlowXonXoff) {
        return mode == kFlowDtrDsr ? kNotSupported : kInvalidParameter;  // termios has no DTR/DSR
    }
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (mode == kFlowRtsCts) settings.c_cflag |= CRTSCTS;
    if (mode == kFlowXonXoff) {
        // Received xon and xoff bytes now control output and no longer reach the reader, so binary
        // data must not contain them.
        settings.c_iflag |= IXON | IXOFF;
        settings.c_cc[VSTART] = static_cast<cc_t>(xon);
        settings.c_cc[VSTOP] = static_cast<cc_t>(xoff);
    }
    return kOk;
}

}  // namespace kesvar::tty
