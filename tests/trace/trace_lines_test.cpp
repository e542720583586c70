// The lines of the trace as the link and the protocol report to it: how bytes are shown,
// how the reads of an exchange join its write on one line, and the event lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/trace.h"

namespace kesvar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Render is compared byte for byte, so the quotes, the escapes and the single spaces between runs
// are all part of the expected text.
TEST(TraceRender, PrintableRunsAreQuotedTextAndOtherBytesHex) {
    struct Case {
        std::string bytes;
        const char* shown;
    };
    // The third input is split into two literals because a hex escape takes every hex digit that
    // follows, so "\xFC" run together with "0096" would be one oversized escape. The input with a
    // zero byte gives its length, as the string would otherwise end there.
    const Case cases[] = {
        {"R/", "\"R/\""},
        {"\xFC\xFC", "FC FC"},
        {"I 4/\xFC\xFC"
         "0096\x0A\x0B",
         "\"I 4/\" FC FC \"0096\" 0A 0B"},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\0E", 2), "00 \"E\""},
        {"\xB5\xDA", "B5 DA"},  // GBK bytes are not printable ASCII
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trace::Render(c.bytes), c.shown) << c.shown;
}

// Catches the trace in memory under a clock that moves only when a test sets it, so whole lines
// can be compared, time included.
class TraceLines : public ::testing::Test {
protected:
    void SetUp() override {
        // Both lambdas hold this fixture's address, so assigning nowUs changes the time that later
        // trace calls see.
        trace::SetTestSink({.sink = [this](std::string_view line) { lines.emplace_back(line); },
                            .clockUs = [this] { return nowUs; }});
    }
    // Drops the lambdas before the fixture they point to is destroyed.
    void TearDown() override { trace::SetTestSink({}); }

    std::vector<std::string> lines;
    std::uint64_t nowUs = 0;
};

// A line keeps the time its exchange began: replies at 2'600'000 us still join the line stamped
// 2.513482. The count is the bytes written for Sent and the bytes asked for in Received.
TEST_F(TraceLines, AnExchangeIsOneLineWrittenWhenTheNextOneStarts) {
    ASSERT_TRUE(trace::On());
    nowUs = 2'513'482;
    trace::Sent("R/", 2);
    nowUs = 2'600'000;
    trace::Received("R/", 2);
    trace::Received("EN", 2);
    EXPECT_THAT(lines, IsEmpty());  // the exchange may go on
    trace::Waited(100);
    nowUs = 2'700'000;
    trace::Received("E", 2);  // a read on its own, after the wait
    // This write closes the lone read before it, which so gets its own line.
    trace::Sent("-/", 1);
    trace::Received("", 2);
    trace::EndExchange();
    trace::EndExchange();  // nothing under way: nothing more
    EXPECT_THAT(lines, ElementsAre("[   2.513482] sent \"R/\"; received \"R/\", \"EN\"",
                                   "[   2.600000] wait 100 ms",
                                   "[   2.700000] received \"E\" (1 of 2 bytes: timed out)",
                                   "[   2.700000] sent \"-/\" (1 of 2 bytes: not written); "
                                   "received nothing (0 of 2 bytes: timed out)"));
}

TEST_F(TraceLines, EventsEndTheExchangeAndTakeALineEach) {
    nowUs = 12'000'001;
    trace::DriverLoaded("libftd2xx.so", true);
    trace::Sent("Q/", 2);
    trace::Received("#/", 2);
    trace::ErrorRecorded("10", "传输错误");
    // The first flag picks connect or reconnect, the second done or failed.
    trace::Connected(false, true);
    trace::Connected(true, false);
    trace::DriverFailed("FT_OpenEx", 2);
    trace::ErrorRecorded("99", "");
    trace::MessageShown("程序装载失败！");
    trace::BarcodeDecoded(1, "202400000017", true);
    trace::BarcodeDecoded(3, "........", false);
    trace::BarcodeDecoded(7, "", false);
    // The margin adds the scan model note, rounded from 40.06 to 40.1.
    trace::BarcodeDecoded(2, "8854", true, 40.06);
    EXPECT_THAT(lines,
                ElementsAre("[  12.000001] driver libftd2xx.so: loaded",
                            "[  12.000001] sent \"Q/\"; received \"#/\"",
                            "[  12.000001] error 10: 传输错误", "[  12.000001] reconnect: done",
                            "[  12.000001] connect: failed", "[  12.000001] FT_OpenEx: status 2",
                            "[  12.000001] error 99", "[  12.000001] message: 程序装载失败！",
                            "[  12.000001] barcode Code 128: \"202400000017\"",
                            "[  12.000001] barcode Code 39: not decoded, \"........\"",
                            "[  12.000001] barcode type 7: not decoded, nothing",
                            "[  12.000001] barcode Interleaved 2 of 5: \"8854\" (by the scan "
                            "model, margin 40.1 nats)"));
}

}  // namespace
}  // namespace kesvar::testing
