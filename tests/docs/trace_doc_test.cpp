// The sample trace of docs/api.md is what the demo gives: the same session, run against the
// emulated reader with the same fault, traces the same lines (their times aside).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doc_files.h"
#include "kesvar.h"
#include "kesvar_emulator/card_deck.h"
#include "platform/platform.h"
#include "support/reader_test.h"
#include "trace/trace.h"

namespace kesvar::testing {
namespace {

// "[   2.513482] sent ..." without its time.
std::string WithoutTime(const std::string& line) { return line.substr(line.find("] ") + 2); }

// The lines of the page's sample trace after its first line (the start of the run).
std::vector<std::string> SampleTrace(const std::string& page) {
    const std::string opening = "```text\nkesvar trace started";
    const std::size_t start = page.find(opening);
    if (start == std::string::npos) return {};
    const std::size_t end = page.find("```", start + opening.size());
    std::istringstream block(page.substr(start, end - start));
    std::vector<std::string> lines;
    std::string line;
    std::getline(block, line);  // the fence
    std::getline(block, line);  // the start of the run
    while (std::getline(block, line)) lines.push_back(WithoutTime(line));
    // The page shows the Linux driver's name.
    for (std::string& each : lines) {
        if (each == "driver libftd2xx.so: loaded") {
            each = std::string("driver ") + platform::DriverLibraryName() + ": loaded";
        }
    }
    return lines;
}

class TraceDocTest : public ReaderTest {
protected:
    void SetUp() override {
        trace::SetTestSink(
            {.sink =
                 [this](std::string_view line) { lines.push_back(WithoutTime(std::string(line))); },
             .clockUs = {}});
        ReaderTest::SetUp();
    }
    void TearDown() override {
        ReaderTest::TearDown();
        trace::SetTestSink({});
    }
    std::vector<std::string> lines;
};

TEST_F(TraceDocTest, TheSampleTraceIsTheDemosWithAGarbledEcho) {
    const std::vector<std::string> sample = SampleTrace(DocFile("docs/api.md"));
    ASSERT_FALSE(sample.empty());

    emu.Reader()->LoadDeck(emu::DemoDeck());
    emu.Reader()->AddFault(emu::ParseFault("garbled-echo command=R nth=2").faults.at(0));
    const std::filesystem::path format =
        std::filesystem::temp_directory_path() / "kesvar-trace-doc-demo_format.txt";
    const std::string content = DocFile("examples/demo_format.txt");
    std::ofstream(format, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));

    char record[KESVAR_RECORD_SIZE + 128] = {};
    ASSERT_EQ(OmrInit(0), KESVAR_OK);
    EXPECT_EQ(DownLoadFormatFile(format.string().c_str()), KESVAR_OK);
    EXPECT_GT(ReadOneCard(1, 512, record), 0);
    EXPECT_EQ(ReadOneCard(1, 512, record), 0);
    std::filesystem::remove(format);

    // A line of the page that ends in "…" is cut there: the trace's line begins with the rest.
    ASSERT_EQ(lines.size(), sample.size());
    const std::string cut = "\xE2\x80\xA6";  // "…"
    for (std::size_t i = 0; i < sample.size(); ++i) {
        const std::string& shown = sample[i];
        const bool isCut = shown.size() >= cut.size() && shown.ends_with(cut);
        EXPECT_EQ(isCut ? lines[i].substr(0, shown.size() - cut.size()) : lines[i],
                  isCut ? shown.substr(0, shown.size() - cut.size()) : shown)
            << "line " << i + 1;
    }
}

}  // namespace
}  // namespace kesvar::testing
