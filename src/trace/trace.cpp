/*
 * Writes a readable log of the traffic with the reader and of the events around it, to a test sink
 * or to the destination named in the environment. One Tracer holds all the state. A write opens a
 * line that the following reads extend, and that line is held back until the next write, an event
 * or EndExchange finishes it. None of the recording functions asks On() itself, so a caller should
 * do so first to save building text that Write would drop.
 */
#include "trace/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace kesvar::trace {

namespace {

constexpr const char* kVariable = "KESVAR_TRACE";

struct Tracer {
    bool fromEnvironment = false;  // KESVAR_TRACE named a destination that could be opened
    std::FILE* file = nullptr;     // stderr or the file named
    TestSink test;
    // A steady clock keeps the stamps from jumping when the system time is changed; the calendar
    // date appears only in the opening line.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string exchange;   // the line of the exchange under way; empty when there is none
    bool received = false;  // whether that line has reads already

    bool On() const { return test.sink || fromEnvironment; }

    void Open(const char* setting) {
        if (!setting || !*setting) return;
        const std::string_view name = setting;
        // Appended to, in binary so that a line ends in a line feed on every system.
        file = name == "stderr" ? stderr : std::fopen(setting, "ab");
        // On failure fromEnvironment stays false, so On() reports no trace unless a test sink is
        // set.
        if (!file) {
            std::fprintf(stderr, "kesvar: %s: cannot write %s; no trace\n", kVariable, setting);
            return;
        }
        fromEnvironment = true;
        char date[32] = "";
        const std::time_t now = std::time(nullptr);
        if (const std::tm* utc = std::gmtime(&now)) {
            std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", utc);
        }
        Write(std::string("kesvar trace started ") + date + " (" + kVariable + "=" + setting + ")");
    }

    std::uint64_t NowUs() const {
        // A test clock replaces the real one, which makes the stamps predictable.
        if (test.clockUs) return test.clockUs();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
    }

    // "[   2.513482] ": seconds since the trace started.
    std::string Stamp() const {
        const std::uint64_t us = NowUs();
        char stamp[32];
        // The microseconds are padded with zeros to six places: 5000042 gives "5.000042", where an
        // unpadded 42 would read as a different fraction.
        std::snprintf(stamp, sizeof stamp, "[%4llu.%06llu] ",
                      static_cast<unsigned long long>(us / 1'000'000),
                      static_cast<unsigned long long>(us % 1'000'000));
        return stamp;
    }

    // A test sink takes precedence over the file and receives the line without a line feed.
    void Write(const std::string& line) {
        if (test.sink) return test.sink(line);
        if (!file) return;
        std::fputs(line.c_str(), file);
        std::fputc('\n', file);
        // Flushed line by line, so that what was written so far survives if the program crashes.
        std::fflush(file);
    }

    void EndExchange() {
        if (exchange.empty()) return;
        Write(exchange);
        exchange.clear();
        received = false;
    }

    // The open exchange is written first; otherwise the event would appear ahead of traffic that
    // came before it.
    void Event(const std::string& text) {
        EndExchange();
        Write(Stamp() + text);
    }
};

Tracer& TheTracer() {
    // Never destroyed: the library's reader state may still use the link while the program
    // ends, after the static objects made later than it are gone.
    static Tracer* const tracer = [] {
        // The environment is read once, at the first use of the tracer; a later change of the
        // variable has no effect.
        auto* made = new Tracer;
        made->Open(std::getenv(kVariable));
        return made;
    }();
    return *tracer;
}

bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// " (1 of 2 bytes: timed out)" after a transfer that moved fewer bytes than asked.
std::string Shortfall(std::size_t moved, std::size_t asked, const char* what) {
    if (moved >= asked) return {};
    return " (" + std::to_string(moved) + " of " + std::to_string(asked) + " bytes: " + what + ")";
}

const char* BarcodeTypeName(int type) {
    switch (type) {
        case 1:
            return "Code 128";
        case 2:
            return "Interleaved 2 of 5";
        case 3:
            return "Code 39";
        default:
            return nullptr;
    }
}

}  // namespace

bool On() { return TheTracer().On(); }

