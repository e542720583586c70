// ReadCode128 on element-centre lists built from the module widths of known symbols and of
// the emulated reader's encoder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "barcode/code128/code128_reader.h"
#include "code128_fixture.h"
#include "kesvar_emulator/barcode.h"

namespace kesvar {
namespace {

using ::testing::ElementsAre;
using namespace test;

// Start C, FNC1, 12, 34, 56, check 42 ((105 + 102 + 24 + 102 + 224) mod 103), stop.
const std::vector<std::string_view> kSymbol{kStartC,  kFnc1,    kValue12, kValue34,
                                            kValue56, kValue42, kStop};
constexpr int kPairCount = 3;  // 43 elements = 6 x 3 + 25

class ReadCode128Test : public ::testing::Test {
protected:
    Code128Outcome Read(const TurnList& turns, bool reverse, int pairCount = kPairCount) {
        return ReadCode128(turns, patterns, table, pairCount, reverse,
                           [this](bool flag) { flags.push_back(flag); });
    }

    PatternSymbols table = Code128PatternSymbols();
    PatternList patterns;
    std::vector<bool> flags;
};

TEST_F(ReadCode128Test, ReadsTheSymbolInTheDirectionOfTheScan) {
    const struct {
        bool stopEndFirst;
        double samplesPerModule;
    } scans[] = {{false, 40.0}, {true, 40.0}, {false, 23.7}, {true, 61.3}};
    for (const auto& scan : scans) {
        SCOPED_TRACE(scan.samplesPerModule);
        patterns.clear();
        flags.clear();
        const TurnList turns =
            ElementCentres(ElementWidths(kSymbol, scan.stopEndFirst), scan.samplesPerModule);
        ASSERT_EQ(turns.size(), 43u);
        EXPECT_EQ(Read(turns, scan.stopEndFirst), Code128Outcome::Read);
        EXPECT_THAT(patterns, ElementsAre(kFnc1, kValue12, kValue34, kValue56, kValue42));
        EXPECT_THAT(flags, ElementsAre(true));
    }
}

TEST_F(ReadCode128Test, AStopEndFirstScanPassesTheForwardStartTestButIsNotRead) {
    // The stop character read backwards (2 1 1 1 3 3 2, sums 3 2 2 4 6) admits 3 2 3 5 5.
    const TurnList turns = ElementCentres(ElementWidths(kSymbol, true), 40.0);
    const Code128Outcome outcome = Read(turns, false);
    EXPECT_NE(outcome, Code128Outcome::NoStart);
    EXPECT_NE(outcome, Code128Outcome::Read);
    EXPECT_THAT(flags, ElementsAre(false));
}

TEST_F(ReadCode128Test, TakesTheSymbolSizeFromTheListNotFromPairCount) {
    // 43 centres with pairCount 2 (37 expected): K = 7 all the same, four data characters.
    const TurnList turns = ElementCentres(ElementWidths(kSymbol), 40.0);
    EXPECT_EQ(Read(turns, false, 2), Code128Outcome::Read);
    EXPECT_THAT(patterns, ElementsAre(kFnc1, kValue12, kValue34, kValue56, kValue42));
}

TEST_F(ReadCode128Test, TooFewCentresReturnAtOnceWithoutTheFlagLine) {
    TurnList turns = ElementCentres(ElementWidths(kSymbol), 40.0);
    turns.pop_back();
    patterns = {"keep"};
    for (const bool reverse : {false, true}) {
        EXPECT_EQ(Read(turns, reverse), Code128Outcome::TooFewCentres);
    }
    EXPECT_THAT(patterns, ElementsAre("keep"));
    EXPECT_TRUE(flags.empty());
    // A list too short for any symbol (start, check, stop: 19 centres) is refused whatever
    // pairCount says.
    EXPECT_EQ(Read(TurnList(18, 0.0), false, -2), Code128Outcome::TooFewCentres);
    EXPECT_EQ(Read(TurnList{}, false, -5), Code128Outcome::TooFewCentres);
    EXPECT_TRUE(flags.empty());
}

TEST_F(ReadCode128Test, RejectsDamagedSymbolsWithTheirOutcome) {
    const struct {
        const char* name;
        std::vector<std::string_view> characters;
        Code128Outcome outcome;
    } cases[] = {
        // Start A (sums 3 2 5 5 3) and Start B (3 2 3 3 5) fail the Start C test: the outcome
        // the reader state records as code "10".
        {"StartA",
         {kStartA, kFnc1, kValue12, kValue34, kValue56, kValue42, kStop},
         Code128Outcome::NoStart},
        {"StartB",
         {kStartB, kFnc1, kValue12, kValue34, kValue56, kValue42, kStop},
         Code128Outcome::NoStart},
        // The stop's fourth element three modules wide: sums 6 and 4 where 4 and 2 belong.
        {"DamagedStop",
         {kStartC, kFnc1, kValue12, kValue34, kValue56, kValue42, "2333112"},
         Code128Outcome::NoStop},
        // A stop whose last bar is five modules: its last sum 6 where 3 belongs.
        {"WideLastBar",
         {kStartC, kFnc1, kValue12, kValue34, kValue56, kValue42, "2331115"},
         Code128Outcome::NoStop},
        {"CheckOneLow",
         {kStartC, kFnc1, kValue12, kValue34, kValue56, kValue41, kStop},
         Code128Outcome::NoCheck},
        {"CheckOneHigh",
         {kStartC, kFnc1, kValue12, kValue34, kValue56, kValue43, kStop},
         Code128Outcome::NoCheck},
        {"CheckOfOtherData",
         {kStartC, kFnc1, kValue34, kValue12, kValue56, kValue42, kStop},
         Code128Outcome::NoCheck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool stopEndFirst : {false, true}) {
            patterns.clear();
            flags.clear();
            const TurnList turns = ElementCentres(ElementWidths(c.characters, stopEndFirst), 40.0);
            EXPECT_EQ(Read(turns, stopEndFirst), c.outcome);
            EXPECT_THAT(flags, ElementsAre(false));
        }
    }
}

TEST_F(ReadCode128Test, EitherWayReadsForwardThenInReverse) {
    const struct {
        const char* name;
        std::vector<std::string_view> characters;
        bool stopEndFirst;
        int dropped;  // centres taken off the end
        bool read;
        bool noStart;
        std::vector<bool> flags;
    } cases[] = {
        {"Forward", kSymbol, false, 0, true, false, {true}},
        {"StopEndFirst", kSymbol, true, 0, true, false, {false, true}},
        // Start A fails the Start C test forward; in reverse its stop read backwards does not
        // (the stop's sums admit Start C's), and the reading fails later.
        {"StartA",
         {kStartA, kFnc1, kValue12, kValue34, kValue56, kValue42, kStop},
         false,
         0,
         false,
         true,
         {false, false}},
        {"CheckOneLow",
         {kStartC, kFnc1, kValue12, kValue34, kValue56, kValue41, kStop},
         true,
         0,
         false,
         false,
         {false, false}},
        // Start A at both ends (the last one with a bar more, for the stop's seven elements):
        // neither reading's start character fits, so neither needs the widths between.
        {"NoStartEitherWay",
         {kStartA, kFnc1, kValue12, kValue34, kValue56, kValue42, "2114121"},
         false,
         0,
         false,
         true,
         {false, false}},
        {"TooFewCentres", kSymbol, false, 1, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TurnList turns = ElementCentres(ElementWidths(c.characters, c.stopEndFirst), 40.0);
        turns.resize(turns.size() - static_cast<std::size_t>(c.dropped));
        // The two readings one after the other, as the recognition made them.
        flags.clear();
        bool read = false;
        bool noStart = false;
        for (const bool reverse : {false, true}) {
            patterns.clear();
            const Code128Outcome outcome = Read(turns, reverse);
            noStart = noStart || outcome == Code128Outcome::NoStart;
            if (outcome == Code128Outcome::Read) {
                read = true;
                break;
            }
        }
        const PatternList one = patterns;
        const std::vector<bool> oneFlags = flags;
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(noStart, c.noStart);
        EXPECT_EQ(oneFlags, c.flags);

        flags.clear();
        patterns = {"cleared"};
        const Code128Readings readings = ReadCode128EitherWay(
            turns, patterns, table, kPairCount, [this](bool flag) { flags.push_back(flag); });
        EXPECT_EQ(readings.read, c.read);
        EXPECT_EQ(readings.noStart, c.noStart);
        EXPECT_EQ(flags, c.flags);
        if (c.read) {
            EXPECT_THAT(patterns, ElementsAre(kFnc1, kValue12, kValue34, kValue56, kValue42));
        }
        if (!c.flags.empty()) {
            EXPECT_EQ(patterns, one);
        }
    }
}

TEST_F(ReadCode128Test, KeepsTheDataPatternsOfAFailedCheck) {
    const TurnList turns = ElementCentres(
        ElementWidths({kStartC, kFnc1, kValue12, kValue34, kValue56, kValue43, kStop}), 40.0);
    EXPECT_EQ(Read(turns, false), Code128Outcome::NoCheck);
    EXPECT_THAT(patterns, ElementsAre(kFnc1, kValue12, kValue34, kValue56));
}

TEST_F(ReadCode128Test, ReadsASymbolWithoutTheFlagHook) {
    const TurnList turns = ElementCentres(ElementWidths(kSymbol), 40.0);
    EXPECT_EQ(ReadCode128(turns, patterns, table, kPairCount, false, {}), Code128Outcome::Read);
}

// Centres of random symbols of the encoder, jittered by less than a twentieth of a module:
// every pair width still rounds to its own value, so each reading in the direction of the
// scan gives the encoder's characters, and the text after FNC1 is the digits.
TEST(ReadCode128Symbols, SlightlyJitteredCentresReadTheEncodersSymbol) {
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 300; ++round) {
        std::string digits;
        const int length = 2 * (1 + static_cast<int>(random() % 6));
        for (int i = 0; i < length; ++i) digits.push_back(static_cast<char>('0' + random() % 10));
        std::vector<double> widths = emu::EncodeCode128(digits).widths;
        const bool stopFirst = random() % 2 == 1;
        if (stopFirst) std::reverse(widths.begin(), widths.end());
        const double samplesPerModule = 20.0 + 40.0 * unit(random);
        TurnList turns = ElementCentres(widths, samplesPerModule);
        for (double& centre : turns) centre += 0.05 * samplesPerModule * (2.0 * unit(random) - 1.0);
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << digits);

        PatternList patterns;
        ASSERT_EQ(ReadCode128(turns, patterns, Code128PatternSymbols(), length / 2, stopFirst, {}),
                  Code128Outcome::Read);
        WorkText text;
        AssembleCode128Text(Code128PatternSymbols(), patterns, text);
        EXPECT_EQ(std::string(text.data()).substr(4, digits.size()), digits);
    }
}

// A symbol scanned stop end first can pass every step of the forward reading, which the
// recognition then takes: 586376 (Start C, FNC1, 58, 63, 76, check 95, stop) read forward
// from its exact centres gives the data 23 67 75 64 and the check 22.
TEST(ReadCode128Symbols, AStopFirstScanThatTheForwardReadingTakes) {
    std::vector<double> widths = emu::EncodeCode128("586376").widths;
    std::reverse(widths.begin(), widths.end());
    const TurnList turns = ElementCentres(widths, 40.0);
    PatternList patterns;
    EXPECT_EQ(ReadCode128(turns, patterns, Code128PatternSymbols(), 3, false, {}),
              Code128Outcome::Read);
    EXPECT_THAT(patterns, ElementsAre("312131", "141122", "241211", "111422", "223112"));
}

}  // namespace
}  // namespace kesvar
