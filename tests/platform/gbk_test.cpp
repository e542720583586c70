// GBK text as a person reads it: converted to UTF-8 (through code page 936 on Windows, iconv
// elsewhere), with U+FFFD for every byte that starts no GBK character.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace kesvar::testing {
namespace {

TEST(Gbk, ConvertsToUtf8AndMarksWhatIsNotGbk) {
    struct Case {
        const char* gbk;
        const char* utf8;
    };
    const Case cases[] = {
        {"", ""},
        {"FT_Read is not valid!", "FT_Read is not valid!"},
        {"\xD6\xD0\xCE\xC4", "中文"},
        {"\xB3\xCC\xD0\xF2\xD7\xB0\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xA1", "程序装载失败！"},
        {"A\xFF"
         "B",
         "A\xEF\xBF\xBD"
         "B"},                               // 0xFF starts no character
        {"\xB0\x20Z", "\xEF\xBF\xBD Z"},     // a lead byte without its second byte
        {"\xD6\xD0\xB0", "中\xEF\xBF\xBD"},  // a lead byte at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(platform::GbkToUtf8(c.gbk), c.utf8);
    }
}

}  // namespace
}  // namespace kesvar::testing
