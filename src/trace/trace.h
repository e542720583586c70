// The trace of the link: with KESVAR_TRACE set when the library is loaded ("stderr", or the
// path of a file to append to), one line per exchange with the reader (the bytes sent and
// received), and one line for each wait, connection, chosen device, D2XX failure, error code
// recorded, message shown and barcode decoded. Off by default.
//
// Callers test On() before they build anything to trace, so that the trace costs one test
// when it is off. The trace lies below every other part of the library: it uses nothing but
// the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kesvar::trace {

// Whether the trace is on: KESVAR_TRACE is read once, the first time this is asked (when the
// library is loaded, by the link).
bool On();

// The driver library, found (and loaded) or not, when the library is loaded.
void DriverLoaded(std::string_view name, bool loaded);

// An exchange: a write starts its line, the reads that follow it are added to it, and the
// line is written when the next write, another event or EndExchange comes. A write of
// bytes of which fewer were written says so.
void Sent(std::string_view bytes, std::size_t written);
// A read of asked bytes, of which bytes arrived (fewer when the read timed out).
void Received(std::string_view bytes, std::size_t asked);
// Writes the exchange that is under way, if any: at the end of each call of an export. Never
// throws: a line that cannot be made is lost.
void EndExchange() noexcept;

// Events, each a line of its own.
void Waited(std::uint32_t milliseconds);
// The first connection (OmrInit) or a reconnection after a failed exchange, and its outcome.
void Connected(bool first, bool succeeded);
// The converter that a device setting (the variable and its value) names: what became of
// it ("opened", or why it was not and what is attached).
void DeviceChosen(std::string_view variable, std::string_view setting, std::string_view outcome);
// A D2XX function that gave a status other than 0.
void DriverFailed(std::string_view function, std::uint32_t status);
// An error code recorded, with its message as UTF-8 (empty for a code without one).
void ErrorRecorded(std::string_view code, std::string_view utf8Message);
// A message shown to the user, as UTF-8.
void MessageShown(std::string_view utf8Text);
// The outcome of one barcode recognition: the barcode type of the card format (1 Code 128,
// 2 Interleaved 2 of 5, 3 Code 39), the text it gave for the record, and whether it was
// decoded (false when the text is the dots of a failure; an empty text when the reader sent
// no samples).
void BarcodeDecoded(int type, std::string_view text, bool decoded,
                    std::optional<double> modelMargin = std::nullopt);

// How bytes appear in the trace: runs of printable ASCII as quoted text (a quote or a
// backslash inside escaped with a backslash), every other byte as two hexadecimal digits,
// the parts separated by blanks: "I 4/" FC FC "0096".
std::string Render(std::string_view bytes);

// Seams for tests: the lines go to sink instead (without their line end), and the time of a
// line comes from clock, in microseconds. Installing a sink turns the trace on; an empty
// sink turns it back to what KESVAR_TRACE says.
struct TestSink {
    std::function<void(std::string_view)> sink;
    std::function<std::uint64_t()> clockUs;
};
void SetTestSink(TestSink testSink);

}  // namespace kesvar::trace
