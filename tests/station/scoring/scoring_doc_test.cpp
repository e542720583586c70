// docs/scoring.md as it stands: its answer key is the example file, and every error its
// table shows is the one the key gives with that line changed.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "scoring/answer_key.h"

namespace kesvar::station {
namespace {

// The file is read in binary so that the texts compare byte for byte. A file that cannot be opened
// fails the test and comes back as an empty text, so the caller still runs on.
std::string ReadDoc(const std::string& name) {
    std::ifstream in(std::string(KESVAR_SOURCE_DIR) + "/docs/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A newline at the end of the text adds no empty last line, so element n - 1 is line n of the
// file.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ScoringDoc, TheKeyShownIsTheExampleFile) {
    const std::string key = ReadDoc("scoring/quiz5_key.txt");
    EXPECT_NE(ReadDoc("scoring.md").find("```text\n" + key + "```\n"), std::string::npos);
    const LayoutResult layout = ReadAnswerLayout(ReadDoc("scoring/quiz5.txt"));
    ASSERT_TRUE(layout.Ok()) << layout.error;
    const KeyResult parsed = ParseAnswerKey(key, layout.layout);
    EXPECT_TRUE(parsed.Ok()) << parsed.error;
}

TEST(ScoringDoc, EveryErrorShownIsTheKeysOwn) {
    const std::vector<std::string> key = Lines(ReadDoc("scoring/quiz5_key.txt"));
    const LayoutResult layout = ReadAnswerLayout(ReadDoc("scoring/quiz5.txt"));
    const std::string doc = ReadDoc("scoring.md");
    // The groups are the line's number, its changed text and the error expected, both texts in
    // backquotes.
    const std::regex row(R"(\| (\d+): `([^`]*)` \| `([^`]*)` \|)");
    int rows = 0;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), row); it != std::sregex_iterator(); ++it) {
        ++rows;
        std::vector<std::string> changed = key;
        const std::size_t line = std::stoul((*it)[1]);
        ASSERT_LE(line, changed.size());
        // The table counts lines from 1, the vector from 0. Each row starts from a fresh copy of
        // the key, so one change never carries over to the next.
        changed[line - 1] = (*it)[2];
        std::string text;
        for (const std::string& l : changed) text += l + "\n";
        EXPECT_EQ(ParseAnswerKey(text, layout.layout).error, (*it)[3].str()) << (*it)[0];
    }
    // Without this a reworded table would match no row, and the test would pass having checked
    // nothing.
    EXPECT_GT(rows, 0) << "the table of errors was not found";
}

}  // namespace
}  // namespace kesvar::station
