#include "stop_signals.h"

#include <signal.h>

namespace omr {
namespace {

volatile sig_atomic_t received = 0;

void AskForStop(int signal) {
    received = signal;
    // The next one is not caught: a reader that does not answer can still be left.
    struct sigaction initial {};
    initial.sa_handler = SIG_DFL;
    sigemptyset(&initial.sa_mask);
    sigaction(signal, &initial, nullptr);
}

}  // namespace

void CatchStopSignals() {
    struct sigaction stop {};
    stop.sa_handler = AskForStop;
    sigemptyset(&stop.sa_mask);
    // Reads and writes to the reader go on: the sheet in hand is finished.
    stop.sa_flags = SA_RESTART;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
}

int StopSignal() { return received; }

int StopStatus() { return 128 + received; }

}  // namespace omr
