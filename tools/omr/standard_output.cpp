#include "standard_output.h"

#include <unistd.h>

namespace omr {
namespace {

std::FILE* own = nullptr;

}  // namespace

void KeepLibraryOffStandardOutput() {
    if (own) return;
    std::fflush(stdout);
    const int original = dup(STDOUT_FILENO);
    if (original < 0) return;
    own = fdopen(original, "w");
    if (!own) {
        close(original);
        return;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // The library's lines then mix with omr's messages on standard error in order.
    setvbuf(stdout, nullptr, _IOLBF, 0);
}

std::FILE* OmrOut() { return own ? own : stdout; }

}  // namespace omr
