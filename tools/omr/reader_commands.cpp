// omr sensor, version, firmware and errors: the reader's calibration samples, its version
// record, a firmware download and the library's error messages.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "commands.h"
#include "devices.h"
#include "files.h"
#include "firmware_file.h"
#include "kesvar.h"
#include "kesvar_library.h"
#include "plot.h"
#include "reader_messages.h"
#include "text.h"

namespace omr {
namespace {

// The library with the reader on line, or null after a message.
std::unique_ptr<KesvarLibrary> OnLine(const Session& session) {
    auto library = std::make_unique<KesvarLibrary>(session);
    if (!library->Ok()) {
        Fail(library->Error());
        return nullptr;
    }
    // Emulator() is null when the session uses a real reader, so this check applies to the
    // emulated one. It comes before OmrInit so that a wrong setting is reported as such and not as
    // a reader that fails to come on line.
    if (EmulatorControl* emulator = library->Emulator(); emulator && !emulator->Attached()) {
        Fail(
            "the emulated reader is not attached: correct the KESVAR_EMU_* setting reported above");
        return nullptr;
    }
    if (library->Api().OmrInit(0) != KESVAR_OK) {
        Fail(WhyNotOnLine(*library));
        return nullptr;
    }
    return library;
}

// A sample block holds at most KESVAR_MAX_SAMPLES samples (a four-digit count).
std::vector<int32_t> Block(const KesvarLibrary& library, char channel) {
    // The library writes into this buffer without being told its size, so it is made as long as
    // the longest block before the call.
    std::vector<int32_t> values(KESVAR_MAX_SAMPLES, 0);
    const int32_t n = library.Api().OmrGetOriOrGray(channel, values.data());
    // A count of zero or less gives an empty vector, so a failed call and a block without samples
    // look the same to the caller. A count above KESVAR_MAX_SAMPLES is cut to the buffer's size,
    // so nothing beyond what was allocated is ever read.
    values.resize(
        std::clamp<std::size_t>(n > 0 ? static_cast<std::size_t>(n) : 0, 0, values.size()));
    return values;
}

// Prints the half-open range from..to in rows of 16, each led by the position of its first sample,
// counted from 1 within the range. For from 100 and to 120 the title says 20 samples and the rows
// start with 1 and 17.
void PrintBlock(const char* title, const std::vector<int32_t>& values, std::size_t from,
                std::size_t to) {
    std::printf("%s (%zu samples):\n", title, to - from);
    for (std::size_t i = from; i < to; ++i) {
        if ((i - from) % 16 == 0) std::printf("%s%4zu:", i == from ? "" : "\n", i - from + 1);
        std::printf(" %3d", static_cast<int>(values[i]));
    }
    std::printf("\n");
}

// Positions count from 1 at from, not from the start of values, so the two halves of one block are
// drawn over the same x range and can be compared channel by channel.
PlotSeries Series(const std::string& label, const std::vector<int32_t>& values, std::size_t from,
                  std::size_t to, PlotSeries::Style style, double red, double green, double blue) {
    PlotSeries series{label, {}, {}, style, red, green, blue};
    for (std::size_t i = from; i < to; ++i) {
        series.x.push_back(static_cast<double>(i - from + 1));
        series.y.push_back(values[i]);
    }
    return series;
}

// While a long call runs: the time it has taken so far, on a terminal.
class Spinner {
public:
    // Without a terminal no thread is started, and the destructor finds nothing to join.
    explicit Spinner(std::string label) : text(std::move(label)) {
        if (!isatty(STDERR_FILENO)) return;
        // The thread works on this object's text and done through this, so the object must stay
        // where it is until the destructor has joined the thread.
        worker = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            static constexpr char kTurns[] = "|/-\\";
            for (int turn = 0; !done.load(); ++turn) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::fprintf(stderr, "\r\033[K%s %c %.1f s", text.c_str(), kTurns[turn % 4],
                             seconds);
                std::fflush(stderr);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // The thread erases its own line as its last act, so once the join returns nothing
            // more is drawn and the next message starts on a clean line.
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        });
    }
    ~Spinner() {
        // The flag must be set before the join, or the loop would never end. The thread sees it
        // after its current sleep, so the destructor can take about 100 ms.
        done = true;
        if (worker.joinable()) worker.join();
    }

private:
    std::string text;
    std::atomic<bool> done{false};
    std::thread worker;
};

}  // namespace

