// The examples of docs/formats.md, downloaded to the emulated reader through the exports: what
// the reader holds afterwards, what OmrGetSync gives, how a refusal ends a download, which
// texts are taken for file names, and what ReadOneCard makes of its two numbers.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doc_files.h"
#include "kesvar.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Commands = std::vector<std::string>;

class FormatsDocTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        directory = std::filesystem::temp_directory_path() /
                    ("kesvar-formats-doc-" + std::to_string(stamp));
        std::filesystem::create_directories(directory);
        BringOnline();
    }
    void TearDown() override {
        std::filesystem::remove_all(directory);
        ReaderTest::TearDown();
    }

    // The example file written to a folder of the test's own, as a user would keep it.
    std::string ExampleFile(const std::string& name) const {
        const std::filesystem::path path = directory / name;
        const std::string content = DocFile("docs/formats/" + name);
        std::ofstream(path, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return path.string();
    }

    emu::MarkReader& Reader() { return *emu.Reader(); }

    std::filesystem::path directory;
};

// What the host writes for a whole download of the given commands.
Commands Download(const Commands& commands) {
    Commands out = {"S a.txt/"};
    out.insert(out.end(), commands.begin(), commands.end());
    out.push_back("EN/");
    return out;
}

TEST_F(FormatsDocTest, EveryExampleReachesTheReaderAsThePageSays) {
    struct Example {
        const char* file;
        bool asText;  // the file's content handed to DownLoadFormatFile as the format itself
        Commands held;
        int sync;
    };
    const Example examples[] = {
        {"quiz.txt", false, {"L 040/", "F 001 020 01 04 ABCD/", "f 1 005 030 02 12/", "T 1/"}, 40},
        {"file_rules.txt", false, {"L 005/", "C 1 2 3/", "D 7/"}, 5},
        {"as_text.txt", true, {"F 1 2/", "L 012/", "f 3 010 050 02 08/", "T 1/"}, 12},
    };
    for (const Example& example : examples) {
        SCOPED_TRACE(example.file);
        emu.ClearCalls();
        const std::string argument = example.asText
                                         ? DocFile(std::string("docs/formats/") + example.file)
                                         : ExampleFile(example.file);
        EXPECT_EQ(DownLoadFormatFile(argument.c_str()), KESVAR_OK);
        EXPECT_THAT(Reader().Format(), ElementsAreArray(example.held));
        EXPECT_THAT(Writes(), ElementsAreArray(Download(example.held)));
        EXPECT_EQ(OmrGetSync(), example.sync);
    }
    EXPECT_THAT(messages, IsEmpty());
}

TEST_F(FormatsDocTest, ThePageShowsEveryExampleFileAsItStands) {
    const std::string page = DocFile("docs/formats.md");
    for (const char* file : {"quiz.txt", "file_rules.txt", "as_text.txt"}) {
        SCOPED_TRACE(file);
        EXPECT_THAT(
            page, HasSubstr("```text\n" + DocFile(std::string("docs/formats/") + file) + "```\n"));
    }
}

