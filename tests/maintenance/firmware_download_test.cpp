// Firmware download through DownLoadToFlash and the "W" command of OmrS: the stop-and-wait
// byte echo, the 0x00 byte rule, the failure paths and the message of the "W" path.
#include <functional>
#include <string>
#include <vector>

#include "maintenance_test.h"

namespace kesvar::testing {
namespace {

const char* const kLoadFailed = "程序装载失败！";

// The host's writes for the opening command and the units of the given bytes.
std::vector<std::string> Sent(std::string_view bytes) {
    std::vector<std::string> out = {"A a.hex/"};
    for (const char b : bytes) out.push_back(std::string{b, '/'});
    return out;
}

class FirmwareDownloadTest : public MaintenanceTest {};

TEST_F(FirmwareDownloadTest, TheFileIsSentByteForByte) {
    // Every byte value, 0x00 and "/" among them, and a second 0x00 at the end.
    const std::string firmware = Samples(256, 1) + std::string(1, '\0');
    const std::string path = WriteFile("fw/main.hex", firmware);
    const auto flash = UseFlashReader(firmware.size());
    reader.error.SetCode("16");  // the download neither resets nor records a code

    EXPECT_EQ(DownLoadToFlash(path.c_str()), KESVAR_OK);  // an absolute path with "/"
    EXPECT_EQ(flash->image, firmware);
    EXPECT_THAT(Writes(), ElementsAreArray(Sent(firmware)));
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_TRUE(reader.error.HasError());
    EXPECT_EQ(ErrorCode(), "16");
    EXPECT_FALSE(Reconnected());
}

TEST_F(FirmwareDownloadTest, TheWCommandOfOmrSTakesTheNameUpToItsSlash) {
    const std::string firmware = std::string("\x02\x00\x7F/", 4);
    WriteFile("FW New.HEX", firmware);
    EnterDirectory();
    const auto flash = UseFlashReader(firmware.size());
    EXPECT_EQ(OmrS("W FW New.HEX/junk"), KESVAR_OK);  // capitals and blanks belong to the name
    EXPECT_EQ(flash->image, firmware);
    EXPECT_THAT(messages, IsEmpty());
}

TEST_F(FirmwareDownloadTest, AnEmptyFileIsRefusedBeforeAnythingIsSent) {
    // Downloading nothing would erase the reader's program: refused as an unreadable file.
    WriteFile("empty.hex", "");
    EnterDirectory();
    UseFlashReader(0);
    reader.error.SetCode("16");
    EXPECT_EQ(DownLoadToFlash("empty.hex"), KESVAR_FAILED);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_EQ(OmrS("W empty.hex/"), KESVAR_FAILED);
    EXPECT_THAT(AsUtf8(messages), ElementsAre(kLoadFailed));
    EXPECT_THAT(Writes(), IsEmpty());
    EXPECT_EQ(ErrorCode(), "16");  // no code recorded, as for a file that cannot be read
}

TEST_F(FirmwareDownloadTest, AZeroByteIsAcknowledgedByAZeroWhateverFollowsIt) {
    const std::string firmware = std::string("\x00\x41", 2);
    const std::string path = WriteFile("zero.hex", firmware);
    struct Case {
        const char* name;
        std::string echo;  // the echo of the 0x00 unit
        int result;
    };
    const Case cases[] = {
        {"0x00 and anything", std::string("\x00X", 2), KESVAR_OK},
        {"0x00 and 0x00", std::string(2, '\0'), KESVAR_OK},
        {"another first byte", "\x01/", KESVAR_FAILED},
        {"one byte only", std::string(1, '\0'), KESVAR_FAILED},
        {"nothing", "", KESVAR_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu.ClearCalls();
        const auto flash = UseFlashReader(firmware.size());
        flash->echoes[0] = c.echo;
        EXPECT_EQ(DownLoadToFlash(path.c_str()), c.result);
        // A failed echo stops the download before the next byte.
        EXPECT_THAT(Writes(), ElementsAreArray(
                                  Sent(c.result == KESVAR_OK ? firmware : firmware.substr(0, 1))));
    }
}

TEST_F(FirmwareDownloadTest, FailuresGiveZeroAndTheMessageOnlyOnTheWPath) {
    const std::string firmware = "abcd";
    WriteFile("fw.hex", firmware);
    struct Case {
        const char* name;
        std::function<void(FlashReader&)> prepare;
        const char* file;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"not ready", [](FlashReader& r) { r.readyReply = "EN"; }, "fw.hex", Sent("")},
        {"no file", [](FlashReader&) {}, "missing.hex", {}},  // read first: nothing is sent
        {"echo differs", [](FlashReader& r) { r.echoes[2] = "x/"; }, "fw.hex", Sent("abc")},
        {"echo without slash", [](FlashReader& r) { r.echoes[0] = "a?"; }, "fw.hex", Sent("a")},
        {"final reply refused", [](FlashReader& r) { r.doneReply = "05\r"; }, "fw.hex",
         Sent("abcd")},
        {"final reply missing", [](FlashReader& r) { r.doneReply = ""; }, "fw.hex", Sent("abcd")},
    };
    EnterDirectory();
    for (const bool viaOmrS : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (viaOmrS ? " (OmrS)" : " (DownLoadToFlash)"));
            emu.ClearCalls();
            messages.clear();
            c.prepare(*UseFlashReader(firmware.size()));
            if (viaOmrS) {
                EXPECT_EQ(OmrS(("W " + std::string(c.file) + "/").c_str()), KESVAR_FAILED);
                EXPECT_THAT(AsUtf8(messages), ElementsAre(kLoadFailed));
            } else {
                EXPECT_EQ(DownLoadToFlash(c.file), KESVAR_FAILED);
                EXPECT_THAT(messages, IsEmpty());
            }
            EXPECT_THAT(Writes(), ElementsAreArray(c.sent));
            EXPECT_FALSE(reader.error.HasError());
            EXPECT_EQ(ErrorCode(), "00");
            EXPECT_FALSE(Reconnected());
        }
    }
}

TEST_F(FirmwareDownloadTest, FileNamesWithSlashesReachDownLoadToFlashWhole) {
    const std::string firmware = "xyz";
    WriteFile("sub dir/fw.hex", firmware);
    EnterDirectory();
    auto flash = UseFlashReader(firmware.size());
    EXPECT_EQ(DownLoadToFlash("sub dir/fw.hex"), KESVAR_OK);
    EXPECT_EQ(flash->image, firmware);

    // OmrS cuts at the first "/": the name "sub dir" is no file.
    flash = UseFlashReader(firmware.size());
    EXPECT_EQ(OmrS("W sub dir/fw.hex/"), KESVAR_FAILED);
    EXPECT_EQ(flash->image, "");
    EXPECT_THAT(AsUtf8(messages), ElementsAre(kLoadFailed));
}

TEST_F(FirmwareDownloadTest, OnlyTheWPathShowsTheFirmwareMessage) {
    WriteFile("card.txt", "A 1/");
    EnterDirectory();
    UseFormatReader()->replies["S a.txt/"] = "01";
    EXPECT_EQ(OmrS("S card.txt/"), KESVAR_FAILED);
    EXPECT_EQ(DownLoadFormatFile("card.txt"), KESVAR_FAILED);
    EXPECT_THAT(messages, IsEmpty());
}

}  // namespace
}  // namespace kesvar::testing
