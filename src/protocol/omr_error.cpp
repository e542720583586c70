/*
 * Keeps the last two-digit code as text and turns it into a GBK message through a table indexed by
 * the code's number. Recording a code makes it pending, and collecting either the code or its
 * message only drops the pending flag. The code itself stays until Reset or the next SetCode, so a
 * caller can fetch the code first and its message afterwards.
 */
#include "protocol/omr_error.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "protocol/text.h"
#include "trace/trace.h"

namespace kesvar {

namespace {

// The messages for the codes 00 to 20, GBK-encoded Simplified Chinese, as byte escapes.
// clang-format off
constexpr std::array<std::string_view, OmrError::kMessageCount> kMessages = {
    "\xCE\xDE\xB4\xED\xCE\xF3",  // 00 无错误
    "\xCE\xDE\xB8\xF1\xCA\xBD\xB4\xED",  // 01 无格式错
    "A\xB4\xAB\xB8\xD0\xC6\xF7\xCA\xFD\xBE\xDD\xD2\xE7\xB3\xF6",  // 02 A传感器数据溢出
    "\xCB\xAB\xD5\xC5\xB4\xED",  // 03 双张错
    "A\xB4\xAB\xB8\xD0\xC6\xF7\xB8\xF1\xCA\xBD\xB1\xEA\xD6\xBE\xB4\xED",  // 04 A传感器格式标志错
    "A\xB4\xAB\xB8\xD0\xC6\xF7\xBC\xE0\xB2\xE2\xB5\xE3\xCF\xDF\xB4\xED",  // 05 A传感器监测点线错
    "\xC3\xFC\xC1\xEE\xB2\xCE\xCA\xFD\xB4\xED",  // 06 命令参数错
    "A\xB4\xAB\xB8\xD0\xC6\xF7\xBF\xA8\xD6\xBD(\xCD\xAC\xB2\xBD\xD0\xC5\xBA\xC5)\xB4\xED",  // 07 A传感器卡纸(同步信号)错
    "\xCD\xA8\xD1\xB6\xB4\xED(\xCE\xB4\xC1\xAA\xBB\xFA)",  // 08 通讯错(未联机)
    "A\xB4\xAB\xB8\xD0\xC6\xF7\xCD\xAC\xB2\xBD\xBF\xF2\xBC\xC6\xCA\xFD\xD6\xB5\xB3\xAC\xBD\xE7",  // 09 A传感器同步框计数值超界
    "\xB4\xAB\xCA\xE4\xB4\xED\xCE\xF3",  // 10 传输错误
    "A\xA1\xA2" "B\xB4\xAB\xB8\xD0\xC6\xF7\xC6\xA5\xC5\xE4\xD4\xC4\xB6\xC1\xB4\xED",  // 11 A、B传感器匹配阅读错
    "B\xB4\xAB\xB8\xD0\xC6\xF7\xD2\xE7\xB3\xF6",  // 12 B传感器溢出
    "B\xB4\xAB\xB8\xD0\xC6\xF7\xB8\xF1\xCA\xBD\xB1\xEA\xD6\xBE\xB4\xED",  // 13 B传感器格式标志错
    "\xCA\xFD\xBE\xDD\xB6\xC1\xC8\xA1\xD2\xC5\xC2\xA9",  // 14 数据读取遗漏
    "B\xB4\xAB\xB8\xD0\xC6\xF7\xBC\xE0\xB2\xE2\xB5\xE3\xCF\xDF\xB4\xED",  // 15 B传感器监测点线错
    "\xCE\xDE\xD6\xBD",  // 16 无纸
    "B\xB4\xAB\xB8\xD0\xC6\xF7\xBF\xA8\xD6\xBD(\xCD\xAC\xB2\xBD\xD0\xC5\xBA\xC5)\xB4\xED",  // 17 B传感器卡纸(同步信号)错
    "\xB7\xB4\xC0\xA1\xD0\xC5\xBA\xC5\xB4\xED\xCE\xF3",  // 18 反馈信号错误
    "B\xB4\xAB\xB8\xD0\xC6\xF7\xCD\xAC\xB2\xBD\xBF\xF2\xBC\xC6\xCA\xFD\xD6\xB5\xB3\xAC\xD6\xB5",  // 19 B传感器同步框计数值超值
    "\xB9\xE2\xB5\xE7\xCD\xB7\xCE\xBB\xD6\xC3\xD0\xE8\xD2\xAA\xB5\xF7\xD5\xFB",  // 20 光电头位置需要调整
};
// clang-format on

}  // namespace

void OmrError::Reset() {
    hasError = false;
    code = {kNoError[0], kNoError[1], '\0'};
}

// The two characters are stored unchecked, and a code that was not yet collected is overwritten.
// The message is looked up and converted to UTF-8 only while a trace is on, so an ordinary run
// does not pay for it.
void OmrError::SetCode(char first, char second) {
    hasError = true;
    code = {first, second, '\0'};
    if (trace::On()) trace::ErrorRecorded(Code(), platform::GbkToUtf8(Message(CodeValue())));
}

void OmrError::CopyCode(char* buffer) {
    hasError = false;
    // Copies three bytes, since the array keeps its own terminating zero.
    std::memcpy(buffer, code.data(), code.size());
}

void OmrError::CopyMessage(char* buffer) {
    hasError = false;
    const std::string_view message = Message(CodeValue());
    std::copy(message.begin(), message.end(), buffer);
    // The view carries no zero to copy. For code "45" the message is empty, so the buffer receives
    // just this zero.
    buffer[message.size()] = '\0';
}

std::string_view OmrError::Message(int code) {
    // Also catches the -1 that CodeValue gives for a code that is not two digits.
    if (code < 0 || code >= kMessageCount) return {};
    return kMessages[static_cast<std::size_t>(code)];
}

int OmrError::CodeValue() const {
    // The code is two characters as received; only two digits name a message.
    if (!IsTwoDigits(code.data())) return -1;
    // '1' and '8' give 1 * 10 + 8 = 18, the table index.
    return (code[0] - '0') * 10 + (code[1] - '0');
}

}  // namespace kesvar
