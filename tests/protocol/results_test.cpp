// The result retrieval behind OmrG (pending error, status reply, card record) and the three
// sensor-data getters.
#include <cstring>
#include <string>
#include <vector>

#include "api/library.h"
#include "kesvar.h"
#include "protocol/command_replies.h"
#include "support/reader_test.h"

namespace kesvar::testing {
namespace {

// This is already the form in which the library sends a card read, so the same text serves as the
// argument of OmrS, as the key of the scripted reply and as the expected write.
constexpr const char* kCardRead = "r A 0001 0512/";

class ResultsTest : public ReaderTest {
protected:
    // A caller's record buffer with a guard area after it, all '#'.
    std::vector<char> RecordBuffer() { return std::vector<char>(KESVAR_RECORD_SIZE + 64, '#'); }
    // RecordBuffer fills everything with '#', so a byte written past KESVAR_RECORD_SIZE changes
    // the tail compared here, unless that byte is itself a '#'.
    bool GuardIntact(const std::vector<char>& buffer) {
        return std::string(buffer.begin() + KESVAR_RECORD_SIZE, buffer.end()) ==
               std::string(64, '#');
    }
};

TEST_F(ResultsTest, APendingErrorComesBeforeTheCardReadWhichWaits) {
    BringOnline();
    // The four digits after the first "EN" give the record's length less one: 0003 announces the
    // four bytes "7ABC", and a closing "EN" follows them.
    emu.UseScript(CommandReplies({{"Q/", {"16"}},
                                  {kCardRead,
                                   {"EN0003"
                                    "7ABC"
                                    "EN"}}}));
    EXPECT_EQ(OmrS("Q/"), KESVAR_FAILED);
    // OmrS only notes the card read and reports success; the command goes out when OmrG comes to
    // fetch the record. That is why the writes still show "Q/" alone.
    EXPECT_EQ(OmrS(kCardRead), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("Q/"));

    auto buffer = RecordBuffer();
    // For a pending error OmrG returns KESVAR_OK and puts the code's text in the buffer, whereas
    // for a record it returns the length. A one-byte record also returns 1, as a later test shows.
    EXPECT_EQ(OmrG(buffer.data()), KESVAR_OK);
    EXPECT_STREQ(buffer.data(), "16");
    EXPECT_THAT(Writes(), ElementsAre("Q/"));

    EXPECT_EQ(OmrG(buffer.data()), 4);
    EXPECT_STREQ(buffer.data(), "7ABC");
    EXPECT_THAT(Writes(), ElementsAre("Q/", kCardRead));
    // The closing "EN" must be consumed too, since bytes left here would be taken for the start of
    // the next answer.
    EXPECT_EQ(emu.Primary().toHost, "");
}

TEST_F(ResultsTest, NothingPendingGivesZeroAndLeavesTheBufferAlone) {
    BringOnline();
    char buffer[8] = "#######";
    EXPECT_EQ(OmrG(buffer), KESVAR_FAILED);
    EXPECT_STREQ(buffer, "#######");
    EXPECT_THAT(Calls(), IsEmpty());
    EXPECT_EQ(ErrorCode(), "00");
}

TEST_F(ResultsTest, TheCardReadAlwaysSendsTheLetterAAndFourDigitNumbers) {
    BringOnline();
    // The second argument answers the commands that have no entry of their own. The count 0000
    // stands for one byte, here "X".
    emu.UseScript(CommandReplies({}, "EN0000XEN"));
    auto buffer = RecordBuffer();
    EXPECT_EQ(OmrS("r B 3 77/"), KESVAR_OK);
    EXPECT_EQ(OmrG(buffer.data()), 1);
    // Four digits is a minimum width, not a limit: 3 becomes 0003, while 12345 goes out whole. The
    // leading blanks are dropped, and a letter A is sent whether the caller gave B or no letter.
    EXPECT_EQ(OmrS("  r 12345 99999/"), KESVAR_OK);
    EXPECT_EQ(OmrG(buffer.data()), 1);
    EXPECT_STREQ(buffer.data(), "X");
    EXPECT_THAT(Writes(), ElementsAre("r A 0003 0077/", "r A 12345 99999/"));
}

TEST_F(ResultsTest, ACardReadWithoutNumbersCollectsTheStatusReply) {
    BringOnline();
    // A status reply has no length field. The "0123" between the two acknowledgements is the
    // status itself and is delivered unchanged.
    emu.UseScript(CommandReplies({{"r/",
                                   {"EN"
                                    "0123"
                                    "EN"}}}));
    EXPECT_EQ(OmrS("r/"), KESVAR_OK);
    char status[KESVAR_STATUS_SIZE + 3] = "#######";
    EXPECT_EQ(OmrG(status), 4);
    EXPECT_STREQ(status, "0123");
    EXPECT_THAT(Writes(), ElementsAre("r/"));
    EXPECT_EQ(emu.Primary().toHost, "");
    EXPECT_EQ(OmrG(status), KESVAR_FAILED);  // collected once
}

TEST_F(ResultsTest, AStatusRequestWhileACardReadWaitsIsCollectedFirst) {
    BringOnline();
    // The key is the padded form, because "r A 1 2/" is rebuilt before it is sent.
    emu.UseScript(CommandReplies({{"r A 0001 0002/", {"EN0001ABEN"}}}));
    EXPECT_EQ(OmrS("r A 1 2/"), KESVAR_OK);
    EXPECT_EQ(OmrS("r/"), KESVAR_OK);  // held back: nothing sent
    auto buffer = RecordBuffer();
    // The reader sent no status: the read times out and fails, out of step.
    EXPECT_EQ(OmrG(buffer.data()), KESVAR_FAILED);
    EXPECT_STREQ(buffer.data(), "");
    EXPECT_EQ(ErrorCode(), "18");  // collected: the next OmrG fetches the waiting record
    EXPECT_THAT(Writes(), IsEmpty());
    // The failed status read used up only the status request. The card read noted before it is
    // still waiting and is now sent, giving two bytes for the count 0001.
    EXPECT_EQ(OmrG(buffer.data()), 2);
    EXPECT_STREQ(buffer.data(), "AB");
}

TEST_F(ResultsTest, ARefusedCardReadLeavesItsCodeForTheNextOmrG) {
    BringOnline();
    emu.UseScript(CommandReplies({{kCardRead, {"16"}}}));
    EXPECT_EQ(OmrS(kCardRead), KESVAR_OK);
    auto buffer = RecordBuffer();
    // The refusal takes two calls to collect: this one fails with an empty buffer, and the next
    // one delivers the code "16" as a success.
    EXPECT_EQ(OmrG(buffer.data()), KESVAR_FAILED);
    EXPECT_STREQ(buffer.data(), "");
    // A refusal is a complete answer and leaves the link in step, so no reconnect is wanted.
    EXPECT_FALSE(Reconnected());
    EXPECT_EQ(OmrG(buffer.data()), KESVAR_OK);
    EXPECT_STREQ(buffer.data(), "16");
    EXPECT_EQ(OmrG(buffer.data()), KESVAR_FAILED);  // the card read was consumed
    EXPECT_THAT(Writes(), ElementsAre(kCardRead));
}

TEST_F(ResultsTest, ABadTrailerKeepsOnlyTheBytesThatArrived) {
    BringOnline();
    // The three replies belong to the same command and are used in turn, one for each time it is
    // sent. The last announces ten bytes but brings two and no trailer.
    emu.UseScript(CommandReplies({{kCardRead,
                                   {"EN0009"
                                    "0123456789"
                                    "EN",
                                    "EN0003"
                                    "7ABC"
                                    "XX",
                                    "EN0009"
                                    "AB"}}}));
    // One buffer serves all three reads on purpose. It still holds the ten bytes of the first
    // record when the shorter ones arrive, so the later comparisons hold only if a zero is written
    // right behind the bytes received.
    auto buffer = RecordBuffer();
    EXPECT_EQ(OmrS(kCardRead), KESVAR_OK);
    EXPECT_EQ(OmrG(buffer.data()), 10);
    EXPECT_STREQ(buffer.data(), "0123456789");

    for (const char* arrived : {"7ABC", "AB"}) {  // a bad trailer, then a record cut short
        SCOPED_TRACE(arrived);
        emu.ClearCalls();
        EXPECT_EQ(OmrS(kCardRead), KESVAR_OK);
        EXPECT_EQ(OmrG(buffer.data()), KESVAR_FAILED);
        EXPECT_STREQ(buffer.data(), arrived);  // nothing of the earlier record shows through
        EXPECT_EQ(ErrorCode(), "18");
        EXPECT_TRUE(Reconnected());
    }
}

TEST_F(ResultsTest, AFormatWithABarcodeFieldStillGetsThePlainRecord) {
    BringOnline();
    // The flag is set directly in the library's state, without a format download. OmrG must not
    // put a barcode field in front of the record because of it.
    TheOmrInfo().cardFormat.barcodeEnabled = true;
    emu.UseScript(CommandReplies({{kCardRead,
                                   {"EN0003"
                                    "7ABC"
                                    "EN"}}}));
    EXPECT_EQ(OmrS(kCardRead), KESVAR_OK);
    auto buffer = RecordBuffer();
    EXPECT_EQ(OmrG(buffer.data()), 4);
    EXPECT_STREQ(buffer.data(), "7ABC");
}

// Record lengths that cardData cannot hold, and length fields that are not four digits: the
// buffer is never overrun, a cut or unreadable record is a failure, and where the length is
// known the surplus is read so that the reader stays in step.
TEST_F(ResultsTest, HostileRecordLengthsNeverOverrunAndNeverPassAsWhole) {
    struct Case {
        const char* name;
        std::string sent;  // after the echo and "EN"
        int result;
        std::size_t delivered;  // length of the record in the caller's buffer
        const char* code;
        // A reconnect is expected when the count is unreadable, the data runs short or the trailer
        // is wrong. A record that is merely too long, with its announced bytes and trailer in
        // place, keeps the link.
        bool reconnected;
    };
    const std::string en = "EN";
    // The count is the length less one, so 2047 announces 2048 bytes, the most that is delivered,
    // and 2048 is the first that must be cut. The rows with an odd count carry data that would fit
    // a lenient reading: "12x4" read as 12 is followed by 13 bytes, " 123" by 124, "+001" by two,
    // and "-001" by none. Each would then pass as a whole record, so only a strict check for four
    // digits makes them fail.
    const Case cases[] = {
        {"largest", "2047" + std::string(2048, 'x') + en, 2048, 2048, "00", false},
        {"one too long", "2048" + std::string(2049, 'x') + en, 0, 2048, "18", false},
        {"longest field", "9999" + std::string(10000, 'x') + en, 0, 2048, "18", false},
        {"long and cut", "3000" + std::string(2500, 'x'), 0, 2048, "18", true},
        {"long, bad trailer", "2500" + std::string(2501, 'x') + "16", 0, 2048, "18", true},
        {"letter in field", "12x4" + std::string(13, 'x') + en, 0, 0, "18", true},
        {"blank in field", " 123" + std::string(124, 'x') + en, 0, 0, "18", true},
        {"signed field", "-001" + en, 0, 0, "18", true},
        {"plus sign", "+001xx" + en, 0, 0, "18", true},
        {"short field", "01", 0, 0, "18", true},
        {"no field", "", 0, 0, "18", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from fresh library and emulator state, so a code "18" or a reconnect
        // from the row before cannot be mistaken for its own.
        ReloadReaderState();
        emu.Reset();
        BringOnline();
        // The default "EN" answers the "Q/" sent at the end of the row.
        emu.UseScript(CommandReplies({{kCardRead, {"EN" + c.sent}}}, "EN"));
        ASSERT_EQ(OmrS(kCardRead), KESVAR_OK);
        auto buffer = RecordBuffer();
        EXPECT_EQ(OmrG(buffer.data()), c.result);
        // The record bytes are all 'x', so the first zero marks the end of what was delivered.
        EXPECT_EQ(std::strlen(buffer.data()), c.delivered);
        EXPECT_TRUE(GuardIntact(buffer));
        EXPECT_EQ(ErrorCode(), c.code);
        EXPECT_EQ(Reconnected(), c.reconnected);
        EXPECT_EQ(emu.Primary().toHost, "");  // nothing of the record is left to read
        EXPECT_EQ(OmrS("Q/"), KESVAR_OK);     // and the next exchange is in step
    }
}

// --- the sensor-data getters --------------------------------------------------------------

class GettersTest : public ReaderTest {
protected:
    // A block with the given count field (normally four characters) and stored samples
    // first, first + 1, ...
    static SampleBlock Block(const char* count, int stored, int first = 0) {
        SampleBlock block;
        // The count text goes in without its terminating zero and independently of the number of
        // samples, so that a test can make the two disagree.
        block.bytes.assign(count, count + std::strlen(count));
        for (int i = 0; i < stored; ++i)
            block.bytes.push_back(static_cast<std::uint8_t>(first + i));
        return block;
    }
    // The upper end is excluded: Range(5, 10) gives 5 to 9.
    static std::vector<std::int32_t> Range(int from, int to) {
        std::vector<std::int32_t> out;
        for (int i = from; i < to; ++i) out.push_back(i);
        return out;
    }
    // Calls a getter with an array of sentinels; gives the values it delivered (the entries
    // before the first sentinel) and the result.
    template <typename Getter>
    std::pair<int, std::vector<std::int32_t>> Delivered(Getter getter) {
        // Samples are bytes and come out as 0 to 255, so -7 cannot be one of them and marks an
        // entry that was not written.
        std::vector<std::int32_t> values(300, -7);
        const int result = getter(values.data());
        std::vector<std::int32_t> delivered;
        for (const auto v : values) {
            if (v == -7) break;
            delivered.push_back(v);
        }
        // The getter's result is passed on beside the values, not compared with their number,
        // because several tests expect the two to differ.
        return {result, delivered};
    }
};

TEST_F(GettersTest, OmrGetValueSplitsBlockAIntoTheTwoSensorsHalves) {
    BringOnline();
    struct Case {
        const char* count;
        int channel;
        std::vector<std::int32_t> delivered;
    };
    // Channel B starts at half the count, rounded down: 47 for 95 and 5 for 11. Channel A stops at
    // the half for the counts 96 and 100 but gets the whole block for 95 and 10, so there the two
    // channels overlap. With 0x100 added the channel still counts as 'B', which shows that the
    // higher bits are ignored.
    const Case cases[] = {
        {"0100", 'A', Range(0, 50)},
        {"0100", 'B', Range(50, 100)},
        {"0010", 'A', Range(0, 10)},
        {"0010", 'B', Range(5, 10)},
        {"0096", 'A', Range(0, 48)},
        {"0095", 'A', Range(0, 95)},
        {"0095", 'B', Range(47, 95)},
        {"0011", 'B', Range(5, 11)},
        {"0100", 'C', {}},
        {"0100", 0x100 | 'B', Range(50, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.count) + " channel " + std::to_string(c.channel));
        const int n = std::stoi(c.count);
        TheOmrInfo().samples.sensorDataA = Block(c.count, n);
        TheOmrInfo().samples.sensorDataB = Block("0003", 3, 200);  // never used by OmrGetValue
        const auto [result, delivered] =
            Delivered([&](std::int32_t* v) { return OmrGetValue(c.channel, v); });
        // The result is the block's full count whichever half was copied, and even for channel
        // 'C', which delivers nothing.
        EXPECT_EQ(result, n);
        EXPECT_EQ(delivered, c.delivered);
    }
}

TEST_F(GettersTest, OmrGetOriOrGrayAndOmrGetCurveCopyWholeBlocks) {
    BringOnline();
    TheOmrInfo().samples.sensorDataA = Block("0100", 100);
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetCurve(0, v); }),
              std::make_pair(100, Range(0, 100)));
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetOriOrGray('A', v); }),
              std::make_pair(100, Range(0, 100)));
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetOriOrGray('B', v); }),
              std::make_pair(0, std::vector<std::int32_t>{}));  // block B was never fetched

    // The samples 252 to 255 have the top bit set and must come out as positive numbers; a signed
    // byte would turn 255 into -1.
    TheOmrInfo().samples.sensorDataB = Block("0004", 4, 252);
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetOriOrGray('B', v); }),
              std::make_pair(4, Range(252, 256)));
    // An unknown channel gives 0 here, unlike in OmrGetValue, which still returns the count.
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetOriOrGray('C', v); }),
              std::make_pair(0, std::vector<std::int32_t>{}));
    // The blocks are not consumed.
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetOriOrGray('B', v); }).first, 4);
}

