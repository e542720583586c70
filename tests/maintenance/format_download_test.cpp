// Card-format download from a file and from text: the scanner, the letter rules, the format
// values kept in the reader state, the messages, and what the reader ends up holding.
#include <array>
#include <string>
#include <vector>

#include "maintenance_test.h"

namespace kesvar::testing {
namespace {

using Commands = std::vector<std::string>;

// The path follows directly after the colon, with no blank or quotes, so tests compare with this
// text plus the name exactly as it was passed.
const char* const kCannotOpen = "无法打开格式文件:";

// The command is quoted as it was meant to go to the reader, not as it was written in the format:
// "f 1 020 010 3 4/" appears in the message as "f 1 010 020 03 04/".
std::string CommandFailed(const std::string& command) {
    return "格式命令: \"" + command + "\" 定义错误或装载失败!";
}

// What the host writes for a whole download of the given commands.
Commands Download(const Commands& commands) {
    // The opening and the terminator frame the commands even when the list is empty, so a format
    // without commands still makes two writes.
    Commands out = {"S a.txt/"};
    out.insert(out.end(), commands.begin(), commands.end());
    out.push_back("EN/");
    return out;
}

// One reader model serves the whole test, so its replies, echoes and held format carry over from
// one download to the next. Loops clear the recorded calls, and the messages where they check
// them, before each case.
class FormatDownloadTest : public MaintenanceTest {
protected:
    // The base SetUp has to run first: it brings the reader on line with the model installed at
    // that time, and the format model then replaces that one.
    void SetUp() override {
        MaintenanceTest::SetUp();
        format = UseFormatReader();
    }

    // The values come in the order in which an "f" command gives them: type, from line, to line,
    // column, length. From and to are compared as stored, so from may be the larger one.
    std::array<int, 5> BarcodeField() const {
        return {reader.cardFormat.barcodeType, reader.cardFormat.barcodeFromLine,
                reader.cardFormat.barcodeToLine, reader.cardFormat.barcodeColumn,
                reader.cardFormat.barcodeLength};
    }

    // Downloads content through the export, from a file or as text.
    int DownLoad(const std::string& content, bool fromFile) {
        // The export itself decides between name and text, by a dot as fourth character from the
        // end. Content passed as text must not have a dot there, or it would be looked up as a
        // file.
        if (!fromFile) return DownLoadFormatFile(content.c_str());
        return DownLoadFormatFile(WriteFile("card.txt", content).c_str());
    }

