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
    EXPECT_EQ(lines[1], "00    \xE6\x97\xA0\xE9\x94\x99\xE8\xAF\xAF");  // 无错误
    EXPECT_EQ(lines[17], "16    \xE6\x97\xA0\xE7\xBA\xB8");             // 无纸

    const OmrRun version = RunOmr({"version", "--write", "OMR-TEST"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "OMR-TEST    \n");
    const OmrRun tooLong = RunOmr({"version", "--write", std::string(29, 'x')});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_NE(tooLong.err.find("06"), std::string::npos) << tooLong.err;

    const TempFolder folder;
    std::string image;
    for (int i = 0; i < 300; ++i) image += static_cast<char>(i % 256);
    const OmrRun firmware = RunOmr({"firmware", folder.Write("fw.bin", image)});
    EXPECT_EQ(firmware.status, 0) << firmware.err;
    EXPECT_NE(firmware.out.find("300 bytes"), std::string::npos) << firmware.out;
    EXPECT_EQ(RunOmr({"firmware", folder.File("none.bin")}).status, 2);
}

TEST(OmrHelp, EveryCommandHasHelp) {
    for (const char* command :
         {"demo", "read", "decode", "synth", "sensor", "version", "firmware", "errors"}) {
        const OmrRun run = RunOmr({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << command << ": " << run.out;
    }
    EXPECT_EQ(RunOmr({}).status, 2);
    EXPECT_EQ(RunOmr({"scan"}).status, 2);
}

}  // namespace
