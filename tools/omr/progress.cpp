/*
 * Each draw returns to the start of the line, erases it and writes it anew on standard error;
 * shown records that something stands there, so that Clear, which the destructor also runs, writes
 * nothing when there is no line to take away.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace omr {

ProgressBar::ProgressBar(std::string text, std::size_t count)
    : label(std::move(text)), total(count), terminal(isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Show(std::size_t done) {
    if (!terminal) return;
    constexpr std::size_t kWidth = 30;
    std::string line = "\r\033[K" + label + " ";
    if (total > 0) {
        // Integer division rounds down: 7 of 20 fills 7 * 30 / 20 = 10 cells. The min caps a done
        // above total at 30, since kWidth - filled is unsigned and would wrap round to a huge
        // length.
        const std::size_t filled = std::min(kWidth, done * kWidth / total);
        line += "[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] ";
        line += std::to_string(done) + "/" + std::to_string(total);
    } else {
        line += std::to_string(done);
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown = true;
}

void ProgressBar::ShowLabel() {
    if (!terminal) return;
    std::fputs(("\r\033[K" + label).c_str(), stderr);
    std::fflush(stderr);
    shown = true;
}

void ProgressBar::Clear() {
    if (!shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown = false;
}

}  // namespace omr
