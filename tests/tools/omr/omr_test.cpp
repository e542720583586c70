// omr as a process: the card reads on the emulated reader, the waveform commands, the plots
// and the exit statuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>

#include "omr_process.h"

namespace {

using nlohmann::json;

// The rows of omr demo's table for the emulated reader's built-in demo deck, in hopper order:
// the barcode as decoded, then the record without it.
const std::vector<std::pair<std::string, std::string>> kDemoRows = {
    {"202400000017", "1ABCDABCDABCDABCDABCD"},
    {"202400000024", "1BBCDADCDAA-DABCCABDA"},
    {"202400000031", "1DCBADCBADCBADCBADCBA"},
    {"202400000048", "1AAAA*AAAABBBBCCCCDDD"},
    {"202400000055", "1CDCDCDCDCDCDCDCDCDCD"},
    {"202400000062", "1ABDC--ABDCABDCABDCAB"},
    {"4711202401", "2Y-Y--Y-Y"},
    {"4711202402", "2--YY-Y--"},
    {"4711202403", "2YYYY----"},
    {"BK0421A7", "301"},
    {"BK0977Q2", "302"},
    {"MAP1958X", "312"},
};

// A format without a barcode field, in a file whose name has no three-letter extension.
constexpr const char* kMarksFormat = "; marks only\nL 010/\nF 001 020 01 04 ABCD/\n";

// Three cards; the second card feed is refused as a double sheet, so the second card comes
// with the third feed.
constexpr const char* kDeck =
    "fault: refuse command=R nth=2 code=03\n"
    "card: 1AB,C\"D\n"
    "card: 2\\xB5\\xDA\n"
    "card: 3XYZ\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<int> Numbers(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream in(text);
    for (int value; in >> value;) numbers.push_back(value);
    return numbers;
}

