// The D2XX port set-up in termios terms: each function edits a termios structure and returns
// kOk, or why the set-up cannot be had on a tty (the structure is then left as it was).
#pragma once

#include <termios.h>

#include <cstdint>

#include "d2xx.h"

namespace kesvar::tty {

// The D2XX types, status values and flags that the driver speaks.
using namespace kesvar::d2xx;

// Raw bytes both ways, at 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control: a
// converter's state after it was plugged in.
void MakeRaw(termios& settings);

// The rates that termios names (300 to 4000000 baud); others are kInvalidBaudRate.
Status ApplyBaudRate(termios& settings, Dword baud);
// Word length 7 or 8, stop bits 0 (one) or 2 (two), parity none, odd, even, mark or space.
Status ApplyDataCharacteristics(termios& settings, std::uint8_t wordLength, std::uint8_t stopBits,
                                std::uint8_t parity);
// None, RTS/CTS or XON/XOFF with the given characters; DTR/DSR is kNotSupported.
Status ApplyFlowControl(termios& settings, std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff);

}  // namespace kesvar::tty