// Runs of printable characters are quoted and other bytes become two hex digits, separated by
// spaces: the bytes 45 4E FC 0D give "EN" FC 0D. Quotes and backslashes inside a run are escaped,
// so the end of the run stays unambiguous.
std::string Render(std::string_view bytes) {
    std::string out;
    bool inText = false;
    for (const char c : bytes) {
        // Where char is signed, 0xFC would otherwise be widened to a negative int and no longer
        // print as two hex digits.
        const auto byte = static_cast<unsigned char>(c);
        if (Printable(byte)) {
            // The quote needs a space before it only when something already stands in the output.
            if (!inText) out += out.empty() ? "\"" : " \"";
            inText = true;
            if (c == '"' || c == '\\') out += '\\';
            out += c;
            continue;
        }
        if (inText) out += '"';
        inText = false;
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        if (!out.empty()) out += ' ';
        out += hex;
    }
    if (inText) out += '"';
    return out;
}

void DriverLoaded(std::string_view name, bool loaded) {
    TheTracer().Event("driver " + std::string(name) + (loaded ? ": loaded" : ": not found"));
}

void Sent(std::string_view bytes, std::size_t written) {
    Tracer& tracer = TheTracer();
    tracer.EndExchange();
    // The stamp is taken here, so the line carries the time of the write although it is written
    // out later.
    tracer.exchange =
        tracer.Stamp() + "sent " + Render(bytes) + Shortfall(written, bytes.size(), "not written");
}

void Received(std::string_view bytes, std::size_t asked) {
    Tracer& tracer = TheTracer();
    // A read with no write before it starts a line of its own. Otherwise the first read follows a
    // semicolon and later ones a comma, as in: sent "v/"; received "v/", "EN".
    if (tracer.exchange.empty()) {
        tracer.exchange = tracer.Stamp() + "received ";
    } else {
        tracer.exchange += tracer.received ? ", " : "; received ";
    }
    tracer.received = true;
    // Render gives an empty text for no bytes, so a read that brought nothing is named in words,
    // followed by its shortfall.
    tracer.exchange += bytes.empty() ? "nothing" : Render(bytes);
    tracer.exchange += Shortfall(bytes.size(), asked, "timed out");
}

// Building or writing the line may throw, and an exception leaving a noexcept function would end
// the program.
void EndExchange() noexcept {
    try {
        TheTracer().EndExchange();
    } catch (...) {
        // Out of memory: the line is lost, the call goes on.
    }
}

void Waited(std::uint32_t milliseconds) {
    TheTracer().Event("wait " + std::to_string(milliseconds) + " ms");
}

void Connected(bool first, bool succeeded) {
    TheTracer().Event(std::string(first ? "connect: " : "reconnect: ") +
                      (succeeded ? "done" : "failed"));
}

void DeviceChosen(std::string_view variable, std::string_view setting, std::string_view outcome) {
    // An empty setting is shown as a pair of quotes, since Render would leave nothing after the
    // equals sign.
    const std::string value = setting.empty() ? std::string("\"\"") : Render(setting);
    TheTracer().Event("device " + std::string(variable) + "=" + value + ": " +
                      std::string(outcome));
}

void DriverFailed(std::string_view function, std::uint32_t status) {
    TheTracer().Event(std::string(function) + ": status " + std::to_string(status));
}

void ErrorRecorded(std::string_view code, std::string_view utf8Message) {
    std::string text = "error " + std::string(code);
    if (!utf8Message.empty()) text += ": " + std::string(utf8Message);
    TheTracer().Event(text);
}

void MessageShown(std::string_view utf8Text) {
    TheTracer().Event("message: " + std::string(utf8Text));
}

void BarcodeDecoded(int type, std::string_view text, bool decoded,
                    std::optional<double> modelMargin) {
    const char* name = BarcodeTypeName(type);
    std::string line = "barcode ";
    // A type without a name is shown by its number, for example "type 7".
    line += name ? name : "type " + std::to_string(type);
    line += decoded ? ": " : ": not decoded, ";
    line += text.empty() ? "nothing" : Render(text);
    // The margin is added only when the caller supplies one.
    if (modelMargin) {
        char margin[64];
        std::snprintf(margin, sizeof margin, " (by the scan model, margin %.1f nats)", *modelMargin);
        line += margin;
    }
    TheTracer().Event(line);
}

// An unfinished line is dropped, not written, so traffic from before the change cannot reach the
// new sink. Passing an empty sink returns the output to the environment's destination, if there is
// one.
void SetTestSink(TestSink testSink) {
    Tracer& tracer = TheTracer();
    tracer.exchange.clear();
    tracer.received = false;
    tracer.test = std::move(testSink);
}

}  // namespace kesvar::trace
