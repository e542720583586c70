// The error state: the 21 messages, collecting codes, and codes without a message.
#include <cstring>
#include <string>

#include "kesvar.h"
#include "platform/platform.h"
#include "protocol/omr_error.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

// A row ties a code to its text and to the length of that text in the library's encoding, so that
// the loop below can check wording and byte count separately.
struct MessageCase {
    int code;
    const char* text;  // UTF-8
    // GBK stores a Chinese character in two bytes and an ASCII one in a single byte. Code 2 has
    // one letter and seven characters: 1 + 7 x 2 = 15.
    std::size_t gbkBytes;
};

const MessageCase kMessages[] = {
    {0, "无错误", 6},
    {1, "无格式错", 8},
    {2, "A传感器数据溢出", 15},
    {3, "双张错", 6},
    {4, "A传感器格式标志错", 17},
    {5, "A传感器监测点线错", 17},
    {6, "命令参数错", 10},
    {7, "A传感器卡纸(同步信号)错", 23},
    {8, "通讯错(未联机)", 14},
    {9, "A传感器同步框计数值超界", 23},
    {10, "传输错误", 8},
    {11, "A、B传感器匹配阅读错", 20},
    {12, "B传感器溢出", 11},
    {13, "B传感器格式标志错", 17},
    {14, "数据读取遗漏", 12},
    {15, "B传感器监测点线错", 17},
    {16, "无纸", 4},
    {17, "B传感器卡纸(同步信号)错", 23},
    {18, "反馈信号错误", 12},
    {19, "B传感器同步框计数值超值", 23},
    {20, "光电头位置需要调整", 18},
};

TEST(ErrorMessages, AreTheGbkTextsOfTheTable) {
    for (const auto& expected : kMessages) {
        SCOPED_TRACE(expected.code);
        const std::string_view message = OmrError::Message(expected.code);
        EXPECT_EQ(message.size(), expected.gbkBytes);
        EXPECT_EQ(platform::GbkToUtf8(message), expected.text);
        // Strictly less, because a caller's buffer of this size must also hold the terminating
        // zero.
        EXPECT_LT(message.size(), std::size_t{KESVAR_ERROR_TEXT_SIZE});
    }
}

TEST(ErrorMessages, EveryCodeFromTheReaderIsCopiedSafely) {
    OmrError error;
    for (int code = 0; code < 100; ++code) {
        // The code is set as two digit characters, so 7 becomes '0' and '7'.
        error.SetCode(static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10));
        // The eight extra bytes let a slightly overlong text fail the length check below instead
        // of overrunning the array. The '#' fill ensures that the zero strlen stops at was written
        // by CopyMessage.
        char text[KESVAR_ERROR_TEXT_SIZE + 8];
        std::memset(text, '#', sizeof text);
        error.CopyMessage(text);
        const std::size_t length = std::strlen(text);
        EXPECT_LT(length, std::size_t{KESVAR_ERROR_TEXT_SIZE});
        if (code > 20) {
            EXPECT_EQ(length, 0u) << code;  // no message for the code
        }
    }
}

TEST(ErrorMessages, CollectingKeepsTheCodeAndClearsThePendingFlag) {
    OmrError error;
    error.SetCode("16");
    EXPECT_TRUE(error.HasError());
    char text[KESVAR_ERROR_TEXT_SIZE];
    error.CopyMessage(text);
    EXPECT_EQ(platform::GbkToUtf8(text), "无纸");
    EXPECT_FALSE(error.HasError());
    // The second copy gives the same text because collecting drops only the pending flag; the code
    // itself stays until Reset puts it back to "00".
    error.CopyMessage(text);
    EXPECT_EQ(platform::GbkToUtf8(text), "无纸");
    char code[3];
    error.CopyCode(code);
    EXPECT_STREQ(code, "16");
    error.Reset();
    error.CopyCode(code);
    EXPECT_STREQ(code, "00");
}

using ErrorExportsTest = ReaderTest;

TEST_F(ErrorExportsTest, ReportTheReadersRefusalAndALinkFault) {
    char text[KESVAR_ERROR_TEXT_SIZE];
    EXPECT_EQ(OmrGetErrorStr(text), KESVAR_OK);
    EXPECT_EQ(platform::GbkToUtf8(text), "无错误");

    BringOnline();
    // The command comes back intact, followed by a code in place of "EN", so the call fails and
    // the reader's own code is recorded.
    emu.UseScript([](std::string_view written) { return EchoThen(written, "16"); });
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);
    char code[3];
    OmrGetError(code);
    EXPECT_STREQ(code, "16");
    OmrGetErrorStr(text);
    EXPECT_EQ(platform::GbkToUtf8(text), "无纸");

    // Here the echo is wrong ("Q?" for "Q/"), so the call fails even though "EN" follows, and the
    // text becomes that of code 10 instead of the earlier 16.
    emu.UseScript([](std::string_view) { return std::string("Q?EN"); });
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);
    OmrGetErrorStr(text);
    EXPECT_EQ(platform::GbkToUtf8(text), "传输错误");
}

}  // namespace
}  // namespace kesvar::testing
