// omr's English rendering of the reader's error codes: the table that docs/api.md shows, and
// the way omr puts it beside the library's message.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "reader_messages.h"

namespace omr {
namespace {

// The "in English" column of the error table in docs/api.md, by code.
std::map<std::string, std::string> DocumentedEnglish() {
    std::ifstream in(OMR_API_DOC);
    std::map<std::string, std::string> english;
    const std::regex row(R"(^\| (\d\d) \| [^|]+ \| ([^|]+) \|)");
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) english[match[1]] = match[2].str();
    }
    for (auto& [code, text] : english) text.erase(text.find_last_not_of(' ') + 1);
    return english;
}

TEST(ReaderMessages, EveryCodeHasTheRenderingOfTheApiGuide) {
    const std::map<std::string, std::string> documented = DocumentedEnglish();
    ASSERT_EQ(documented.size(), 21u);
    for (const auto& [code, text] : documented) {
        ASSERT_NE(EnglishMessage(code), nullptr) << code;
        EXPECT_EQ(EnglishMessage(code), text) << code;
    }
}

TEST(ReaderMessages, TheCodeItsEnglishThenTheLibrarysMessage) {
    EXPECT_EQ(DescribeReaderError("03", "\xE5\x8F\x8C\xE5\xBC\xA0\xE9\x94\x99"),
              "reader error 03: double sheet (\xE5\x8F\x8C\xE5\xBC\xA0\xE9\x94\x99)");  // 双张错
    EXPECT_EQ(DescribeReaderError("16", ""), "reader error 16: no paper");
    // Codes beyond the table, or not two digits, keep what the library gave.
    EXPECT_EQ(DescribeReaderError("27", "?"), "reader error 27 (?)");
    EXPECT_EQ(EnglishMessage("21"), nullptr);
    EXPECT_EQ(EnglishMessage("3"), nullptr);
    EXPECT_EQ(EnglishMessage("0x"), nullptr);
    EXPECT_EQ(EnglishMessage("003"), nullptr);
}

}  // namespace
}  // namespace omr
