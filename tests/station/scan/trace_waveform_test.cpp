// The barcode samples read back from the library's trace: a table of trace lines, and a trace
// file followed while it grows.
#include "scan/trace_waveform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using kesvar::station::Samples;
using kesvar::station::TraceWaveforms;
using kesvar::station::WaveformOfTraceLine;

Samples Bytes(const std::string& text) { return Samples(text.begin(), text.end()); }

TEST(TraceWaveform, ReadsTheSamplesOfAWholeExchangeOnly) {
    const std::string stamp = "[   2.752341] ";
    const std::string start = stamp + "sent \"PR/\"; received \"PR/\", \"EN\", ";
    const struct {
        std::string line;
        std::optional<Samples> samples;
    } cases[] = {
        {start + "\"0003\", CC C7 0A", Samples{0xCC, 0xC7, 0x0A}},
        // Printable samples come as quoted runs, mixed with hex, with \" and \\ escaped.
        {start + "\"0006\", 00 \"A\\\"\\\\ \" FF", Bytes(std::string("\0A\"\\ \xFF", 6))},
        {start + "\"0004\", \"a, b\"", Bytes("a, b")},
        {start + "\"0002\", ff 7f", Samples{0xFF, 0x7F}},
        // The count and the samples disagree.
        {start + "\"0004\", CC C7 0A", std::nullopt},
        {start + "\"0002\", CC C7 0A", std::nullopt},
        {start + "\"0000\"", std::nullopt},
        // Cut, timed out, or not hex.
        {start + "\"0003\", CC C7", std::nullopt},
        {start + "\"0003\", CC C7 0", std::nullopt},
        {start + "\"0003\", CC C7 0A (3 of 528 bytes: timed out)", std::nullopt},
        {start + "\"0528\", nothing (0 of 528 bytes: timed out)", std::nullopt},
        {start + "\"0003\", CC G7 0A", std::nullopt},
        {start + "\"0003\", CC  C7 0A", std::nullopt},
        {start + "\"0003\", \"ab", std::nullopt},
        {start + "\"0003\", \"a\\b\"", std::nullopt},
        {start + "\"0003\", CC C7 0A, \"EN\"", std::nullopt},
        {start + "\"003\", CC C7 0A", std::nullopt},
        {start + "\"00x3\", CC C7 0A", std::nullopt},
        // Another exchange, no stamp, another request.
        {stamp + "sent \"R/\"; received \"R/\", \"EN\"", std::nullopt},
        {"sent \"PR/\"; received \"PR/\", \"EN\", \"0001\", CC", std::nullopt},
        {stamp + "sent \"PR/\"; received \"#/\"", std::nullopt},
        {stamp + "sent \"PR/\"; received \"PR/\", \"ENX\", \"0001\", CC", std::nullopt},
        {"", std::nullopt},
        {"[", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(WaveformOfTraceLine(c.line), c.samples) << c.line;

    // The most samples a count can announce, each byte at its widest.
    std::string most = start + "\"9999\", ";
    for (int i = 0; i < 9999; ++i) most += i ? " 01" : "01";
    ASSERT_TRUE(WaveformOfTraceLine(most));
    EXPECT_EQ(WaveformOfTraceLine(most)->size(), 9999u);
}

TEST(TraceWaveform, FollowsAGrowingFileFromItsEnd) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("trace-" + std::to_string(::getpid()))).string();
    const auto append = [&](const std::string& text) {
        std::FILE* file = std::fopen(path.c_str(), "ab");
        std::fputs(text.c_str(), file);
        std::fclose(file);
    };
    const std::string exchange = "[   1.000000] sent \"PR/\"; received \"PR/\", \"EN\", \"0002\", ";
    append(exchange + "01 02\n");  // before: not this process's
    TraceWaveforms trace(path);
    EXPECT_FALSE(trace.Latest());
    append("[   1.1] sent \"R/\"; received \"R/\", \"EN\"\n" + exchange + "03 04\n" + exchange);
    EXPECT_EQ(trace.Latest(), (Samples{3, 4}));
    append("05 06\n[   1.2] barcode Code 128: not decoded, \".....\"\n");  // the line ends now
    EXPECT_EQ(trace.Latest(), (Samples{5, 6}));
    EXPECT_FALSE(trace.Latest());
    // A later exchange that is not whole hides the earlier one: it is not this sheet's.
    append(exchange + "07 08\n" + exchange + "07 (1 of 2 bytes: timed out)\n");
    EXPECT_FALSE(trace.Latest());
    // A line far too long is skipped as a whole, and the next one read.
    append(std::string(100000, 'x') + "\n" + exchange + "09 0A\n");
    EXPECT_EQ(trace.Latest(), (Samples{9, 10}));
    std::filesystem::remove(path);
}

}  // namespace