    std::shared_ptr<FormatReader> format;
};

// One file mixes the scanner's rules. The quotes and the 0xFF bytes lie between commands and
// vanish, while the bytes 0xB5 0xDA inside "B" stay. The comment in "C 1" is dropped together with
// its line feed and the blanks of the next line, which leaves "C 1 D/". "F 1 2/" is short and
// takes "X 9/" on its line with it; the long "F" command has 21 characters and is sent.
TEST_F(FormatDownloadTest, AFormatFileWithCommentsReachesTheReaderCommandByCommand) {
    const std::string content =
        "; Card format of the test deck\r\n"
        "\r\n"
        "\"A 1 2/\"\r\n"
        "f 2 050 010 05 10/ ; the barcode field\n"
        "L 040/  T 1 2/\n"
        "F 1 2/ X 9/\n"
        "F 0123456789 0123456/\n"
        "\xFF\xFF B \xB5\xDA 3/\n"
        "C 1 ; a command cut by a comment\n"
        "   D/\n"
        "E 5/ ; the last line has no line feed";
    const Commands expected = {"A 1 2/",
                               "f 2 010 050 05 10/",
                               "L 040/",
                               "T 1 2/",
                               "F 0123456789 0123456/",
                               "B \xB5\xDA 3/",
                               "C 1 D/",
                               "E 5/"};

    EXPECT_EQ(DownLoad(content, /*fromFile=*/true), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAreArray(Download(expected)));
    // Without a closed format held is empty, and dereferencing it below would be undefined, so the
    // test has to stop here.
    ASSERT_TRUE(format->held);
    EXPECT_THAT(*format->held, ElementsAreArray(expected));

    EXPECT_TRUE(reader.cardFormat.barcodeEnabled);  // in a file, other letters after "f" keep it
    EXPECT_TRUE(reader.cardFormat.barcodeAfterFirst);
    // The state keeps the lines as the file gave them, 50 then 10, although the command went out
    // with 010 before 050.
    EXPECT_EQ(BarcodeField(), (std::array<int, 5>{2, 50, 10, 5, 10}));
    EXPECT_EQ(OmrGetSync(), 40);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_EQ(ErrorCode(), "00");
}

// "F 1 2/" has six characters. From a file it is skipped up to the line feed, so "Q 1/" is lost as
// well; from a text both are sent, and such letters after "f" clear barcodeEnabled there.
TEST_F(FormatDownloadTest, TheTwoPathsDifferInTheFRuleAndInBarcodeEnabled) {
    const std::string content = "f 1 010 020 05 08/\nF 1 2/ Q 1/\nT 1/\n";
    struct Case {
        bool fromFile;
        Commands sent;
        bool barcodeEnabled;
    };
    const Case cases[] = {
        {true, {"f 1 010 020 05 08/", "T 1/"}, true},
        {false, {"f 1 010 020 05 08/", "F 1 2/", "Q 1/", "T 1/"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromFile ? "file" : "text");
        emu.ClearCalls();
        EXPECT_EQ(DownLoad(content, c.fromFile), KESVAR_OK);
        EXPECT_THAT(Writes(), ElementsAreArray(Download(c.sent)));
        EXPECT_THAT(*format->held, ElementsAreArray(c.sent));
        EXPECT_EQ(reader.cardFormat.barcodeEnabled, c.barcodeEnabled);
    }
}

// On the text path the flag follows the last letter that matters: "f" sets it, "X" clears it, "T"
// and "L" leave it as it was. On the file path it starts cleared, "f" sets it and a later "X" does
// not undo that.
TEST_F(FormatDownloadTest, BarcodeEnabledFollowsTheLettersOfEachPath) {
    struct Case {
        const char* content;
        bool fromFile;
        bool enabledBefore;
        bool enabledAfter;
    };
    const Case cases[] = {
        {"f 1 2 3 4 5/T 1 2/X 1/", false, false, false},   // a letter after "f" clears it
        {"f 1 2 3 4 5/T 1 2/L 040/", false, false, true},  // "T" and "L" do not
        {"X 1/f 1 2 3 4 5/", false, false, true},
        {"T 1/", false, true, true},  // the text path does not clear it at the start
        {"T 1/X 1/", false, true, false},
        {"f 1 2 3 4 5/X 1/", true, false, true},
        {"T 1/", true, true, false},  // the file path clears it at the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.content) + (c.fromFile ? " (file)" : " (text)"));
        // The flag outlives a download in the shared reader state, so each case sets its own
        // starting value instead of inheriting the result of the case before.
        reader.cardFormat.barcodeEnabled = c.enabledBefore;
        EXPECT_EQ(DownLoad(c.content, c.fromFile), KESVAR_OK);
        EXPECT_EQ(reader.cardFormat.barcodeEnabled, c.enabledAfter);
    }
}

TEST_F(FormatDownloadTest, TheBarcodeFieldIsSentWithItsPositionsAscending) {
    struct Case {
        const char* command;
        const char* sent;
        std::array<int, 5> field;  // after a field of 9, 900, 901, 90, 91
    };
    // A command goes out as written while from is below to, and is rebuilt from the stored values
    // when from is equal or larger, with lines padded to three digits and column and length to
    // two. "f 3 950/" stores from 950 and keeps to 901, so it is rebuilt as 901 950 with the
    // earlier 90 and 91. "f 3 7/" keeps 7 below 901 and is sent unchanged.
    const Case cases[] = {
        {"f 2 050 010 05 10/", "f 2 010 050 05 10/", {2, 50, 10, 5, 10}},
        {"f 2 010 050 05 10/", "f 2 010 050 05 10/", {2, 10, 50, 5, 10}},
        {"f 1 30 30 5 8/", "f 1 030 030 05 08/", {1, 30, 30, 5, 8}},
        {"f 3 7/", "f 3 7/", {3, 7, 901, 90, 91}},  // missing numbers keep earlier values
        {"f 3 950/", "f 3 901 950 90 91/", {3, 950, 901, 90, 91}},
        {"f 1 123456 2/", "f 1 123456 2/", {1, 900, 901, 90, 91}},  // a long run ends it
        {"f 1 902 123456/", "f 1 901 902 90 91/", {1, 902, 901, 90, 91}},
        {"f-2 -050 -010/", "f 2 010 050 90 91/", {2, 50, 10, 90, 91}},  // no signs
        {"f 1 2 3 4 5 6 7/", "f 1 2 3 4 5 6 7/", {1, 2, 3, 4, 5}},      // later runs ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Five distinct values show which fields a command left alone. 900 is below 901, so these
        // values do not cause a rewrite by themselves.
        reader.cardFormat.barcodeType = 9;
        reader.cardFormat.barcodeFromLine = 900;
        reader.cardFormat.barcodeToLine = 901;
        reader.cardFormat.barcodeColumn = 90;
        reader.cardFormat.barcodeLength = 91;
        EXPECT_EQ(DownLoad(c.command, /*fromFile=*/false), KESVAR_OK);
        EXPECT_THAT(*format->held, ElementsAre(c.sent));
        EXPECT_EQ(BarcodeField(), c.field);
        EXPECT_TRUE(reader.cardFormat.barcodeEnabled);
    }
}

TEST_F(FormatDownloadTest, LSetsTheSyncCountThatOmrGetSyncReturns) {
    // The count is read from the third character on and takes at most three characters. "L12345/"
    // therefore gives 234, since the "1" stands where the blank belongs, and "L -12/" gives -12
    // because the sign is one of the three. Where no number starts there, as in "L/" and "L x7/",
    // the count becomes 0.
    const std::pair<const char*, int> cases[] = {
        {"L 040/", 40}, {"L 5/", 5}, {"L12345/", 234}, {"L -12/", -12}, {"L/", 0}, {"L x7/", 0},
    };
    for (const auto& [command, sync] : cases) {
        SCOPED_TRACE(command);
        EXPECT_EQ(DownLoad(command, /*fromFile=*/false), KESVAR_OK);
        EXPECT_THAT(*format->held, ElementsAre(command));
        EXPECT_EQ(OmrGetSync(), sync);
    }
    // Formats without "L" leave it, on both paths.
    EXPECT_EQ(DownLoad("L 077/", /*fromFile=*/true), KESVAR_OK);
    EXPECT_EQ(DownLoad("T 1/", /*fromFile=*/false), KESVAR_OK);
    EXPECT_EQ(DownLoad("T 1/", /*fromFile=*/true), KESVAR_OK);
    EXPECT_EQ(OmrGetSync(), 77);
}

// The second format has no "T", so the flag set by the first must be gone after it: it describes
// the latest format and does not add up over downloads.
TEST_F(FormatDownloadTest, TPutsTheBarcodeAfterTheFirstCharacterForOneFormat) {
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "text");
        EXPECT_EQ(DownLoad("T 1 2/", fromFile), KESVAR_OK);
        EXPECT_THAT(*format->held, ElementsAre("T 1 2/"));
        EXPECT_TRUE(reader.cardFormat.barcodeAfterFirst);
        EXPECT_EQ(DownLoad("A 1/", fromFile), KESVAR_OK);
        EXPECT_FALSE(reader.cardFormat.barcodeAfterFirst);
    }
}

// Both paths must give the same result here, so no case holds a short "F" command, which a file
// would skip.
TEST_F(FormatDownloadTest, TheScannerSkipsBetweenCommandsAndKeepsWhatIsInside) {
    struct Case {
        const char* name;
        std::string content;
        Commands sent;
    };
    // Blanks, quotes, line ends and 0xFF are skipped before a command, but a tab is not and
    // becomes its first character. In the quote case the first quote is skipped, the one before
    // "/" belongs to the command, and the last starts nothing that ends in "/".
    const Case cases[] = {
        {"empty", "", {}},
        {"no slash", "A 1 2 3", {}},
        {"unfinished command dropped", "A 1/ B 2", {"A 1/"}},
        {"comment on the last line", "A 1/ ; no line feed", {"A 1/"}},
        {"comment inside a command", "f 2 10 ; first line\n 50 3 12/", {"f 2 10 50 3 12/"}},
        {"comments only before", ";c1\n;c2\r\n  A 1/", {"A 1/"}},
        {"quotes around, and inside", "\"Q 1\"/\"", {"Q 1\"/"}},
        {"line ends inside a command", "A\r\n1/", {"A\r\n1/"}},
        {"0xFF between commands",
         "\xFF\xFF A 1/\xFF"
         "B/",
         {"A 1/", "B/"}},
        {"tab starts a command", "\tA/", {"\tA/"}},
        {"commands on one line", "A 1/B 2/  C 3/", {"A 1/", "B 2/", "C 3/"}},
    };
    for (const bool fromFile : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fromFile ? " (file)" : " (text)"));
            emu.ClearCalls();
            // Text without a complete command is no failure: the format is opened and closed, and
            // the reader ends up holding an empty one.
            EXPECT_EQ(DownLoad(c.content, fromFile), KESVAR_OK);
            EXPECT_THAT(Writes(), ElementsAreArray(Download(c.sent)));
            ASSERT_TRUE(format->held);
            EXPECT_THAT(*format->held, ElementsAreArray(c.sent));
        }
    }
}