TEST_F(FormatsDocTest, ARefusedCommandEndsTheDownloadWithItsMessage) {
    // From a file and from a text alike: the commands before the refused one, then the
    // terminator, and the reader's code stays.
    struct Case {
        const char* file;
        bool asText;
        const char* refused;
        Commands held;
    };
    const Case cases[] = {
        {"quiz.txt", false, "f 1 005 030 02 12/", {"L 040/", "F 001 020 01 04 ABCD/"}},
        {"as_text.txt", true, "f 3 010 050 02 08/", {"F 1 2/", "L 012/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages.clear();
        Reader().RefuseFormatCommand("f", "06");
        const std::string argument =
            c.asText ? DocFile(std::string("docs/formats/") + c.file) : ExampleFile(c.file);
        EXPECT_EQ(DownLoadFormatFile(argument.c_str()), KESVAR_FAILED);
        EXPECT_THAT(AsUtf8(messages), ElementsAre(std::string("格式命令: \"") + c.refused +
                                                  "\" 定义错误或装载失败!"));
        EXPECT_EQ(Reader().CurrentMode(), emu::MarkReader::Mode::Normal);
        EXPECT_THAT(Reader().Format(), ElementsAreArray(c.held));
        EXPECT_EQ(ErrorCode(), "06");
    }
}

TEST_F(FormatsDocTest, OnlyAThreeLetterExtensionMakesAFileName) {
    // Any other text is format text: a name without "/" holds no command, and the reader
    // gets an empty format.
    EXPECT_EQ(DownLoadFormatFile("card.json"), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("S a.txt/", "EN/"));
    EXPECT_THAT(Reader().Format(), IsEmpty());

    // A format text whose fourth character from the end is "." is taken for a file name.
    emu.ClearCalls();
    EXPECT_EQ(DownLoadFormatFile("P 1.25/"), KESVAR_FAILED);
    EXPECT_THAT(AsUtf8(messages), ElementsAre("无法打开格式文件:P 1.25/"));
    EXPECT_THAT(Writes(), IsEmpty());  // a file is read before anything is sent

    // "S name/" through OmrS is always a file name, cut at the command's first "/".
    messages.clear();
    ExampleFile("quiz.txt");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    EXPECT_EQ(OmrS("S quiz.txt/"), KESVAR_OK);
    EXPECT_EQ(OmrGetSync(), 40);
    EXPECT_EQ(OmrS("S formats/quiz.txt/"), KESVAR_FAILED);
    EXPECT_THAT(AsUtf8(messages), ElementsAre("无法打开格式文件:formats"));
    std::filesystem::current_path(previous);
}

TEST_F(FormatsDocTest, TheBarcodeTextTakesItsPlaceInTheRecord) {
    const emu::DeckResult deck = emu::ParseCardDeck(
        "card: 1ABCDABCDABCDABCDABCD\nbarcode: code128 202400000017\n"
        "card: 1ABCDABCDABCDABCDABCD\n"
        "card: 1ABCDABCDABCDABCDABCD\nbarcode: code128 202400000017\n"
        "card: 1A\\x00B\nbarcode: code128 202400000017\n"
        "card: 1ABCD\nbarcode: code128 202400000017\n");
    ASSERT_TRUE(deck.Ok()) << deck.error;
    Reader().LoadDeck(deck.deck);
    char record[KESVAR_RECORD_SIZE + 12];

    // With "T": after the record's first byte; dots for a sheet without a barcode.
    ASSERT_EQ(DownLoadFormatFile(ExampleFile("quiz.txt").c_str()), KESVAR_OK);
    EXPECT_EQ(ReadOneCard(1, 512, record), 33);
    EXPECT_STREQ(record, "1202400000017ABCDABCDABCDABCDABCD");
    EXPECT_EQ(ReadOneCard(1, 512, record), 33);
    EXPECT_STREQ(record, "1............ABCDABCDABCDABCDABCD");

    // Without "T" (the demo format): in front of the record, every byte of which is copied.
    const std::filesystem::path demo = directory / "demo_format.txt";
    const std::string content = DocFile("examples/demo_format.txt");
    std::ofstream(demo, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_EQ(DownLoadFormatFile(demo.string().c_str()), KESVAR_OK);
    EXPECT_EQ(ReadOneCard(1, 512, record), 33);
    EXPECT_STREQ(record, "2024000000171ABCDABCDABCDABCDABCD");
    EXPECT_EQ(ReadOneCard(1, 512, record), 16);
    EXPECT_EQ(std::string(record, 17), std::string("2024000000171A\0B\0", 17));

    // A record that could not be read: 0, and the barcode text alone.
    Reader().AddFault(emu::ParseFault("garbled-reply command=r reply=2").faults.at(0));
    EXPECT_EQ(ReadOneCard(1, 512, record), 0);
    EXPECT_STREQ(record, "202400000017");
}

TEST_F(FormatsDocTest, AnUnreadableCode128BarcodeLeavesCode10Pending) {
    // A Code 39 symbol where the format expects Code 128: the text is dots, the count whole.
    const emu::DeckResult deck = emu::ParseCardDeck("card: 1AB\nbarcode: code39 AB12\n");
    ASSERT_TRUE(deck.Ok()) << deck.error;
    Reader().LoadDeck(deck.deck);
    ASSERT_EQ(DownLoadFormatFile(ExampleFile("quiz.txt").c_str()), KESVAR_OK);
    char record[KESVAR_RECORD_SIZE + 12];
    ASSERT_EQ(OmrS("R/"), KESVAR_OK);
    ASSERT_EQ(OmrS("r A 0001 0512/"), KESVAR_OK);
    EXPECT_EQ(OmrG(record), 15);
    EXPECT_STREQ(record, "1............AB");
    EXPECT_EQ(OmrG(record), KESVAR_OK);
    EXPECT_STREQ(record, "10");
    EXPECT_EQ(OmrS("-/"), KESVAR_OK);
}

TEST_F(FormatsDocTest, ReadOneCardSendsItsTwoNumbersInTheCardReadCommand) {
    struct Case {
        std::int32_t first, second;
        const char* sent;
    };
    const Case cases[] = {
        {1, 512, "r A 0001 0512/"},
        {0, 7, "r A 0000 0007/"},
        {99999, 12, "r A 99999 0012/"},  // wider than four digits: printed in full
        {-3, 512, "r A 0003 0512/"},     // a minus sign is no part of a number: it is lost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        emu::Card card;
        card.record = "1AB-*";
        Reader().AddCard(card);
        emu.ClearCalls();
        char record[KESVAR_RECORD_SIZE] = {};
        EXPECT_EQ(ReadOneCard(c.first, c.second, record), 5);
        EXPECT_STREQ(record, "1AB-*");
        EXPECT_THAT(Writes(), ElementsAre("R/", c.sent, "-/"));
    }

    // Six digits are too many: the card-read command is refused unsent, the card ended.
    emu::Card card;
    card.record = "1AB-*";
    Reader().AddCard(card);
    emu.ClearCalls();
    char record[KESVAR_RECORD_SIZE] = {};
    EXPECT_EQ(ReadOneCard(123456, 5, record), 0);
    EXPECT_THAT(Writes(), ElementsAre("R/", "-/"));
    EXPECT_EQ(ErrorCode(), "06");
}

TEST_F(FormatsDocTest, EveryRecordByteIsDeliveredZeroBytesIncluded) {
    emu::Card card;
    card.record = std::string("1A\0BC", 5);
    Reader().AddCard(card);
    char record[KESVAR_RECORD_SIZE];
    std::fill(std::begin(record), std::end(record), '#');
    EXPECT_EQ(ReadOneCard(1, 512, record), 5);  // the count tells where the record ends
    EXPECT_EQ(std::string(record, 7), std::string("1A\0BC\0#", 7));
}

TEST_F(FormatsDocTest, AFailedReadOneCardTellsItsReason) {
    char record[KESVAR_RECORD_SIZE] = {};
    // An empty hopper: "R/" is refused with 16, which the buffer and the error state carry.
    EXPECT_EQ(ReadOneCard(1, 512, record), 0);
    EXPECT_STREQ(record, "16");
    EXPECT_EQ(ErrorCode(), "16");

    // A record whose trailer is garbled: 0, the card ended all the same, the reason kept.
    emu::Card card;
    card.record = "1ABCD";
    Reader().AddCard(card);
    Reader().AddFault(emu::ParseFault("garbled-reply command=r reply=2").faults.at(0));
    emu.ClearCalls();
    EXPECT_EQ(ReadOneCard(1, 512, record), 0);
    EXPECT_THAT(Writes(), ElementsAre("R/", "r A 0001 0512/", "-/"));
    EXPECT_EQ(ErrorCode(), "18");
}

}  // namespace
}  // namespace kesvar::testing
