// Virtual time on the wire: every byte costs 11 bit times at 115200 baud (8 data bits, even
// parity, 1 stop bit) each way; the reader's working time delays its answer; a read that is
// not satisfied costs the read time-out.
#include <memory>
#include <string>

#include "wire_fixture.h"

namespace kesvar::testing {
namespace {

using WireTime = WireTest;

// 11 bits at 115200 baud, in nanoseconds.
constexpr double kByteNs = 11.0 * 1e9 / 115200.0;

std::uint64_t BytesNs(std::size_t bytes) {
    return static_cast<std::uint64_t>(static_cast<double>(bytes) * kByteNs);
}

TEST_F(WireTime, EveryByteCostsElevenBitTimesEachWay) {
    const std::uint64_t start = emu.NowNs();
    Write("Q/");
    EXPECT_EQ(emu.NowNs() - start, BytesNs(2));
    EXPECT_EQ(Read(4), "Q/EN");
    EXPECT_NEAR(static_cast<double>(emu.NowNs() - start), 6 * kByteNs, 1.0);
    EXPECT_EQ(emu.NowUs(), (emu.NowNs()) / 1000);
}

TEST_F(WireTime, TheSpeedFollowsThePortSettings) {
    Driver().setBaudRate(handle, 9600);
    Driver().setDataCharacteristics(handle, 8, 2, 0);  // two stop bits, no parity: 11 bits again
    const std::uint64_t start = emu.NowNs();
    Write("Q/");
    EXPECT_EQ(emu.NowNs() - start, 2ull * 11 * 1'000'000'000 / 9600);
    Driver().setDataCharacteristics(handle, 7, 0, 0);  // 7 data bits, 1 stop bit: 9 bits
    const std::uint64_t next = emu.NowNs();
    Write("Q/");
    EXPECT_EQ(emu.NowNs() - next, 2ull * 9 * 1'000'000'000 / 9600);
}

TEST_F(WireTime, TheReadersProcessingTimeDelaysItsAnswer) {
    Reader().Settings().processingUs = 2000;
    Reader().Settings().cardFeedUs = 300'000;
    Reader().AddCard(CardWithRecord("1"));

    std::uint64_t start = emu.NowNs();
    Write("Q/");
    EXPECT_EQ(Read(4), "Q/EN");
    EXPECT_NEAR(static_cast<double>(emu.NowNs() - start), 6 * kByteNs + 2'000'000, 1.0);

    start = emu.NowNs();
    Write("R/");
    EXPECT_EQ(Read(6), "R/ENEN");  // a card movement takes its own time as well
    EXPECT_NEAR(static_cast<double>(emu.NowNs() - start), 8 * kByteNs + 302'000'000, 1.0);

    // Host time that passes anyway (a wait) overlaps the reader's work.
    Write("Q/");
    emu.AdvanceMs(100);
    start = emu.NowNs();
    EXPECT_EQ(Read(4), "Q/EN");
    EXPECT_NEAR(static_cast<double>(emu.NowNs() - start), 4 * kByteNs, 1.0);
}

TEST_F(WireTime, AnAnswerLaterThanTheReadTimeOutIsNotSeenByThatRead) {
    Reader().Settings().processingUs = 5'000'000;
    Write("Q/");
    const std::uint64_t start = emu.NowNs();
    EXPECT_EQ(Read(4), "");
    EXPECT_EQ(emu.NowNs() - start, 3'000'000'000u);
    EXPECT_EQ(Read(4), "Q/EN");  // it arrives during the next one
}

TEST_F(WireTime, AReadThatIsNotSatisfiedCostsTheReadTimeOut) {
    Write("Q/");
    const std::uint64_t start = emu.NowNs();
    EXPECT_EQ(Read(6), "Q/EN");
    EXPECT_EQ(emu.NowNs() - start, 3'000'000'000u);
}

TEST_F(WireTime, TheEndOfAFirmwareImageIsAPauseOfTheLine) {
    Exchange("A a.hex/");
    const std::uint64_t start = emu.NowNs();
    EXPECT_EQ(Read(3), std::string("EN\0", 3));
    EXPECT_NEAR(static_cast<double>(emu.NowNs() - start), 20'000'000 + 3 * kByteNs, 1.0);
}

TEST_F(WireTime, WireTimeCanBeSwitchedOff) {
    emu.SetWireTime(false);
    const std::uint64_t start = emu.NowNs();
    EXPECT_EQ(Exchange("Q/"), "Q/EN");
    EXPECT_EQ(emu.NowNs(), start);
}

}  // namespace
}  // namespace kesvar::testing