// The length counts the letter, the blank and the "/". Skipping goes to the line feed and not to
// the next "/", so "Q 1/" and "Y/" disappear with their "F", while "Z/" after the 21-character
// command is sent. The last "F 1/" has no line feed, and the scan ends with it.
TEST_F(FormatDownloadTest, ShortFCommandsOfAFileAreSkippedWithTheirLine) {
    const std::string content =
        "F 1 2/ Q 1/\n"
        "R 2/\n"
        "F 12345678901234567/ Y/\n"   // 20 characters: skipped
        "F 123456789012345678/ Z/\n"  // 21 characters: sent
        "F 1/";                       // skipped to the end of the text
    EXPECT_EQ(DownLoad(content, /*fromFile=*/true), KESVAR_OK);
    EXPECT_THAT(*format->held, ElementsAre("R 2/", "F 123456789012345678/", "Z/"));
}

// Only the position of the dot decides, not whether the rest looks like a path: "Q 1/.abc" holds a
// complete command and is still opened as a file. "abc" has no fourth character from the end, so
// it is a text, and without a "/" it yields no command.
TEST_F(FormatDownloadTest, AnArgumentIsAFileNameWhenItsFourthCharacterFromTheEndIsADot) {
    EXPECT_EQ(DownLoadFormatFile("abc"), KESVAR_OK);  // too short for a name: a format text
    EXPECT_THAT(Writes(), ElementsAre("S a.txt/", "EN/"));
    EXPECT_THAT(messages, IsEmpty());

    WriteFile(".txt", "Z 1/");  // four characters, the first a dot: the shortest name
    EnterDirectory();
    emu.ClearCalls();
    EXPECT_EQ(DownLoadFormatFile(".txt"), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("S a.txt/", "Z 1/", "EN/"));

    emu.ClearCalls();
    EXPECT_EQ(DownLoadFormatFile("Q 1/.abc"), KESVAR_FAILED);  // looks like a name
    EXPECT_THAT(Writes(), IsEmpty());                          // the file is read first
    EXPECT_THAT(AsUtf8(messages), ElementsAre(std::string(kCannotOpen) + "Q 1/.abc"));
}