int RunSensor(const SensorOptions& options) {
    const std::unique_ptr<KesvarLibrary> library = OnLine(options.session);
    if (!library) return kExitFailed;
    // With an area X the command is "I 2 X/" for head A alone and "I 1 X/" otherwise; without an
    // area it is "I 4/", which samples the channels instead of cells.
    const std::string command =
        options.area ? std::string(options.headA ? "I 2 " : "I 1 ") + *options.area + "/" : "I 4/";
    // Both tests are needed: the call must succeed and the reader's own code must be "00" before
    // the sample blocks are worth fetching.
    if (library->Api().OmrS(command.c_str()) != KESVAR_OK || library->ErrorCode() != "00") {
        return Fail("the reader did not answer \"" + command + "\": " + library->DescribeError());
    }
    const std::vector<int32_t> a = Block(*library, 'A');
    Plot plot;
    plot.xLabel = options.area ? "cell" : "channel";
    if (!options.area) {
        // One sample per channel: sensor A's channels, then sensor B's.
        const std::size_t half = a.size() / 2;
        std::printf("white level of every channel (\"I 4/\")\n");
        PrintBlock("sensor A", a, 0, half);
        PrintBlock("sensor B", a, half, a.size());
        plot.title = "white level of every channel (I 4)";
        plot.series.push_back(
            Series("sensor A", a, 0, half, PlotSeries::Style::Bars, 0.2, 0.4, 0.8));
        plot.series.push_back(
            Series("sensor B", a, half, a.size(), PlotSeries::Style::Points, 0.85, 0.3, 0.1));
    } else {
        std::printf("cells of \"%s\"\n", command.c_str());
        PrintBlock("block A", a, 0, a.size());
        plot.title = "cells of " + command;
        plot.series.push_back(
            Series("block A", a, 0, a.size(), PlotSeries::Style::Line, 0.2, 0.4, 0.8));
        // Block B is fetched only when the command was "I 1", the form that is not limited to head
        // A.
        if (!options.headA) {
            const std::vector<int32_t> b = Block(*library, 'B');
            if (!b.empty()) PrintBlock("block B", b, 0, b.size());
            plot.series.push_back(
                Series("block B", b, 0, b.size(), PlotSeries::Style::Line, 0.85, 0.3, 0.1));
        }
    }
    if (!options.plot.empty()) {
        if (std::string why = WritePlot(options.plot, plot); !why.empty()) return Fail(why);
    }
    return kExitOk;
}

int RunVersion(const Session& session, const std::optional<std::string>& write) {
    const std::unique_ptr<KesvarLibrary> library = OnLine(session);
    if (!library) return kExitFailed;
    // The record is written first and then read back below, so what is printed is what the reader
    // returns and not an echo of the argument. The length hint is added only when the text exceeds
    // the limit, as other failures have other causes.
    if (write && library->Api().WriteVersion(write->c_str()) != KESVAR_OK) {
        return Fail("the version record was not written: " + library->DescribeError() +
                    (write->size() > KESVAR_MAX_VERSION_TEXT
                         ? "; the text may hold at most " +
                               std::to_string(KESVAR_MAX_VERSION_TEXT) + " characters"
                         : ""));
    }
    char version[KESVAR_VERSION_SIZE] = {};
    if (library->Api().ReadVersion(version) != KESVAR_OK) {
        return Fail("the version record could not be read: " + library->DescribeError());
    }
    // The last byte is forced to zero so that the text ends inside the array even if the library
    // filled it completely.
    version[KESVAR_VERSION_SIZE - 1] = '\0';
    std::printf("%s\n", EscapeBytes(version).c_str());
    return kExitOk;
}

