// The ordered candidate search of the data and check characters, on hand-made candidate
// tables, and the check rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "barcode/code128/code128_symbol_search.h"
#include "code128_fixture.h"

namespace kesvar {
namespace {

using ::testing::ElementsAre;
using namespace test;

// Candidates and distances of measured pair widths: the nearest integer first, on a half
// the larger one.
struct Pairs {
    PairCandidates candidates;
    RoundingDistances distances;

    void Add(double x) {
        const double whole = std::floor(x);
        const int c = static_cast<int>(whole);
        if (x - whole < 0.5) {
            candidates.push_back({c, c + 1, c - 1});
            distances.push_back(x - whole);
        } else {
            candidates.push_back({c + 1, c, c + 2});
            distances.push_back(whole + 1 - x);
        }
    }
    void Add(const std::vector<double>& xs) {
        for (const double x : xs) Add(x);
    }
};

// Five pair widths inside Start C (3 2 3 5 5), then the pair widths of the data characters.
Pairs AfterStartC(const std::vector<double>& xs) {
    Pairs pairs;
    pairs.Add({3, 2, 3, 5, 5});
    pairs.Add(xs);
    return pairs;
}

// The nearest integers 4 3 3 4 5 4 after a two-module bar give 2 1 2 2 3 1, no Code 128
// pattern (its bars add up to an odd count). One step down at position 4 gives 212222 ("00"),
// one step down at position 0 gives 121322 ("04"); the position searched innermost (the larger
// rounding distance, the later one on a tie) changes first and wins.
TEST(MatchDataSymbols, TheFirstFittingCombinationInSearchOrderWins) {
    const struct {
        const char* name;
        double position0;
        double position4;
        std::string_view expected;
    } cases[] = {
        {"Position4Inner", 3.6, 4.55, kValue00},        // distances 0.4 and 0.45
        {"Position0Inner", 3.55, 4.6, kValue04},        // distances 0.45 and 0.4
        {"TieKeepsPositionOrder", 3.5, 4.5, kValue00},  // distances 0.5 and 0.5
    };
    // The library's table, whose patterns are matched to the candidates directly, and the
    // same entries as a table of one's own (no index), which the combinations are searched in.
    const PatternSymbols own = Code128PatternSymbols();
    const PatternSymbols searched{own.byPattern, nullptr};
    for (const auto& c : cases) {
        for (const PatternSymbols& table : {own, searched}) {
            SCOPED_TRACE(std::string(c.name) + (table.index ? ", own table" : ", searched"));
            const Pairs pairs = AfterStartC({c.position0, 3, 3, 4, c.position4, 4});
            PatternList patterns;
            int lastWidth = 0;
            ASSERT_TRUE(
                MatchDataSymbols(pairs.candidates, pairs.distances, 1, patterns, lastWidth, table));
            EXPECT_THAT(patterns, ElementsAre(c.expected));
            EXPECT_EQ(lastWidth, c.expected.back() - '0');
        }
    }
}

TEST(MatchDataSymbols, TheOwnTableReadsAsTheSearchOnNoisyPairWidths) {
    // Characters of the table, their pair widths measured up to 1.5 modules off (beyond the
    // candidates at times), read with the library's table and searched in its entries.
    const PatternSymbols own = Code128PatternSymbols();
    const PatternSymbols searched{own.byPattern, nullptr};
    std::mt19937 random(128);
    std::uniform_real_distribution<double> noise(-1.5, 1.5);
    int read = 0;
    int refused = 0;
    for (int round = 0; round < 2000; ++round) {
        Pairs pairs = AfterStartC({});
        int previous = 2;
        for (int character = 0; character < 3; ++character) {
            const std::string_view pattern =
                own.byPattern[random() % (own.byPattern.size())].pattern;
            for (std::size_t i = 0; i < 6 && i < pattern.size(); ++i) {
                const int width = pattern[i] - '0';
                pairs.Add(previous + width + (round % 4 == 0 ? 0.0 : noise(random)));
                previous = width;
            }
        }
        PatternList ownPatterns;
        PatternList searchedPatterns;
        int ownLast = -1;
        int searchedLast = -1;
        const bool ownRead =
            MatchDataSymbols(pairs.candidates, pairs.distances, 3, ownPatterns, ownLast, own);
        ASSERT_EQ(ownRead, MatchDataSymbols(pairs.candidates, pairs.distances, 3, searchedPatterns,
                                            searchedLast, searched))
            << round;
        ASSERT_EQ(ownPatterns, searchedPatterns) << round;
        ASSERT_EQ(ownLast, searchedLast) << round;
        (ownRead ? read : refused) += 1;
    }
    // Both outcomes are among the rounds.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

TEST(MatchDataSymbols, ReadsCharacterAfterCharacter) {
    const struct {
        const char* name;
        std::vector<double> pairWidths;  // after the two-module bar of Start C
        std::vector<std::string_view> expected;
        int lastWidth;
    } cases[] = {
        // First character: 212222 at the nearest integers, position 4 the innermost. The
        // second character alone would search position 0 innermost and read "04"; it reads
        // "00" in the first one's order.
        {"SharedSearchOrder",
         {3.7, 3, 3, 4, 3.6, 4, /**/ 3.55, 3, 3, 4, 4.6, 4},
         {kValue00, kValue00},
         2},
        // FNC1 411131 ends in a one-module bar: 34 (131123) then shows 2 4 4 2 3 5.
        {"FollowsTheLastElement", {6, 5, 2, 2, 4, 4, /**/ 2, 4, 4, 2, 3, 5}, {kFnc1, kValue34}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pairs pairs = AfterStartC(c.pairWidths);
        PatternList patterns;
        int lastWidth = 0;
        ASSERT_TRUE(MatchDataSymbols(pairs.candidates, pairs.distances, 2, patterns, lastWidth,
                                     Code128PatternSymbols()));
        EXPECT_THAT(patterns, ::testing::ElementsAreArray(c.expected));
        EXPECT_EQ(lastWidth, c.lastWidth);
    }
}

TEST(MatchDataSymbols, KeepsTheCharactersFoundBeforeOneThatFitsNothing) {
    // 00, then pair widths far from any character.
    const Pairs pairs = AfterStartC({4, 3, 3, 4, 4, 4, /**/ 9, 9, 9, 9, 9, 9});
    PatternList patterns;
    int lastWidth = -7;
    EXPECT_FALSE(MatchDataSymbols(pairs.candidates, pairs.distances, 2, patterns, lastWidth,
                                  Code128PatternSymbols()));
    EXPECT_THAT(patterns, ElementsAre(kValue00));
    EXPECT_EQ(lastWidth, -7);
    // A character beyond the pair widths fits nothing either.
    const Pairs oneCharacter = AfterStartC({4, 3, 3, 4, 4, 4});
    patterns.clear();
    EXPECT_FALSE(MatchDataSymbols(oneCharacter.candidates, oneCharacter.distances, 2, patterns,
                                  lastWidth, Code128PatternSymbols()));
    EXPECT_THAT(patterns, ElementsAre(kValue00));
}

TEST(MatchDataSymbols, RejectsWidthsOutsideOneToFourAndSumsOtherThanEleven) {
    // A table that knows the pattern of the nearest integers: only the width rules can refuse
    // it, and no other combination gives the same widths.
    const struct {
        const char* pattern;
        std::vector<double> pairWidths;  // after the two-module bar of Start C
        bool read;
    } cases[] = {
        {"212222", {4, 3, 3, 4, 4, 4}, true},   // 11 modules: read
        {"212221", {4, 3, 3, 4, 4, 3}, false},  // 10 modules
        {"212223", {4, 3, 3, 4, 4, 5}, false},  // 12 modules
        {"511121", {7, 6, 2, 2, 3, 3}, false},  // a width of 5
        {"104222", {3, 1, 4, 6, 4, 4}, false},  // a width of 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const SymbolPattern entry[] = {{"00", c.pattern}};
        const PatternSymbols table{entry};
        const Pairs pairs = AfterStartC(c.pairWidths);
        PatternList patterns;
        int lastWidth = 0;
        EXPECT_EQ(
            MatchDataSymbols(pairs.candidates, pairs.distances, 1, patterns, lastWidth, table),
            c.read);
    }
}

TEST(MatchDataSymbols, NoDataCharactersLeaveTheStartCBar) {
    const Pairs pairs = AfterStartC({});
    PatternList patterns;
    int lastWidth = 0;
    EXPECT_TRUE(MatchDataSymbols(pairs.candidates, pairs.distances, 0, patterns, lastWidth,
                                 Code128PatternSymbols()));
    EXPECT_TRUE(patterns.empty());
    EXPECT_EQ(lastWidth, 2);
}

// The pair widths of a check character after an element of lastWidth, then the straddling
// pair width and the six of the stop character (2 3 3 1 1 1 2).
Pairs CheckThenStop(std::string_view check, int lastWidth, const std::vector<double>& noise) {
    Pairs pairs;
    int previous = lastWidth;
    for (std::size_t i = 0; i < check.size(); ++i) {
        const int width = check[i] - '0';
        pairs.Add(previous + width + (i < noise.size() ? noise[i] : 0.0));
        previous = width;
    }
    pairs.Add({previous + 2.0, 5, 6, 4, 2, 2, 3});
    return pairs;
}

TEST(MatchCheckSymbol, AppendsTheOnlyPatternWithTheCheckValue) {
    // FNC1 12 34 56: check value 557 mod 103 = 42.
    const PatternList data{std::string(kFnc1), std::string(kValue12), std::string(kValue34),
                           std::string(kValue56)};
    // The library's table, whose check pattern is looked for directly, and the same entries as
    // a table of one's own (no index), which the combinations are searched in.
    const PatternSymbols own = Code128PatternSymbols();
    const PatternSymbols searched{own.byPattern, nullptr};
    const struct {
        const char* name;
        std::string_view printed;
        std::vector<double> noise;
        bool read;
    } cases[] = {
        {"Exact", kValue42, {}, true},
        // 42 printed, its last pair width measured 0.55 short: the nearest integers give
        // 112223 (no symbol), then the innermost position (the largest distance) steps to 42.
        {"LastPairWidthOff", kValue42, {0.3, -0.2, 0.1, 0.4, -0.3, -0.55}, true},
        // 1.2 too wide: the pair width printed is the third of its candidates, 1.6 none of them.
        {"PairWidthAtItsThirdCandidate", kValue42, {0, 0, 1.2}, true},
        {"PairWidthBeyondItsCandidates", kValue42, {0, 0, 1.6}, false},
        {"CheckOneLow", kValue41, {}, false},
        {"CheckOneHigh", kValue43, {}, false},
    };
    for (const auto& c : cases) {
        for (const PatternSymbols& table : {own, searched}) {
            SCOPED_TRACE(std::string(c.name) + (table.index ? ", own table" : ", searched"));
            const Pairs pairs = CheckThenStop(c.printed, 1, c.noise);  // 56 ends in a 1-module bar
            PatternList patterns = data;
            EXPECT_EQ(MatchCheckSymbol(pairs.candidates, pairs.distances, 1, patterns, table),
                      c.read);
            if (c.read) {
                EXPECT_THAT(patterns, ElementsAre(kFnc1, kValue12, kValue34, kValue56, kValue42));
            } else {
                EXPECT_EQ(patterns, data);
            }
        }
    }
}

TEST(MatchCheckSymbol, ComesAfterTheLastDataElement) {
    // 42 read after a three-module element: its pair widths then start with 4, not 2.
    const Pairs pairs = CheckThenStop(kValue42, 3, {});
    PatternList patterns{std::string(kFnc1), std::string(kValue12), std::string(kValue34),
                         std::string(kValue56)};
    const PatternSymbols table = Code128PatternSymbols();
    EXPECT_TRUE(MatchCheckSymbol(pairs.candidates, pairs.distances, 3, patterns, table));
    patterns.pop_back();
    EXPECT_FALSE(MatchCheckSymbol(pairs.candidates, pairs.distances, 1, patterns, table));
    // Fewer than 13 pair widths hold no check character.
    const Pairs shortPairs = AfterStartC({4, 3, 3, 4, 4, 4, 4});
    EXPECT_FALSE(MatchCheckSymbol(shortPairs.candidates, shortPairs.distances, 2, patterns, table));
}

TEST(VerifyCode128Check, WeighsTheDataValuesAfterStartC) {
    const PatternSymbols table = Code128PatternSymbols();
    const struct {
        const char* name;
        PatternList data;
        std::string_view check;
        bool passes;
    } cases[] = {
        {"Fnc1And123456", {"411131", "112232", "131123", "331121"}, kValue42, true},
        {"OrderMatters", {"411131", "131123", "112232", "331121"}, kValue42, false},
        {"CheckOneHigh", {"411131", "112232", "131123", "331121"}, kValue43, false},
        // Check values 100, 101 and 102 through "CODEB", "CODEA" and "FNC1".
        {"Value100", {std::string(kValue98)}, kCodeB, true},  // (105 + 98) mod 103
        {"Value101", {std::string(kValue99)}, kCodeA, true},  // (105 + 99) mod 103
        {"Value102", {std::string(kCodeB)}, kFnc1, true},     // (105 + 100) mod 103
        // Start C alone: 105 mod 103 = 2 ("222221").
        {"NoData", {}, "222221", true},
        {"StartAsData", {"211232"}, "211232", false},  // (105 + 105) mod 103 = 4
        {"StartAsDataValue4", {"211232"}, kValue04, true},
        // A pattern without a value fails the rule.
        {"UnknownData", {"411131", "111111"}, kValue42, false},
        {"StopAsData", {"2331112"}, kValue00, false},
        {"UnknownCheck", {}, "111111", false},
        {"StopAsCheck", {}, "2331112", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VerifyCode128Check(c.data, c.check, table), c.passes);
    }
}

}  // namespace
}  // namespace kesvar