TEST_F(FormatDownloadTest, AFileThatCannotBeReadGivesItsMessageAndSendsNothing) {
    // The name exists but is a directory, so a check for existence alone would not catch this
    // case.
    std::filesystem::create_directory(directory / "folder.txt");
    const std::vector<std::string> paths = {(directory / "missing.txt").string(),
                                            (directory / "folder.txt").string()};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        emu.ClearCalls();
        messages.clear();
        EXPECT_EQ(DownLoadFormatFile(path.c_str()), KESVAR_FAILED);
        EXPECT_THAT(Writes(), IsEmpty());  // read before "S a.txt/": the reader is not opened
        EXPECT_THAT(AsUtf8(messages), ElementsAre(kCannotOpen + path));
        EXPECT_FALSE(format->inFormat);
    }
}

TEST_F(FormatDownloadTest, ARefusedCommandOfATextStillSendsTheTerminatorAndKeepsTheCode) {
    // The model looks a reply up by the command it receives. The key must therefore be the
    // rewritten field; with "f 1 020 010 3 4/" the entry would never match and the download would
    // succeed.
    format->replies["f 1 010 020 03 04/"] = "05";  // the field as sent, rewritten
    // The text path does not clear the flag at its start and "T" leaves it alone, so the false
    // expected below comes from the failed field.
    reader.cardFormat.barcodeEnabled = true;
    EXPECT_EQ(DownLoad("T 1/f 1 020 010 3 4/B 2/", /*fromFile=*/false), KESVAR_FAILED);
    EXPECT_THAT(Writes(), ElementsAre("S a.txt/", "T 1/", "f 1 010 020 03 04/", "EN/"));
    EXPECT_THAT(AsUtf8(messages), ElementsAre(CommandFailed("f 1 010 020 03 04/")));
    EXPECT_FALSE(reader.cardFormat.barcodeEnabled);
    EXPECT_EQ(ErrorCode(), "05");  // the reader's code is kept
    // The terminator closes what was accepted so far. The reader's earlier format is replaced by
    // this shortened one although the download reports failure, and "B 2/" never goes out.
    EXPECT_THAT(*format->held, ElementsAre("T 1/"));
    EXPECT_FALSE(format->inFormat);  // the reader has left format mode
}

