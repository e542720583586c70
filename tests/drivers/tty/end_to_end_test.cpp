// The library as an application uses it on Linux without the vendor's driver: libkesvar.so
// loads the tty driver (the loader's search path names its folder), which drives a
// pseudo-terminal with the emulated reader's own process behind it: real termios, real
// time-outs.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kesvar.h"
#include "reader_process.h"
#include "tty_fixtures.h"

namespace kesvar::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::IsSupersetOf;
using Clock = std::chrono::steady_clock;

std::string ErrorCode() {
    char code[KESVAR_ERROR_CODE_SIZE] = "";
    OmrGetError(code);
    return code;
}

// Where the libftd2xx.so that the library loaded lies.
fs::path LoadedDriverFolder() {
    void* driver = dlopen("libftd2xx.so", RTLD_NOW | RTLD_NOLOAD);
    if (!driver) return {};
    link_map* map = nullptr;
    dlinfo(driver, RTLD_DI_LINKMAP, &map);
    const fs::path folder = map ? fs::canonical(map->l_name).parent_path() : fs::path();
    dlclose(driver);
    return folder;
}

class TtyEndToEndTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ReaderProcess> reader;
    std::unique_ptr<ScopedEnv> device;

    void SetUp() override {
        ASSERT_EQ(LoadedDriverFolder(), fs::canonical(KESVAR_TTY_DRIVER_DIR))
            << "the library must load the tty driver";
        // The library goes on line once per load (OmrInit does nothing more after that), and
        // every test has a reader of its own: one test per process, as ctest runs them.
        static bool libraryUsed = false;
        if (std::exchange(libraryUsed, true)) {
            GTEST_SKIP() << "needs a process of its own: run it alone (--gtest_filter)";
        }
    }

    // Starts the reader with a deck of one card and the given settings, and names its tty
    // for the driver.
    void StartReader(std::vector<std::string> settings = {}) {
        const std::string deck = dir.Write("deck.txt",
                                           "card: 1ABCDABCDABCDABCDABCD\n"
                                           "barcode: code128 202400000017\n");
        settings.insert(settings.begin(), "KESVAR_EMU_DECK=" + deck);
        reader = std::make_unique<ReaderProcess>(settings, (dir.Path() / "report.txt").string());
        device.reset();  // the setting of an earlier reader goes first
        device = std::make_unique<ScopedEnv>("KESVAR_TTY_DEVICE", reader->Path());
    }
    void BringOnline() { ASSERT_EQ(OmrInit(0), KESVAR_OK); }
};

TEST_F(TtyEndToEndTest, TheHandshakeReachesTheReaderByItsName) {
    const std::string trace = (dir.Path() / "trace.txt").string();
    StartReader({"KESVAR_EMU_TRACE=" + trace});
    EXPECT_EQ(OmrInit(0), KESVAR_OK);  // KESVAR_TTY_DEVICE names the reader's tty
    EXPECT_THAT(reader->Stop(), Contains("command ONLINE/").Times(1));
    // The trace has the bytes each way.
    EXPECT_THAT(ReadLines(trace), ElementsAre(EndsWith(" ms  host   \"ONLINE/\""),
                                              EndsWith(" ms  reader \"ONLINE/EN\"")));
}

TEST_F(TtyEndToEndTest, TheHandshakeFindsTheReaderByTheUsbLookup) {
    StartReader();
    // A fake sysfs tree: the reader's tty is a converter "FT232R USB UART", behind another
    // FTDI converter that comes first.
    const fs::path sysfs = dir.Path() / "sys", dev = dir.Path() / "dev";
    fs::create_directories(dev);
    AddUsbTty(sysfs, "ttyUSB0", {"0403", "FT231X USB UART", "OTHER"});
    AddUsbTty(sysfs, "ttyUSB1", {"0403", "FT232R USB UART", "READER"});
    fs::create_symlink("/nonexistent", dev / "ttyUSB0");
    fs::create_symlink(reader->Path(), dev / "ttyUSB1");
    ScopedEnv unnamed("KESVAR_TTY_DEVICE", std::nullopt);
    ScopedEnv root("KESVAR_TTY_SYSFS", sysfs.string());
    ScopedEnv nodes("KESVAR_TTY_DEV", dev.string());
    EXPECT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_THAT(reader->Stop(), Contains("command ONLINE/").Times(1));
}

TEST_F(TtyEndToEndTest, ACardIsReadWithItsBarcodeFormat) {
    StartReader();
    BringOnline();
    const std::string format = dir.Write("card.txt",
                                         "; the answer sheet\n"
                                         "L 040/\n"
                                         "F 001 020 01 04 ABCD/\n"
                                         "f 1 030 005 02 12/ ; Code 128, 12 digits\n");
    ASSERT_EQ(DownLoadFormatFile(format.c_str()), KESVAR_OK);
    char result[KESVAR_RECORD_SIZE + 64] = "";  // room for a merged barcode
    const int received = ReadOneCard(1, 512, result);
    // The record as the reader sent it, with the barcode's 12 digits in front of it.
    const std::string record = "1ABCDABCDABCDABCDABCD";
    EXPECT_EQ(std::string(result), "202400000017" + record);
    EXPECT_EQ(received, static_cast<int>(std::string(result).size()));
    const std::vector<std::string> report = reader->Stop();
    EXPECT_THAT(report, IsSupersetOf(
                            {"command R/", "command r A 0001 0512/", "command -/", "cards-fed 1"}));
}

