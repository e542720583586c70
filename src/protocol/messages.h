// The library's message texts (GBK-encoded Simplified Chinese, as byte escapes), shown in a
// message box.
#pragma once

namespace kesvar::messages {

// 无法打开格式文件:%s (the path in place of %s)
inline constexpr const char* kCannotOpenFormatFile =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xB8\xF1\xCA\xBD\xCE\xC4\xBC\xFE:%s";
// 格式命令: (followed by the command in double quotes)
inline constexpr const char* kFormatCommandPrefix = "\xB8\xF1\xCA\xBD\xC3\xFC\xC1\xEE: ";
//  定义错误或装载失败! (after the quoted command)
inline constexpr const char* kFormatCommandSuffix =
    " \xB6\xA8\xD2\xE5\xB4\xED\xCE\xF3\xBB\xF2\xD7\xB0\xD4\xD8\xCA\xA7\xB0\xDC!";
// 程序装载失败！
inline constexpr const char* kFirmwareLoadFailed =
    "\xB3\xCC\xD0\xF2\xD7\xB0\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xA1";

}  // namespace kesvar::messages
