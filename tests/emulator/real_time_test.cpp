// Real time (KESVAR_EMU_REAL_TIME): the time a driver call costs on the virtual clock passes
// for real as well, so that an application sees its reads wait. Real time is the point of
// these tests, so they measure it.
#include <chrono>
#include <string>

#include "wire_fixture.h"

namespace kesvar::testing {
namespace {

using RealTime = WireTest;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST_F(RealTime, AReadThatTimesOutWaitsItsTimeOutForReal) {
    emu.SetRealTime(true);
    Driver().setTimeouts(handle, 80, 80);
    const std::uint64_t virtualStart = emu.NowUs();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Read(2), "");  // nobody answers
    EXPECT_GE(Since(start).count(), 80);
    EXPECT_EQ(emu.NowUs() - virtualStart, 80'000u);
}

TEST_F(RealTime, WireTimeAndTheReadersWorkPassForReal) {
    emu.SetRealTime(true);
    Driver().setBaudRate(handle, 9600);  // 11 bits a byte: 1.146 ms
    Reader().Settings().processingUs = 50'000;
    const Clock::time_point start = Clock::now();
    Write("Q/");
    EXPECT_EQ(Read(4), "Q/EN");  // 6 bytes on the wire and the reader's 50 ms
    EXPECT_GE(Since(start).count(), 56);
}

TEST_F(RealTime, IsOffUnlessAskedFor) {
    // A read time-out of 3000 ms costs 3 s of virtual time and no real wait.
    const std::uint64_t virtualStart = emu.NowUs();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Read(2), "");
    EXPECT_LT(Since(start).count(), 1000);
    EXPECT_EQ(emu.NowUs() - virtualStart, 3'000'000u);
}

}  // namespace
}  // namespace kesvar::testing