TEST_F(TtyEndToEndTest, TheReaderHoldsTheFormatDownloaded) {
    StartReader();
    BringOnline();
    const std::string format = dir.Write("card.txt",
                                         "; demo sheet\r\n"
                                         "L 040/ T 1/\r\n"
                                         "f 2 050 010 05 10/ ; descending positions\n"
                                         "X 1 ; a command goes on after a comment\n"
                                         " 2/");
    EXPECT_EQ(DownLoadFormatFile(format.c_str()), KESVAR_OK);
    EXPECT_EQ(OmrGetSync(), 40);
    std::vector<std::string> formatLines;
    for (const auto& line : reader->Stop()) {
        if (line.starts_with("format ")) formatLines.push_back(line);
    }
    EXPECT_THAT(formatLines, ElementsAre("format L 040/", "format T 1/",
                                         "format f 2 010 050 05 10/", "format X 1 2/"));
}

TEST_F(TtyEndToEndTest, TheReaderHoldsTheFirmwareByteForByte) {
    // The reader takes longer over "A a.hex/" than the pause that ends an image: the pause
    // counts from its answer.
    StartReader({"KESVAR_EMU_PROCESSING_US=300000"});
    BringOnline();
    // Bytes that a tty in cooked mode would change or act on: line ends, XON and XOFF.
    const std::string image(
        "\x02:10/\x00\xFF\x11\x13"
        "0100\r\n",
        15);
    EXPECT_EQ(DownLoadToFlash(dir.Write("main.hex", image).c_str()), KESVAR_OK);
    EXPECT_EQ(OmrS("Q/"), KESVAR_OK);  // back in step after the download
    EXPECT_THAT(reader->Stop(), Contains("firmware \\x02:10/\\x00\\xFF\\x11\\x130100\\x0D\\x0A"));
}

TEST_F(TtyEndToEndTest, ASilentReaderTimesOutAfterTheDevicesThreeSeconds) {
    StartReader({"KESVAR_EMU_FAULTS=silence command=Q"});
    BringOnline();
    const auto start = Clock::now();
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);
    const double ms = MsSince(start);
    EXPECT_EQ(ErrorCode(), "10");  // no echo
    EXPECT_GE(ms, 2990.0);
    EXPECT_LT(ms, 6000.0);
    EXPECT_EQ(OmrS("H/"), KESVAR_OK);  // reconnected and in step
}

TEST_F(TtyEndToEndTest, AReaderKilledDuringACardReadEndsTheCallWithAnError) {
    StartReader({"KESVAR_EMU_CARD_FEED_MS=2000"});  // the card is still moving when it dies
    BringOnline();
    char result[KESVAR_RECORD_SIZE + 64] = "";  // room for a merged barcode
    auto read = std::async(std::launch::async, [&result] { return ReadOneCard(1, 512, result); });
    std::this_thread::sleep_for(300ms);
    reader->Kill();
    const auto killed = Clock::now();
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready) << "the card read hangs";
    const double ms = MsSince(killed);
    EXPECT_EQ(read.get(), KESVAR_FAILED);
    EXPECT_STREQ(result, "10");  // the echo never came
    EXPECT_LT(ms, 1500.0);       // the tty's hang-up ends the read, not the time-out

    // With the tty gone every call fails at once.
    ScopedEnv gone("KESVAR_TTY_DEVICE", (dir.Path() / "no-such-tty").string());
    const auto start = Clock::now();
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);
    EXPECT_LT(MsSince(start), 1000.0);
}

TEST_F(TtyEndToEndTest, TheLinkComesBackWhenAReaderIsThereAgain) {
    StartReader();
    BringOnline();
    reader->Kill();
    StartReader();  // another reader, on another tty, as after unplugging and plugging in
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);  // the old tty is gone; the link reconnects
    EXPECT_EQ(ErrorCode(), "10");
    EXPECT_EQ(OmrS("Q/"), KESVAR_OK);
    EXPECT_THAT(reader->Stop(), Contains("command Q/").Times(1));
}

TEST_F(TtyEndToEndTest, TheReaderEndsWhenTheProgramThatStartedItGoesAway) {
    StartReader();
    BringOnline();
    EXPECT_TRUE(reader->EndsWhenStdinCloses(2000));
    const std::vector<std::string> report = ReadLines((dir.Path() / "report.txt").string());
    EXPECT_THAT(report, Contains("command ONLINE/"));  // written on the way out
}

}  // namespace
}  // namespace kesvar::testing