TEST_F(FormatDownloadTest, ARefusedCommandOfAFileStillSendsTheTerminator) {
    format->replies["f 1 010 020 03 04/"] = "05";
    EXPECT_EQ(DownLoad("T 1/f 1 020 010 3 4/B 2/", /*fromFile=*/true), KESVAR_FAILED);
    EXPECT_THAT(Writes(), ElementsAre("S a.txt/", "T 1/", "f 1 010 020 03 04/", "EN/"));
    EXPECT_THAT(AsUtf8(messages), ElementsAre(CommandFailed("f 1 010 020 03 04/")));
    EXPECT_FALSE(reader.cardFormat.barcodeEnabled);
    EXPECT_EQ(ErrorCode(), "05");  // the reader's code is kept
    EXPECT_THAT(*format->held, ElementsAre("T 1/"));
}

TEST_F(FormatDownloadTest, AGarbledCommandOfAFileReconnectsAndStillSendsTheTerminator) {
    // The model still replies "EN", so the wrong echo alone makes the command fail. Unlike a
    // refusal, which keeps the reader's own code, this records "10" and reconnects.
    format->echoes["A 1/"] = "A 2/";
    EXPECT_EQ(DownLoad("A 1/B 2/", /*fromFile=*/true), KESVAR_FAILED);
    EXPECT_TRUE(Reconnected());
    EXPECT_THAT(Writes(), ElementsAre("S a.txt/", "A 1/", "EN/"));
    EXPECT_THAT(AsUtf8(messages), ElementsAre(CommandFailed("A 1/")));
    EXPECT_EQ(ErrorCode(), "10");
}

TEST_F(FormatDownloadTest, ARefusedOpeningSendsNothingMore) {
    // With a reply set for the opening, the model does not enter format mode. The host must then
    // send neither commands nor "EN/", because there is no format to close.
    format->replies["S a.txt/"] = "01";
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "text");
        emu.ClearCalls();
        EXPECT_EQ(DownLoad("A 1/", fromFile), KESVAR_FAILED);
        EXPECT_THAT(Writes(), ElementsAre("S a.txt/"));
        EXPECT_EQ(ErrorCode(), "01");
    }
    // The file is read before the opening: a missing one gives its message, nothing is sent.
    emu.ClearCalls();
    const std::string missing = (directory / "missing.txt").string();
    EXPECT_EQ(DownLoadFormatFile(missing.c_str()), KESVAR_FAILED);
    EXPECT_THAT(Writes(), IsEmpty());
    // The messages were not cleared since the start of the test, so a single one here also shows
    // that the two refused openings gave none.
    EXPECT_THAT(AsUtf8(messages), ElementsAre(kCannotOpen + missing));
}