TEST_F(GettersTest, AbsentBlocksGiveZero) {
    BringOnline();
    for (const int channel : {'A', 'B'}) {
        EXPECT_EQ(Delivered([&](std::int32_t* v) { return OmrGetValue(channel, v); }),
                  std::make_pair(0, std::vector<std::int32_t>{}));
        EXPECT_EQ(Delivered([&](std::int32_t* v) { return OmrGetOriOrGray(channel, v); }).first, 0);
    }
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetCurve(0, v); }).first, 0);
}

TEST_F(GettersTest, NoMoreSamplesAreCopiedThanTheBlockHolds) {
    BringOnline();
    // The count field claims 250 samples while ten are stored. The getters return the claimed
    // number but copy only what exists, so the result is no measure of how many entries were
    // filled.
    TheOmrInfo().samples.sensorDataA = Block("0250", 10);
    TheOmrInfo().samples.sensorDataB = Block("9999", 3);
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetCurve(0, v); }),
              std::make_pair(250, Range(0, 10)));
    // Half of 250 would be 125 samples for channel A, and the ten that are stored set the limit
    // first. Channel B would begin at sample 125 and so finds nothing.
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetValue('A', v); }),
              std::make_pair(250, Range(0, 10)));
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetValue('B', v); }),
              std::make_pair(250, std::vector<std::int32_t>{}));  // the half beyond the samples
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetOriOrGray('B', v); }),
              std::make_pair(9999, Range(0, 3)));
    TheOmrInfo().samples.sensorDataA = Block("12", 0);  // not even a whole count field
    EXPECT_EQ(Delivered([](std::int32_t* v) { return OmrGetCurve(0, v); }),
              std::make_pair(0, std::vector<std::int32_t>{}));
}

}  // namespace
}  // namespace kesvar::testing