int RunFirmware(const Session& session, const std::string& file, bool yes) {
    std::error_code error;
    // The overload with an error code does not throw: a missing file, a folder or a path that
    // cannot be examined all end in the same message.
    if (!std::filesystem::is_regular_file(file, error))
        return Fail("no firmware file " + file, kExitBadInput);
    const std::optional<std::string> image = ReadWholeFile(file);
    if (!image) return Fail("cannot read the firmware file " + file, kExitBadInput);
    // The download replaces the reader's program: nothing is sent without the user's word.
    if (image->empty()) {
        return Fail("the firmware file " + file +
                        " is empty: downloading nothing would erase the reader's program",
                    kExitBadInput);
    }
    const std::size_t size = image->size();
    std::printf("firmware %s: %s\n", file.c_str(), DescribeFirmware(*image).c_str());
    // The description must be on the screen before the question is asked, even when standard
    // output is buffered.
    std::fflush(stdout);
    if (!yes) {
        // With standard input not a terminal there is nobody to answer, so a script must state its
        // consent with --yes.
        if (!isatty(STDIN_FILENO)) {
            return Fail("the download replaces the reader's program: give --yes to download " +
                            file + " without being asked",
                        kExitBadInput);
        }
        if (!Confirmed("replace the reader's program with it?")) {
            return Fail("not downloaded: the reader keeps its program");
        }
    }
    // The library takes a path, not bytes. The copy is made from the image already described and
    // confirmed, so a change to the original file while the question is open does not alter what
    // is sent.
    const PrivateCopy confirmed(*image);
    if (confirmed.Path().empty()) return Fail("cannot copy " + file + " to a temporary folder");
    const std::unique_ptr<KesvarLibrary> library = OnLine(session);
    if (!library) return kExitFailed;
    int32_t result;
    {
        // The block ends the spinner before the result is reported: its destructor joins the
        // drawing thread, which has erased its line by then.
        Spinner spinner("sending " + file + " (" + std::to_string(size) + " bytes)");
        result = library->Api().DownLoadToFlash(confirmed.Path().c_str());
    }
    if (result != KESVAR_OK) {
        return Fail("the reader did not confirm the firmware " + file +
                    ": switch it off and on, then run omr firmware again");
    }
    std::printf("firmware %s downloaded: %ju bytes confirmed by the reader\n", file.c_str(),
                static_cast<uintmax_t>(size));
    return kExitOk;
}

int RunErrors() {
    // The messages are the library's own: the emulated reader refuses a command with each
    // code in turn, and the library reports it.
    const std::unique_ptr<KesvarLibrary> library = OnLine(Session{});
    if (!library) return kExitFailed;
    EmulatorControl& emulator = *library->Emulator();
    std::printf("code  message (the library's own text)\n");
    for (int value = 0; value <= 20; ++value) {
        char code[3];
        std::snprintf(code, sizeof code, "%02d", value);
        // The refusal is armed anew for each command, since the code changes with each pass; 7,
        // for instance, becomes "07" and is armed before "H/" is sent.
        emulator.RefuseNext("H", code);
        library->Api().OmrS("H/");
        const std::string got = library->ErrorCode();
        const std::string message = library->ErrorMessage();
        // A code that comes back changed would put a message beside the wrong number, so the
        // listing stops there.
        if (got != code) return Fail(std::string("the library reported ") + got + " for " + code);
        // EnglishMessage returns null beyond its table, and %s must not be given null. The loop's
        // 0 to 20 matches the table's 21 entries; raise the two together.
        std::printf("%s    %s (%s)\n", code, EnglishMessage(code), message.c_str());
    }
    return kExitOk;
}

}  // namespace omr