// A failure at the terminator differs from one at a command: there is no message, no recorded code
// and no reconnection, and the return value alone tells the caller.
TEST_F(FormatDownloadTest, AWrongTerminatorReplyFailsTheDownloadWithoutACode) {
    struct Case {
        const char* name;
        std::string echo;
        std::string reply;
    };
    const Case cases[] = {
        {"echo differs", "EN?", "EN"},
        {"refused", "EN/", "05"},
        {"silent", "", ""},
    };
    for (const bool fromFile : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fromFile ? " (file)" : " (text)"));
            // The entries are overwritten for each case, so echo and reply always belong together.
            // The model closes the format on "EN/" whatever it is told to answer.
            format->echoes["EN/"] = c.echo;
            format->replies["EN/"] = c.reply;
            emu.ClearCalls();
            EXPECT_EQ(DownLoad("A 1/", fromFile), KESVAR_FAILED);
            EXPECT_THAT(Writes(), ElementsAre("S a.txt/", "A 1/", "EN/"));
            EXPECT_FALSE(reader.error.HasError());
            EXPECT_FALSE(Reconnected());
        }
    }
    EXPECT_THAT(messages, IsEmpty());
}

TEST_F(FormatDownloadTest, ACommandLongerThanTheCommandBufferIsRefusedUnsent) {
    // The limit counts the closing "/": 2 + 96 + 1 = 99 characters still pass, one more is
    // refused.
    const std::string longest = "A " + std::string(96, '1') + "/";  // 99 characters
    const std::string tooLong = "A " + std::string(97, '1') + "/";  // 100 characters
    EXPECT_EQ(DownLoad(longest, /*fromFile=*/false), KESVAR_OK);
    EXPECT_THAT(*format->held, ElementsAre(longest));

    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "text");
        emu.ClearCalls();
        messages.clear();
        reader.cardFormat.barcodeEnabled = true;
        // The length is checked when the command's turn comes, not before the opening. The field
        // has already been sent by then, so "EN/" must still close the format; "B 2/" is dropped,
        // and the message shows the long command uncut.
        EXPECT_EQ(DownLoad("f 1 2 3 4 5/" + tooLong + "B 2/", fromFile), KESVAR_FAILED);
        EXPECT_THAT(Writes(), ElementsAre("S a.txt/", "f 1 2 3 4 5/", "EN/"));
        EXPECT_THAT(AsUtf8(messages), ElementsAre(CommandFailed(tooLong)));
        EXPECT_FALSE(reader.cardFormat.barcodeEnabled);
    }
}