TEST(OmrDemo, ReadsTheDemoDeckCardByCard) {
    const OmrRun run = RunOmr({"demo"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The library writes a "successFlag: " line for each Code 128 reading attempt on the
    // process's standard output; omr sends those to standard error, so that its own standard
    // output holds its own lines only.
    const std::vector<std::string> lines = Lines(run.out);
    int readings = 0;
    for (const std::string& line : lines) EXPECT_NE(line.rfind("successFlag: ", 0), 0u) << line;
    for (const std::string& line : Lines(run.err)) {
        if (line == "successFlag: 1") ++readings;
    }
    EXPECT_EQ(readings, 6);  // one accepted reading per Code 128 sheet
    ASSERT_GT(lines.size(), kDemoRows.size());
    EXPECT_EQ(lines[0].substr(0, 4), "card");
    for (std::size_t i = 0; i < kDemoRows.size(); ++i) {
        std::istringstream row(lines[i + 1]);
        int number = 0;
        std::string barcode, record;
        row >> number >> barcode >> record;
        EXPECT_EQ(number, static_cast<int>(i) + 1) << lines[i + 1];
        EXPECT_EQ(barcode, kDemoRows[i].first) << lines[i + 1];
        EXPECT_EQ(record, kDemoRows[i].second) << lines[i + 1];
    }
    EXPECT_NE(run.out.find("12 cards read; the hopper is empty"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("barcodes: code128 6 of 6 decoded, code39 3 of 3 decoded, i2of5 3 of "
                           "3 decoded"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("failures: none"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("wire time: "), std::string::npos) << run.out;
    // Not a terminal: no progress bar.
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

TEST(OmrRead, JsonHoldsEveryRecordAndTheRefusedFeed) {
    const TempFolder folder;
    const OmrRun run = RunOmr({"read", "--format", folder.Write("marks", kMarksFormat), "--deck",
                               folder.Write("deck.txt", kDeck), "--json"});
    EXPECT_EQ(run.status, 1) << run.err;  // one card feed failed
    const json result = json::parse(run.LastLine());
    ASSERT_EQ(result["cards"].size(), 3u) << result.dump();
    const std::vector<std::pair<std::string, int>> expected = {
        {"1AB,C\"D", 7}, {"2\\xB5\\xDA", 3}, {"3XYZ", 4}};
    // Cards are numbered by feed: the refused second feed keeps its number.
    const int feeds[] = {1, 3, 4};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result["cards"][i]["card"], feeds[i]);
        EXPECT_EQ(result["cards"][i]["record"], expected[i].first);
        EXPECT_EQ(result["cards"][i]["bytes"], expected[i].second);
        EXPECT_TRUE(result["cards"][i]["barcode"].is_null());
    }
    ASSERT_EQ(result["failures"].size(), 1u);
    EXPECT_EQ(result["failures"][0]["attempt"], 2);
    EXPECT_EQ(result["failures"][0]["code"], "03");
    EXPECT_EQ(result["failures"][0]["message"], "\xE5\x8F\x8C\xE5\xBC\xA0\xE9\x94\x99");  // 双张错
    EXPECT_EQ(result["summary"]["cards"], 3);
    // The summary on standard error names the code in English beside the library's message.
    EXPECT_NE(run.err.find("card feed 2: reader error 03: double sheet "
                           "(\xE5\x8F\x8C\xE5\xBC\xA0\xE9\x94\x99)\n"),
              std::string::npos)
        << run.err;
    EXPECT_GT(result["summary"]["wireTimeUs"].get<std::int64_t>(), 0);
}

TEST(OmrRead, ACardWhoseRecordIsCutIsAFailureAndReadingGoesOn) {
    const TempFolder folder;
    const OmrRun run = RunOmr(
        {"read", "--format", folder.Write("marks", kMarksFormat), "--deck",
         folder.Write("deck.txt", "card: 1AAA\ncard: 2BBB\nfault: short-record\ncard: 3CCC\n"),
         "--json"});
    EXPECT_EQ(run.status, 1) << run.err;
    const json result = json::parse(run.LastLine());
    ASSERT_EQ(result["cards"].size(), 2u) << result.dump();
    EXPECT_EQ(result["cards"][0]["record"], "1AAA");
    EXPECT_EQ(result["cards"][1]["record"], "3CCC");
    ASSERT_EQ(result["failures"].size(), 1u);
    EXPECT_EQ(result["failures"][0]["attempt"], 2);
    // The record arrived short: the library keeps the reason after ending the card, and omr
    // shows its message in UTF-8.
    EXPECT_EQ(result["failures"][0]["code"], "18");
    EXPECT_EQ(result["failures"][0]["message"], "反馈信号错误");
}

TEST(OmrRead, CsvGoesToTheOutputFileAndTheSummaryToStandardOutput) {
    const TempFolder folder;
    const std::string csv = folder.File("cards.csv");
    const OmrRun run =
        RunOmr({"read", "--format", folder.Write("marks", kMarksFormat), "--deck",
                folder.Write("deck.txt", kDeck), "--csv", "--output", csv, "--cards", "2"});
    EXPECT_EQ(run.status, 1) << run.err;
    // The refused feed is a row of its own, with the reader's code and message.
    EXPECT_EQ(ReadWholeFile(csv),
              "card,barcode,barcode_ok,record,code,error\n"
              "1,,,\"1AB,C\"\"D\",,\n"
              "2,,,,03,\xE5\x8F\x8C\xE5\xBC\xA0\xE9\x94\x99\n"
              "3,,,2\\xB5\\xDA,,\n");
    EXPECT_NE(run.out.find("2 cards read"), std::string::npos) << run.out;
}

TEST(OmrRead, RefusesWhatItCannotUse) {
    const TempFolder folder;
    const std::string format = folder.Write("marks.txt", kMarksFormat);
    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {{"read", "--format", folder.File("none.txt")}, "none.txt"},
        {{"read", "--format", format, "--deck",
          folder.Write("bad.txt", "card: 1\nbarcode: ean13 1\n")},
         "ean13"},
        {{"read", "--format", format, "--deck", folder.Write("d.txt", "card: 1\n"), "--device"},
         "--device"},
        {{"read", "--format", format, "--json", "--csv"}, "--csv"},
        {{"read", "--format", format, "--reader", "fast"}, "fast"},
    };
    for (const auto& c : cases) {
        const OmrRun run = RunOmr(c.arguments);
        EXPECT_EQ(run.status, 2) << c.says << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// Card formats that the library would refuse, leave the reader half loaded or never decode:
// named with their line by omr format check, and refused by read before anything is sent.
TEST(OmrFormat, CheckNamesEachFaultWithItsLineAndReadRefusesTheFormat) {
    std::string binary;
    for (int i = 0; i < 512; ++i) binary += static_cast<char>(i % 256);
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> says;  // on lines of their own, in this order
    } cases[] = {
        {"long.txt",
         "L 040/\nF " + std::string(98, '1') + "/\n",
         {"long.txt:2: \"F 111", "101 characters; a command holds at most 99"}},
        {"binary.bin", binary, {"binary.bin:1: byte 0x00: this is no text file"}},
        {"empty.txt", "", {"empty.txt: no commands"}},
        {"comments.txt", "; nothing but a comment\n", {"comments.txt: no commands"}},
        {"noslash.txt",
         "L 040\nF 001 020 01 04 ABCD\n",
         {"noslash.txt: no commands",
          "noslash.txt:1: \"L 040\\x0AF 001 020 01 04 ABCD\" has no \"/\""}},
        {"type.txt",
         "L 040/\n\nf 9 030 005 02 12/\n",
         {"type.txt:3: \"f 9 030 005 02 12/\": unknown barcode type 9"}},
        {"length.txt", "f 1 030 005 02 500/", {"length.txt:1: ", "code128 holds at most 123"}},
        {"odd.txt", "f 2 030 005 02 05/", {"odd.txt:1: ", "odd Interleaved 2 of 5 length (5)"}},
        {"few.txt",
         "f 1 030 005/\nf 3 1 2 123456 8/",
         {"few.txt:1: ", "needs five numbers", "few.txt:2: ", "123456 has more than five digits"}},
        {"ends.txt",
         "A 1/\nE; a comment joins the command\n  N/\nB 2/ ONLINE/",
         {"ends.txt:2: \"EN/\": ends the reader's format mode", "ends.txt:4: \"ONLINE/\""}},
    };
    const TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write(c.name, c.content);
        const OmrRun check = RunOmr({"format", "check", path});
        EXPECT_EQ(check.status, 2) << check.out << check.err;
        std::size_t at = 0;
        for (const std::string& part : c.says) {
            at = check.out.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << " in:\n" << check.out;
        }
        // No byte of the file reaches the terminal as it stands.
        for (const char byte : check.out)
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F));

        const OmrRun read =
            RunOmr({"read", "--format", path, "--deck", folder.Write("deck.txt", "card: 1A\n")});
        EXPECT_EQ(read.status, 2) << read.err;
        EXPECT_NE(read.err.find(c.says.front()), std::string::npos) << read.err;
        EXPECT_NE(read.err.find("is not sent to the reader"), std::string::npos) << read.err;
        EXPECT_EQ(read.out, "");  // refused before the reader was brought on line
    }

    const OmrRun sound = RunOmr(
        {"format", "check",
         folder.Write("quiz.txt",
                      "L 040/\nF 001 020 01 04 ABCD/\nf 1 030 005 02 12/\nT 1/\nF 1 2/ EN/\n")});
    EXPECT_EQ(sound.status, 0) << sound.out;
    EXPECT_EQ(sound.out, folder.File("quiz.txt") +
                             ": 4 commands for the reader; barcode field: code128, 12 characters, "
                             "lines 30 to 5, after the record's first byte\n");
    EXPECT_EQ(RunOmr({"format", "check", folder.File("none.txt")}).status, 2);
    EXPECT_EQ(RunOmr({"format"}).status, 2);
}

TEST(OmrDecode, BadInputIsRefusedWithStatusTwo) {
    std::string tooMany;
    for (int i = 0; i < 10000; ++i) tooMany += "100 ";
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        std::string says;
    } cases[] = {
        {{"--type", "1", "--length", "12"}, "10 20 x 40", "line 1: 'x'"},
        {{"--type", "1", "--length", "12"}, "10 20\n30 256\n", "line 2: '256'"},
        {{"--type", "1", "--length", "12"}, "10 -5", "'-5'"},
        {{"--type", "1", "--length", "12"}, "10 1.5", "'1.5'"},
        {{"--type", "1", "--length", "12"}, " \n\t\n", "no samples"},
        {{"--type", "1", "--length", "12"}, garbage, "is not a number"},
        {{"--type", "1", "--length", "12"}, tooMany, "9999"},
        {{"--type", "ean13", "--length", "12"}, "10 20", "ean13"},
        {{"--type", "code128", "--length", "124"}, "10 20", "0 to 123"},
        {{"--type", "code39", "--length", "-1"}, "10 20", "-1"},
        {{"--type", "2", "--length", "4", "--from-line", "30"}, "10 20", "--to-line"},
        {{"--type", "2", "--length", "4", "/no/such/file"}, "", "/no/such/file"},
        // An input that never ends is refused at its first token that cannot be a number.
        {{"--type", "2", "--length", "4", "/dev/zero"}, "", "is not a number"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"decode"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const OmrRun run = RunOmr(arguments, c.input);
        EXPECT_EQ(run.status, 2) << c.says << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

TEST(OmrSynth, WritesTheSensorSamplesOfTheSymbol) {
    // Code 128 set C, 12 digits: Start, FNC1, six pairs and the check symbol of 11 modules
    // each, Stop of 13, and two quiet zones of 10: 132 modules, 4 samples a module.
    const OmrRun run = RunOmr({"synth", "--type", "code128", "--text", "202400000017"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<int> samples = Numbers(run.out);
    ASSERT_EQ(samples.size(), 528u);
    for (const int sample : samples) ASSERT_TRUE(sample >= 0 && sample <= 255) << sample;
    // The quiet zone is paper (200), the first bar ink (40), give or take the noise.
    EXPECT_NEAR(samples[10], 200, 10);
    EXPECT_NEAR(samples[43], 40, 10);

    EXPECT_EQ(RunOmr({"synth", "--type", "1", "--text", "202400000017"}).out, run.out);
    EXPECT_NE(RunOmr({"synth", "--type", "1", "--text", "202400000017", "--seed", "9"}).out,
              run.out);
    const OmrRun reversed = RunOmr({"synth", "--type", "1", "--text", "202400000017", "--direction",
                                    "reverse", "--noise", "0"});
    EXPECT_EQ(Numbers(reversed.out).size(), 528u);

    const OmrRun odd = RunOmr({"synth", "--type", "1", "--text", "123"});
    EXPECT_EQ(odd.status, 2);
    EXPECT_NE(odd.err.find("even number of digits"), std::string::npos) << odd.err;
    EXPECT_EQ(RunOmr({"synth", "--type", "3", "--text", "A", "--samples-per-module", "0"}).status,
              2);
}

TEST(OmrDecode, SynthesisedWaveformGoesThroughTheWholeCommand) {
    const OmrRun synth = RunOmr({"synth", "--type", "code39", "--text", "AB12"});
    ASSERT_EQ(synth.status, 0) << synth.err;
    const OmrRun plain = RunOmr({"decode", "--type", "3", "--length", "4", "-"}, synth.out);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.LastLine(), "AB12");
    // Read from the lower line up: the samples are reversed, and Code 39 reads them backwards.
    const OmrRun withJson = RunOmr({"decode", "--type", "code39", "--length", "4", "--from-line",
                                    "5", "--to-line", "30", "--json"},
                                   synth.out);
    EXPECT_EQ(withJson.status, 0) << withJson.err;
    const json result = json::parse(withJson.LastLine());
    EXPECT_EQ(result["text"], "AB12");
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["samples"], Numbers(synth.out).size());
    // One character more than the field holds: not decoded, dots, status 1.
    const OmrRun tooShort = RunOmr({"decode", "--type", "3", "--length", "3", "-"}, synth.out);
    EXPECT_EQ(tooShort.status, 1) << tooShort.err;
    EXPECT_EQ(tooShort.LastLine(), "...");
}

TEST(OmrDecode, AnOddInterleaved2of5LengthIsNeverDecoded) {
    // Digits come in pairs: a field of odd length cannot hold a reading, not even the first
    // digits of a longer barcode.
    const struct {
        const char* text;
        const char* length;
        const char* shown;
    } cases[] = {{"0123", "3", "..."}, {"012345", "5", "....."}, {"012345", "7", "......."}};
    for (const auto& c : cases) {
        const OmrRun synth = RunOmr({"synth", "--type", "i2of5", "--text", c.text});
        ASSERT_EQ(synth.status, 0) << synth.err;
        for (const char* reader : {"spec", "robust"}) {
            const OmrRun run = RunOmr(
                {"decode", "--type", "2", "--length", c.length, "--reader", reader}, synth.out);
            EXPECT_EQ(run.status, 1) << c.text << " " << reader << ": " << run.err;
            EXPECT_EQ(run.LastLine(), c.shown) << c.text << " " << reader;
        }
    }
}

// The field's lines put the samples in the reading order as a card read would: Code 128's
// successFlag lines tell which reading direction took the symbol. Scanned start first and
// kept as received (from a higher line to a lower one), the forward reading takes it; read
// from the lower line up, the samples are reversed and only the second, reverse reading does.
TEST(OmrDecode, TheFieldsLinesChooseTheSampleOrder) {
    const OmrRun synth = RunOmr({"synth", "--type", "code128", "--text", "123456"});
    ASSERT_EQ(synth.status, 0) << synth.err;
    const struct {
        const char* fromLine;
        const char* toLine;
        const char* out;
    } cases[] = {
        {"30", "5", "successFlag: 1\n123456\n"},
        {"5", "30", "successFlag: 0\nsuccessFlag: 1\n123456\n"},
        {"5", "5", "successFlag: 0\nsuccessFlag: 1\n123456\n"},
    };
    for (const auto& c : cases) {
        const OmrRun decode = RunOmr({"decode", "--type", "1", "--length", "6", "--from-line",
                                      c.fromLine, "--to-line", c.toLine, "-"},
                                     synth.out);
        EXPECT_EQ(decode.status, 0) << decode.err;
        EXPECT_EQ(decode.out, c.out) << c.fromLine << " " << c.toLine;
    }
}

// The PNG signature, then the IHDR chunk (length 13) with the image's width and height.
void ExpectPng(const std::string& path) {
    const std::string png = ReadWholeFile(path);
    ASSERT_GE(png.size(), 33u) << path;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_EQ(png.substr(8, 8), std::string("\0\0\0\x0DIHDR", 8));
    const auto be32 = [&](std::size_t at) {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_GT(be32(16), 0u);
    EXPECT_GT(be32(20), 0u);
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

TEST(OmrPlot, DecodeAndSensorWritePngFiles) {
    const TempFolder folder;
    const OmrRun synth = RunOmr({"synth", "--type", "i2of5", "--text", "1234"});
    ASSERT_EQ(synth.status, 0) << synth.err;
    const OmrRun decode = RunOmr(
        {"decode", "--type", "2", "--length", "4", "--plot", folder.File("wave.png")}, synth.out);
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(decode.LastLine(), "1234");
    ExpectPng(folder.File("wave.png"));

    const OmrRun gray = RunOmr({"sensor", "--plot", folder.File("gray.png")});
    EXPECT_EQ(gray.status, 0) << gray.err;
    ExpectPng(folder.File("gray.png"));
    // 48 channels per sensor, one white level each.
    EXPECT_NE(gray.out.find("sensor A (48 samples)"), std::string::npos) << gray.out;
    EXPECT_NE(gray.out.find("sensor B (48 samples)"), std::string::npos) << gray.out;

    const OmrRun area =
        RunOmr({"sensor", "--area", "1", "1", "2", "4", "--plot", folder.File("area.png")});
    EXPECT_EQ(area.status, 0) << area.err;
    EXPECT_NE(area.out.find("block A (8 samples)"), std::string::npos) << area.out;
    EXPECT_NE(area.out.find("block B (8 samples)"), std::string::npos) << area.out;
    ExpectPng(folder.File("area.png"));
}

TEST(OmrReader, ErrorsVersionAndFirmware) {
    const OmrRun errors = RunOmr({"errors"});
    ASSERT_EQ(errors.status, 0) << errors.err;
    const std::vector<std::string> lines = Lines(errors.out);
    ASSERT_EQ(lines.size(), 22u);  // a heading and codes 00 to 20
    EXPECT_EQ(lines[1], "00    no error (\xE6\x97\xA0\xE9\x94\x99\xE8\xAF\xAF)");      // 无错误
    EXPECT_EQ(lines[4], "03    double sheet (\xE5\x8F\x8C\xE5\xBC\xA0\xE9\x94\x99)");  // 双张错
    EXPECT_EQ(lines[17], "16    no paper (\xE6\x97\xA0\xE7\xBA\xB8)");                 // 无纸

    const OmrRun version = RunOmr({"version", "--write", "OMR-TEST"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "OMR-TEST    \n");
    const OmrRun tooLong = RunOmr({"version", "--write", std::string(29, 'x')});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_NE(tooLong.err.find("06"), std::string::npos) << tooLong.err;

    const TempFolder folder;
    std::string image;
    for (int i = 0; i < 300; ++i) image += static_cast<char>(i % 256);
    const OmrRun firmware = RunOmr({"firmware", folder.Write("fw.bin", image), "--yes"});
    EXPECT_EQ(firmware.status, 0) << firmware.err;
    EXPECT_NE(firmware.out.find("300 bytes confirmed"), std::string::npos) << firmware.out;
    EXPECT_EQ(RunOmr({"firmware", folder.File("none.bin"), "--yes"}).status, 2);
}

TEST(OmrFirmware, ShowsTheFileAndAsksBeforeItReplacesTheReadersProgram) {
    const TempFolder folder;
    // CRC-32's check value: the CRC of "123456789" is cbf43926.
    const std::string file = folder.Write("main.hex", "123456789");
    const std::string shown = "firmware " + file + ": 9 bytes, CRC-32 cbf43926";
    const std::string downloaded = "firmware " + file + " downloaded: 9 bytes confirmed";

    // Off a terminal nothing is sent without --yes.
    const OmrRun unasked = RunOmr({"firmware", file});
    EXPECT_EQ(unasked.status, 2);
    EXPECT_NE(unasked.out.find(shown), std::string::npos) << unasked.out;
    EXPECT_NE(unasked.err.find("--yes"), std::string::npos) << unasked.err;
    EXPECT_EQ(unasked.out.find("downloaded"), std::string::npos) << unasked.out;

    // On a terminal omr asks; only a yes downloads.
    const struct {
        const char* typed;
        int status;
        bool sent;
    } answers[] = {{"y\n", 0, true}, {"yes\n", 0, true}, {"n\n", 1, false}, {"\n", 1, false}};
    for (const auto& a : answers) {
        const OmrRun run = RunOmrOnTerminal({"firmware", file}, a.typed);
        EXPECT_EQ(run.status, a.status) << a.typed << run.out;
        EXPECT_NE(run.out.find(shown), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("replace the reader's program with it? [y/N]"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find(downloaded) != std::string::npos, a.sent) << a.typed << run.out;
    }

    // An empty file is refused before anything is asked or sent, --yes or not.
    const std::string empty = folder.Write("empty.hex", "");
    for (const OmrRun& run :
         {RunOmr({"firmware", empty, "--yes"}), RunOmrOnTerminal({"firmware", empty}, "y\n")}) {
        EXPECT_EQ(run.status, 2);
        EXPECT_NE((run.out + run.err).find("is empty"), std::string::npos) << run.out << run.err;
        EXPECT_EQ((run.out + run.err).find("[y/N]"), std::string::npos) << run.out;
    }
}

TEST(OmrHelp, EveryCommandHasHelp) {
    for (const char* command : {"demo", "read", "decode", "synth", "sensor", "version", "firmware",
                                "errors", "format", "devices"}) {
        const OmrRun run = RunOmr({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << command << ": " << run.out;
    }
    EXPECT_EQ(RunOmr({}).status, 2);
    EXPECT_EQ(RunOmr({"scan"}).status, 2);
}

}  // namespace
