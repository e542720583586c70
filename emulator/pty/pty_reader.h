// The emulated reader on a pseudo-terminal: a program that opens the terminal's slave side
// as the reader's tty (KESVAR_TTY_DEVICE of the tty driver, or any serial program) talks to
// the reader model behind the master side, in real time.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "kesvar_emulator/reader_model.h"

namespace kesvar::emu {

// Bytes outside printable ASCII, and the backslash, as \xNN escapes; blanks stay as they are.
std::string Escaped(std::string_view bytes);

class PtyReader {
public:
    struct Options {
        // A line idle this long after the reader's last answer is a pause of the host (it
        // ends a firmware download). Longer than the model's own, so that a host's
        // scheduling delay is not taken for one.
        std::chrono::milliseconds idleGap{200};
        std::FILE* trace = nullptr;  // every chunk of bytes each way, with its time
    };

    // Opens a pseudo-terminal in raw mode at 115200 baud. Ok() is false (with the reason in
    // Error()) when there is none to be had.
    PtyReader();
    ~PtyReader();
    PtyReader(const PtyReader&) = delete;
    PtyReader& operator=(const PtyReader&) = delete;

    bool Ok() const { return error.empty(); }
    const std::string& Error() const { return error; }
    // The slave side's path: "/dev/pts/5".
    const std::string& Path() const { return path; }

    // Serves the reader until SIGTERM, SIGINT or SIGHUP arrives or, when stdin is a pipe or a
    // socket, until it closes (the program that started the reader went away). The reader's
    // working time delays its answers for real.
    void Serve(ReaderModel& reader, const Options& options);

private:
    void Open();
    void Fail(const char* what);
    void TraceBytes(const Options& options, const char* who, const std::string& bytes) const;

    int master = -1;
    int slave = -1;  // held open, so that the master side never sees a hang-up between opens
    std::string path;
    std::string error;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

}  // namespace kesvar::emu
