// One opened tty in the part of a D2XX device: raw mode, the port set-up as termios, reads
// and writes with the D2XX time-outs, purge and reset. A tty that goes away (the converter
// unplugged, the other end of a pseudo-terminal closed) gives kIoError, never a hang.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "d2xx.h"

struct termios;

namespace kesvar::tty {

// The D2XX types, status values and flags that the driver speaks.
using namespace kesvar::d2xx;

class TtyPort {
public:
    // Opens the tty for this process alone (an advisory lock that other D2XX programs and
    // serial tools honour), in raw mode at 9600 baud, 8 data bits, no parity, 1 stop bit,
    // no flow control. Null, with the reason in status, when it cannot be opened.
    static std::unique_ptr<TtyPort> Open(const std::string& path, Status& status);
    ~TtyPort();
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    // Returns when length bytes have arrived or the read time-out has passed since the call,
    // with what has arrived; a time-out of 0 waits for all of them.
    Status Read(void* buffer, Dword length, Dword& received);
    // Returns when every byte is in the tty's queue or the write time-out has passed.
    Status Write(const void* buffer, Dword length, Dword& written);
    Status Purge(Dword mask);
    // What a tty can reset: both queues are emptied; the port set-up stays.
    Status Reset();
    void SetTimeouts(Dword readMs, Dword writeMs);
    Status QueueStatus(Dword& received);
    Status SetBaudRate(Dword baud);
    Status SetDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits,
                                  std::uint8_t parity);
    Status SetFlowControl(std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff);

private:
    explicit TtyPort(int descriptor) : fd(descriptor) {}
    template <typename Change>
    Status Modify(Change change);

    int fd;
    Dword readTimeoutMs = 0;
    Dword writeTimeoutMs = 0;
};

}  // namespace kesvar::tty
