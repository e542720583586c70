// Faults injected by the emulated reader, as the host sees them on the wire.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "wire_fixture.h"

namespace kesvar::testing {
namespace {

using ReaderFaults = WireTest;

// The first character of a card's record is left out of its count: 7ABC is answered with the count
// 0003, then all four characters.
constexpr const char* kDeck = "card: 7ABC\ncard: 8DEF\n";

// A text that does not parse fails the expectation, yet the test goes on with a default fault,
// because front() must not be called on an empty list.
emu::Fault FaultFrom(const std::string& text) {
    const emu::FaultList list = emu::ParseFault(text);
    EXPECT_TRUE(list.Ok()) << list.error;
    return list.Ok() ? list.faults.front() : emu::Fault{};
}

struct FaultCase {
    const char* fault;
    std::vector<std::string> commands;  // sent in order; the last one's answer is checked
    std::string answer;
    int cardsFed;  // after the commands
};

TEST_F(ReaderFaults, EachKindChangesTheAnswerAsDocumented) {
    const std::string record = "r A 0001 0512/";
    // A whole read answers with the echo, EN, the count, the record and a closing EN, so the first
    // card gives EN, 0003, 7ABC, EN. The expected texts show where each fault cuts or alters that
    // sequence: short-record stops after 7A, and the closing EN does not follow.
    const FaultCase cases[] = {
        {"garbled-echo command=Q", {"Q/"}, "#/EN", 0},
        {"garbled-echo command=R", {"R/"}, "#/ENEN", 1},  // the card still moves
        {"garbled-reply command=R", {"R/"}, "R/E#EN", 1},
        {"garbled-reply command=R reply=2", {"R/"}, "R/ENE#", 1},
        {"short-reply command=R", {"R/"}, "R/E", 1},
        {"short-reply command=R reply=2", {"R/"}, "R/ENE", 1},
        {"silence command=R", {"R/"}, "", 0},  // nothing comes back and no card moves
        {"refuse command=R code=03", {"R/"}, "R/03", 0},
        {"refuse command=R code=03 reply=2", {"R/"}, "R/EN03", 0},
        {"refuse command=r code=14", {"R/", record}, record + "14", 1},
        {"refuse command=r code=20 reply=2", {"R/", record}, record + "EN00037ABC20", 1},
        {"garbled-reply command=r reply=2", {"R/", record}, record + "EN00037ABCE#", 1},
        {"short-record", {"R/", record}, record + "EN00037A", 1},
        {"bad-count count=0x12", {"R/", record}, record + "EN0x127ABCEN", 1},
        {"bad-count count=\\x20\\x2012", {"R/", record}, record + "EN  127ABCEN", 1},
        {"bad-count command=PR count=9999", {"R/", "PR/"}, "PR/EN9999", 1},
        {"bad-count command=Q", {"Q/"}, "Q/EN", 0},  // nothing to change: no count field
        {"garbled-reply command=I reply=2",
         {"I 0 001 02/"},
         "I 0 001 02/\xFC\xFC"
         "E#",
         0},
        {"refuse command=v reply=2 code=09", {"v/"}, "v/ENEMU-1.00    09", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case needs its own deck and reader state, since the expected card counts start from
        // zero and a fault left over from the case before could strike again.
        auto& reader = UseDeck(kDeck);
        reader.AddFault(FaultFrom(c.fault));
        std::string answer;
        // Only the last answer is kept; an earlier R/ is there to feed the card that the record
        // command then reads.
        for (const auto& command : c.commands) answer = Exchange(command);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(reader.CardsFed(), c.cardsFed);
    }
}

TEST_F(ReaderFaults, ALongRecordIsPaddedBeyondTheRecordBuffer) {
    auto& reader = UseDeck(kDeck);
    reader.AddFault(FaultFrom("long-record bytes=2100"));
    Exchange("R/");
    const std::string answer = Exchange("r A 0001 0512/");
    // The count is again one less than the record: 2100 bytes are announced as 2099. The 4 real
    // characters are followed by 2096 zeros.
    const std::string head = "r A 0001 0512/EN2099";
    // This must stop the test on a wrong size, because substr throws when its start lies beyond
    // the end of a shorter answer.
    ASSERT_EQ(answer.size(), head.size() + 2100 + 2);
    EXPECT_EQ(answer.substr(0, head.size() + 4), head + "7ABC");
    EXPECT_EQ(answer.substr(head.size() + 4, 2096), std::string(2096, '0'));
    EXPECT_EQ(answer.substr(answer.size() - 2), "EN");
}

TEST_F(ReaderFaults, TheNthMatchingCommandIsStruckOnce) {
    Reader().AddFault(FaultFrom("refuse command=Q nth=2 code=16"));
    EXPECT_EQ(Exchange("Q/"), "Q/EN");
    EXPECT_EQ(Exchange("H/"), "H/EN");  // does not match: not counted
    EXPECT_EQ(Exchange("Q/"), "Q/16");
    EXPECT_EQ(Exchange("Q/"), "Q/EN");
}

TEST_F(ReaderFaults, EveryMatchingCommandIsStruckWithoutNth) {
    // The fault's command is matched from the start of the text sent, so MO strikes MO 1/ but
    // leaves M 1/ with both its replies.
    Reader().AddFault(FaultFrom("refuse command=MO code=06"));
    EXPECT_EQ(Exchange("MO 1/"), "MO 1/06");
    EXPECT_EQ(Exchange("MO 1/"), "MO 1/06");
    EXPECT_EQ(Exchange("M 1/"), "M 1/ENEN");
}

TEST_F(ReaderFaults, ARateStrikesAtRandomUnderTheSeed) {
    auto strikes = [this](std::uint64_t seed) {
        // Each run gets a new reader, seeded before its first command, so equal seeds must give
        // equal patterns from the first exchange on.
        auto reader = std::make_shared<emu::MarkReader>();
        reader->Settings().seed = seed;
        reader->AddFault(FaultFrom("silence rate=0.25"));
        emu.SetReader(reader);
        std::string pattern;
        // A silenced command returns not even its echo, so an empty answer marks a strike.
        for (int i = 0; i < 400; ++i) pattern += Exchange("Q/").empty() ? 'x' : '.';
        return pattern;
    };
    const std::string first = strikes(7);
    const auto struck = std::count(first.begin(), first.end(), 'x');
    // A rate of 0.25 over 400 commands gives about 100 strikes; the bounds leave 40 either way,
    // and the fixed seed keeps the result the same on each run.
    EXPECT_GT(struck, 60);
    EXPECT_LT(struck, 140);
    EXPECT_EQ(strikes(7), first);
    EXPECT_NE(strikes(8), first);
}

TEST_F(ReaderFaults, ACardsFaultsHoldWhileItIsInTheReader) {
    // A fault line above the first card belongs to the deck, while one below a card belongs to
    // that card. Matching is case-sensitive: the r reads in between do not count towards the third
    // R.
    auto& reader = UseDeck(R"(
fault: refuse command=R nth=3 code=03
card: 7ABC
fault: short-record
card: 8DEF
)");
    const std::string read = "r A 0001 0512/";
    EXPECT_EQ(Exchange(read), read + "16");  // no card yet: the card's fault is not active
    EXPECT_EQ(Exchange("R/"), "R/ENEN");
    EXPECT_EQ(Exchange(read), read + "EN00037A");
    EXPECT_EQ(Exchange("R/"), "R/ENEN");  // the feed of the next card is not the card's
    EXPECT_EQ(Exchange(read), read + "EN00038DEFEN");
    EXPECT_EQ(Exchange("R/"), "R/03");  // the deck's fault: the third feed
    EXPECT_EQ(reader.CardsFed(), 2);
}

TEST_F(ReaderFaults, FaultsCanBeCleared) {
    // With no command named, the fault strikes Q/ as well, and without nth it would go on doing so
    // until cleared.
    Reader().AddFault(FaultFrom("silence"));
    EXPECT_EQ(Exchange("Q/"), "");
    Reader().ClearFaults();
    EXPECT_EQ(Exchange("Q/"), "Q/EN");
}

}  // namespace
}  // namespace kesvar::testing