TEST_F(FormatDownloadTest, ACommandThatEndsTheReadersFormatModeRefusesTheFormatUnsent) {
    // The reader leaves format mode on "EN/" and on "ONLINE": the rest of the format would
    // reach it as ordinary commands. Such a format is refused before "S a.txt/".
    const struct {
        const char* content;
        const char* early;  // the command named in the message
    } refused[] = {
        {"A 1/\n  EN/\nB 2/", "EN/"},
        {"A 1/\nE; a comment cuts the command\n  N/B 2/", "EN/"},  // as the scan sends it
        {"\"EN/\"", "EN/"},
        {"A 1/ONLINE/", "ONLINE/"},
        {"ONLINE 2/A 1/", "ONLINE 2/"},
    };
    // This gives the reader a known format to keep. It must come before the two flags are set,
    // since a download from a file clears barcodeEnabled at its start and a format without "T"
    // clears barcodeAfterFirst.
    EXPECT_EQ(DownLoad("X 1/", /*fromFile=*/true), KESVAR_OK);
    reader.cardFormat.barcodeEnabled = true;
    reader.cardFormat.barcodeAfterFirst = true;
    reader.error.SetCode("16");
    for (const bool fromFile : {false, true}) {
        for (const auto& c : refused) {
            SCOPED_TRACE(std::string(c.content) + (fromFile ? " (file)" : " (text)"));
            emu.ClearCalls();
            messages.clear();
            // The whole format is scanned before the opening, so even "A 1/" ahead of the early
            // terminator is not sent. Comparing raw text would miss the second case, where "EN/"
            // appears once the comment is cut out.
            EXPECT_EQ(DownLoad(c.content, fromFile), KESVAR_FAILED);
            EXPECT_THAT(Writes(), IsEmpty());
            EXPECT_THAT(AsUtf8(messages), ElementsAre(CommandFailed(c.early)));
            EXPECT_THAT(*format->held, ElementsAre("X 1/"));  // the reader keeps its format
            EXPECT_TRUE(reader.cardFormat.barcodeEnabled);    // and the library its values
            EXPECT_TRUE(reader.cardFormat.barcodeAfterFirst);
            EXPECT_EQ(ErrorCode(), "16");
        }
    }
    // Texts that merely hold the letters are commands like any other; in a file, a short F
    // command takes the rest of its line with it, the terminator too.
    const struct {
        const char* content;
        bool fromFile;
        Commands held;
    } sent[] = {
        {"XEN/ EN 1/ E\nN/ online/", false, {"XEN/", "EN 1/", "E\nN/", "online/"}},
        {"F 1 2/ EN/\nA 1/", true, {"A 1/"}},
    };
    // "EN/" counts only as the complete command, so "EN 1/" and "XEN/" pass, whereas "ONLINE" is
    // also refused with an argument, as in "ONLINE 2/". Case matters too: "online/" is sent.
    for (const auto& c : sent) {
        SCOPED_TRACE(c.content);
        messages.clear();
        EXPECT_EQ(DownLoad(c.content, c.fromFile), KESVAR_OK);
        EXPECT_THAT(*format->held, ElementsAreArray(c.held));
        EXPECT_THAT(messages, IsEmpty());
    }
}

TEST_F(FormatDownloadTest, FileNamesWithSlashesReachTheDownloadWhole) {
    // An absolute path, with a blank and longer than a reader command may be.
    const std::string path = WriteFile("a folder/" + std::string(100, 'n') + "/card.txt", "A 1/");
    // The folder name alone has 100 characters, more than a command may have, so the path must not
    // pass through the command buffer.
    EXPECT_EQ(DownLoadFormatFile(path.c_str()), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("S a.txt/", "A 1/", "EN/"));

    WriteFile("sub/card.txt", "B 2/");
    EnterDirectory();
    EXPECT_EQ(DownLoadFormatFile("sub/card.txt"), KESVAR_OK);  // relative, with "/"
    EXPECT_THAT(*format->held, ElementsAre("B 2/"));
    EXPECT_THAT(messages, IsEmpty());
}

TEST_F(FormatDownloadTest, TheSCommandOfOmrSTakesTheNameUpToItsSlash) {
    WriteFile("card.txt", "A 1/");
    WriteFile("sub/card.txt", "B 2/");
    EnterDirectory();
    // The file's name stays on the host: the reader is sent the fixed "S a.txt/" whatever the file
    // is called.
    EXPECT_EQ(OmrS("S card.txt/"), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("S a.txt/", "A 1/", "EN/"));

    // OmrS cuts its command at the first "/": these names end there.
    for (const auto& [command, name] : std::vector<std::pair<std::string, std::string>>{
             {"S sub/card.txt/", "sub"},
             {"S D:\\FW\\NEW FW.TXT/", "D:\\FW\\NEW FW.TXT"},
             {"S 100%s.txt/", "100%s.txt"},  // a "%" is shown as it stands
             {"S /", ""},
         }) {
        // After "S" the name is taken as a file even without the dot that DownLoadFormatFile looks
        // for: "sub" gives the message for an unreadable file and is not scanned as a format text.
        SCOPED_TRACE(command);
        messages.clear();
        EXPECT_EQ(OmrS(command.c_str()), KESVAR_FAILED);
        EXPECT_THAT(AsUtf8(messages), ElementsAre(kCannotOpen + name));
    }
}

}  // namespace
}  // namespace kesvar::testing
