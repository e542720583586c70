#include "tty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "termios_setup.h"

namespace kesvar::tty {

namespace {

using Clock = std::chrono::steady_clock;

// The end of a wait of timeoutMs from now; 0 is no end.
class Deadline {
public:
    explicit Deadline(Dword timeoutMs)
        : bounded(timeoutMs != 0), end(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    // What is left for poll: -1 for no end, else milliseconds rounded up.
    int PollMs() const {
        if (!bounded) return -1;
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

private:
    bool bounded;
    Clock::time_point end;
};

enum class Readiness { Ready, HungUp, TimedOut };

// Waits until the tty is ready for events, hangs up or the deadline passes.
Readiness WaitFor(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, deadline.PollMs());
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Readiness::HungUp;
        if (ready == 0) return Readiness::TimedOut;
        if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) return Readiness::HungUp;
        return Readiness::Ready;
    }
}

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// The slave side of a Unix 98 pseudo-terminal: majors 136 to 143.
bool IsPseudoTerminal(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned number = major(info.st_rdev);
    return number >= 136 && number <= 143;
}

}  // namespace

std::unique_ptr<TtyPort> TtyPort::Open(const std::string& path, Status& status) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        status = errno == ENOENT || errno == ENXIO || errno == ENODEV ? kDeviceNotFound
                                                                      : kDeviceNotOpened;
        return nullptr;
    }
    std::unique_ptr<TtyPort> port(new TtyPort(fd));  // closes fd on every path below
    termios settings{};
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::tcgetattr(fd, &settings) != 0) {
        status = kDeviceNotOpened;
        return nullptr;
    }
    MakeRaw(settings);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        status = kDeviceNotOpened;
        return nullptr;
    }
    ::tcflush(fd, TCIOFLUSH);
    status = kOk;
    return port;
}

TtyPort::~TtyPort() { ::close(fd); }

Status TtyPort::Read(void* buffer, Dword length, Dword& received) {
    received = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    const Deadline deadline(readTimeoutMs);
    bool hungUp = false;
    while (received < length) {
        const ssize_t n = ::read(fd, bytes + received, length - received);
        if (n > 0) {
            received += static_cast<Dword>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // 0 is the end of a tty that hung up; EIO a pseudo-terminal whose other end closed.
        if (n == 0 || !WouldBlock() || hungUp) return kIoError;
        switch (WaitFor(fd, POLLIN, deadline)) {
            case Readiness::TimedOut:
                return kOk;
            case Readiness::HungUp:
                hungUp = true;  // what had arrived is still read
                break;
            case Readiness::Ready:
                break;
        }
    }
    return kOk;
}

Status TtyPort::Write(const void* buffer, Dword length, Dword& written) {
    written = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    const Deadline deadline(writeTimeoutMs);
    while (written < length) {
        const ssize_t n = ::write(fd, bytes + written, length - written);
        if (n > 0) {
            written += static_cast<Dword>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || !WouldBlock()) return kIoError;
        switch (WaitFor(fd, POLLOUT, deadline)) {
            case Readiness::TimedOut:
                return kOk;
            case Readiness::HungUp:
                return kIoError;
            case Readiness::Ready:
                break;
        }
    }
    return kOk;
}

Status TtyPort::Purge(Dword mask) {
    const bool rx = (mask & kPurgeRx) != 0;
    const bool tx = (mask & kPurgeTx) != 0;
    if (!rx && !tx) return kOk;
    const int queues = rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH;
    return ::tcflush(fd, queues) == 0 ? kOk : kIoError;
}

Status TtyPort::Reset() { return ::tcflush(fd, TCIOFLUSH) == 0 ? kOk : kIoError; }

void TtyPort::SetTimeouts(Dword readMs, Dword writeMs) {
    readTimeoutMs = readMs;
    writeTimeoutMs = writeMs;
}

Status TtyPort::QueueStatus(Dword& received) {
    int count = 0;
    if (::ioctl(fd, FIONREAD, &count) != 0) return kIoError;
    received = static_cast<Dword>(count);
    return kOk;
}

// Reads the settings, lets change edit them (it returns kOk or why it refused) and applies
// them at once.
template <typename Change>
Status TtyPort::Modify(Change change) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return kIoError;
    if (const Status refused = change(settings); refused != kOk) return refused;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0 ? kOk : kIoError;
}

Status TtyPort::SetBaudRate(Dword baud) {
    return Modify([baud](termios& settings) { return ApplyBaudRate(settings, baud); });
}

Status TtyPort::SetDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits,
                                       std::uint8_t parity) {
    const Status status = Modify([=](termios& settings) {
        return ApplyDataCharacteristics(settings, wordLength, stopBits, parity);
    });
    // A pseudo-terminal has no line: where it refuses the framing as invalid (some kernels
    // keep a pty at 8 data bits without parity), nothing that passes through it changes.
    return status == kIoError && errno == EINVAL && IsPseudoTerminal(fd) ? kOk : status;
}

Status TtyPort::SetFlowControl(std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) {
    return Modify([=](termios& settings) { return ApplyFlowControl(settings, mode, xon, xoff); });
}

}  // namespace kesvar::tty
