// The test and calibration commands "I 0" to "I 6" through OmrS and OmrSetTest: the commands
// rebuilt from their numbers, the 0xFC 0xFC and 0xFF 0xFF replies, and the sample blocks.
#include <cstdio>
#include <string>
#include <vector>

#include "maintenance_test.h"

namespace kesvar::testing {
namespace {

const std::string kAccepted = "\xFC\xFC";
const std::string kDone = "\xFF\xFF";

class TestCommandTest : public MaintenanceTest {
protected:
    // Test commands ("I ...") are answered with their echo, 0xFC 0xFC and then rest; any other
    // command with its echo and "EN".
    void AnswerTests(const std::string& rest) {
        emu.UseScript([rest](std::string_view written) {
            if (written.substr(0, 2) == "I ") return std::string(written) + kAccepted + rest;
            return EchoThen(written, "EN");
        });
    }

    // The exchange after a test command is in step: the next command goes through as usual.
    void ExpectInStep() {
        EXPECT_FALSE(Reconnected());
        EXPECT_EQ(OmrS("Q/"), KESVAR_OK);
        EXPECT_EQ(Writes().back(), "Q/");
    }

    // An area command over four cells, answered with announced samples.
    void ExpectFourCellsEach(const char* command, int announced, int first);

    int Reads() const {
        int reads = 0;
        for (const auto& call : emu.Calls()) reads += call.function == "FT_Read";
        return reads;
    }

    // Fills both blocks with a first fetch, so that a test can see what a later one changes.
    void FillBothBlocks() {
        AnswerTests("EN0004" + Samples(4, 100) + "EN");
        ASSERT_EQ(OmrS("I 1 1 1 2 1/"), KESVAR_OK);  // count 2, total 4
        ASSERT_EQ(BlockBytes(reader.samples.sensorDataA), "0002" + Samples(2, 100));
        ASSERT_EQ(BlockBytes(reader.samples.sensorDataB), "0002" + Samples(2, 102));
        emu.ClearCalls();
    }
};

TEST_F(TestCommandTest, CommandsAreRebuiltFromTheirNumbers) {
    struct Case {
        const char* given;
        const char* sent;
        std::string rest;  // what the reader sends after 0xFC 0xFC
    };
    const std::string area = "EN0001" + Samples(1) + "EN";
    const std::string block = "0001" + Samples(1) + "EN";
    const Case cases[] = {
        {"I 1 10 5 20 10/", "I 1 010 05 020 10/", area},
        {"I 2 1 1 2 2/", "I 2 001 01 002 02/", area},
        {"I 1 1234 567 1240 568/", "I 1 1234 567 1240 568/", area},  // wider: printed in full
        {"I 4 7/", "I 4/", block},
        {"   I 4/", "I 4/", block},
        {"I 6 12 9/", "I 6 12/", block},
        {"I 6/", "I 6 0/", block},  // a missing number is taken as 0
        {"I 0 7 8/", "I 0 007 08/", kDone},
        {"I 5 1 2/", "I 5 01 02/", kDone},
        {"I 5 123 4567/", "I 5 123 4567/", kDone},
        {"I 3 7 x/", "I 3 7 x/", "EN"},  // sent as the application wrote it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        emu.ClearCalls();
        AnswerTests(c.rest);
        EXPECT_EQ(OmrS(c.given), KESVAR_OK);
        EXPECT_THAT(Writes(), ElementsAre(c.sent));
        EXPECT_EQ(ErrorCode(), "00");
        EXPECT_FALSE(Reconnected());
    }
}

TEST_F(TestCommandTest, OmrSetTestRunsSubCommandZero) {
    AnswerTests(kDone);
    EXPECT_EQ(OmrSetTest(5, 3), KESVAR_OK);
    EXPECT_EQ(OmrSetTest(-5, 123), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("I 0 005 03/", "I 0 -05 123/"));
}

TEST_F(TestCommandTest, TheCompletionStatusOfSubCommandsZeroAndFive) {
    struct Case {
        const char* name;
        std::string afterEcho;  // the reader's bytes after the echo
        int result;
        const char* code;
        bool reconnected;
        int reads;  // echo, reply, status
    };
    const Case cases[] = {
        {"done", kAccepted + kDone, KESVAR_OK, "00", false, 3},
        {"status is a code", kAccepted + "07", KESVAR_FAILED, "07", false, 3},
        {"status is EN", kAccepted + "EN", KESVAR_FAILED, "18", true, 3},
        {"status missing", kAccepted, KESVAR_FAILED, "18", true, 3},
        {"one 0xFF", kAccepted + "\xFF", KESVAR_FAILED, "18", true, 3},
        {"refused", "05", KESVAR_FAILED, "05", false, 2},
        {"EN instead of 0xFC 0xFC", "EN" + kDone, KESVAR_FAILED, "18", true, 2},
        {"one 0xFC", "\xFC", KESVAR_FAILED, "18", true, 2},
    };
    for (const bool viaOmrSetTest : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (viaOmrSetTest ? " (OmrSetTest)" : " (I 5)"));
            emu.ClearCalls();
            const std::string afterEcho = c.afterEcho;
            emu.UseScript([afterEcho](std::string_view w) { return EchoThen(w, afterEcho); });
            EXPECT_EQ(viaOmrSetTest ? OmrSetTest(1, 2) : OmrS("I 5 1 2/"), c.result);
            EXPECT_EQ(ErrorCode(), c.code);
            EXPECT_EQ(Reconnected(), c.reconnected);
            EXPECT_EQ(Reads(), c.reads);
        }
    }
}

TEST_F(TestCommandTest, AnEchoMismatchEndsTheExchangeBeforeTheReply) {
    emu.UseScript([](std::string_view) { return "I 0 001 03/" + kAccepted + kDone; });
    EXPECT_EQ(OmrSetTest(1, 2), KESVAR_FAILED);
    EXPECT_EQ(ErrorCode(), "10");
    EXPECT_TRUE(Reconnected());
    EXPECT_EQ(Reads(), 1);
}

TEST_F(TestCommandTest, SubCommandThreeEndsWithAStatus) {
    struct Case {
        const char* name;
        std::string afterEcho;
        int result;
        const char* code;
    };
    const Case cases[] = {
        {"nothing after 0xFC 0xFC", kAccepted, KESVAR_OK, "00"},
        {"EN", kAccepted + "EN", KESVAR_OK, "00"},
        {"a code", kAccepted + "12", KESVAR_FAILED, "12"},
        {"refused", "04", KESVAR_FAILED, "04"},
        {"garbled reply", "EN", KESVAR_FAILED, "18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string afterEcho = c.afterEcho;
        emu.UseScript([afterEcho](std::string_view w) { return EchoThen(w, afterEcho); });
        EXPECT_EQ(OmrS("I 3/"), c.result);
        EXPECT_EQ(ErrorCode(), c.code);
    }
}

TEST_F(TestCommandTest, SubCommandsWithoutAnOperationAreOrdinaryCommands) {
    emu.UseScript([](std::string_view w) { return EchoThen(w, "EN"); });
    EXPECT_EQ(OmrS("I 7 1 2/"), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("I 7 1 2/"));
    EXPECT_EQ(Reads(), 2);  // echo and one reply
}

// Four cells, then samples counting up from first: four for A, four for B, the rest read and
// dropped.
void TestCommandTest::ExpectFourCellsEach(const char* command, int announced, int first) {
    SCOPED_TRACE(command);
    char field[8];
    std::snprintf(field, sizeof field, "%04d", announced);
    AnswerTests("EN" + std::string(field) + Samples(announced, first) + "EN");
    EXPECT_EQ(OmrS(command), KESVAR_OK);
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataA), "0004" + Samples(4, first));
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataB), "0004" + Samples(4, first + 4));
    EXPECT_EQ(ErrorCode(), "00");
    ExpectInStep();
}

TEST_F(TestCommandTest, AnAreaFillsBlockAAndTheSurplusGoesToBlockB) {
    // 'I 1 001 01 002 02/' covers 2 x 2 cells; the reader sends 8 samples.
    ExpectFourCellsEach("I 1 001 01 002 02/", 8, 10);
}

TEST_F(TestCommandTest, TheCellCountTakesItsSignAfterTheProduct) {
    for (const auto& [command, field] : std::vector<std::pair<const char*, const char*>>{
             {"I 1 10 5 20 10/", "0066"}, {"I 1 20 10 10 5/", "0036"}}) {
        SCOPED_TRACE(command);
        AnswerTests("EN0000EN");
        EXPECT_EQ(OmrS(command), KESVAR_OK);
        ASSERT_TRUE(reader.samples.sensorDataA);
        EXPECT_EQ(BlockBytes(reader.samples.sensorDataA).substr(0, 4), field);
    }
}

TEST_F(TestCommandTest, FewerSamplesThanCellsLeaveZerosAndBlockBAsItWas) {
    FillBothBlocks();
    AnswerTests("EN0003" + Samples(3, 200) + "EN");
    EXPECT_EQ(OmrS("I 2 10 5 20 10/"), KESVAR_OK);  // 66 cells
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataA),
              "0066" + Samples(3, 200) + std::string(63, '\0'));
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataB), "0002" + Samples(2, 102));
    ExpectInStep();
}

TEST_F(TestCommandTest, AFailedAreaExchangeRemovesBothBlocksARefusalKeepsThem) {
    FillBothBlocks();
    AnswerTests("16");  // the area itself is refused after 0xFC 0xFC
    EXPECT_EQ(OmrS("I 1 1 1 2 2/"), KESVAR_OK);
    EXPECT_EQ(ErrorCode(), "16");
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataA), "0002" + Samples(2, 100));
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataB), "0002" + Samples(2, 102));

    emu.UseScript([](std::string_view w) { return EchoThen(w, "03"); });  // command refused
    EXPECT_EQ(OmrS("I 1 1 1 2 2/"), KESVAR_OK);  // OmrS reports 255 all the same
    EXPECT_EQ(ErrorCode(), "03");
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataA), "absent");
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataB), "absent");
}

TEST_F(TestCommandTest, AReaderAnnouncingMoreThanTwiceTheCellsIsReadToTheEnd) {
    // Four cells, eleven samples: four for A, four for B, three read and dropped.
    ExpectFourCellsEach("I 1 1 1 2 2/", 11, 30);

    // An empty rectangle: every announced sample is surplus.
    AnswerTests("EN0005" + Samples(5) + "EN");
    EXPECT_EQ(OmrS("I 1 5 1 4 1/"), KESVAR_OK);  // (4 - 5 + 1) x 1 = 0 cells
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataA), "0000");
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataB), "0000");
    ExpectInStep();
}

TEST_F(TestCommandTest, RectanglesBeyondTheFourDigitCountAreRefusedUnsent) {
    FillBothBlocks();
    AnswerTests("EN0000EN");
    for (const char* command : {
             "I 1 1 1 100 100/",      // 10000 cells: one more than four digits hold
             "I 2 0 0 99999 99999/",  // 10^10 cells: beyond 32 bits
             "I 1 99999 99999 0 0/",  // the same, both sides negative
             "I 1 0 0 99999 0/",      // one side alone too long
         }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(OmrS(command), KESVAR_OK);
        EXPECT_THAT(Writes(), IsEmpty());
        EXPECT_EQ(ErrorCode(), "06");
        EXPECT_EQ(BlockBytes(reader.samples.sensorDataA), "0002" + Samples(2, 100));
        EXPECT_EQ(BlockBytes(reader.samples.sensorDataB), "0002" + Samples(2, 102));
    }

    // The largest rectangle that fits goes out.
    AnswerTests("EN0000EN");
    EXPECT_EQ(OmrS("I 1 1 0 9999 0/"), KESVAR_OK);
    EXPECT_THAT(Writes(), ElementsAre("I 1 001 00 9999 00/"));
    ASSERT_TRUE(reader.samples.sensorDataA);
    EXPECT_EQ(reader.samples.sensorDataA->bytes.size(), 4u + 9999u);
    EXPECT_EQ(reader.samples.sensorDataA->Count(), 9999);
}

TEST_F(TestCommandTest, ACountedBlockIsPrefixedWithItsCountAndReplacesBlockA) {
    FillBothBlocks();
    AnswerTests("0005" + Samples(5, 50) + "EN");
    EXPECT_EQ(OmrS("I 4/"), KESVAR_OK);
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataA), "0005" + Samples(5, 50));
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataB),
              "0002" + Samples(2, 102));  // B is not touched
    ExpectInStep();

    AnswerTests("0003" + Samples(3, 250) + "EN");  // samples 250 to 252 wrap past 255
    EXPECT_EQ(OmrS("I 6 9/"), KESVAR_OK);
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataA), "0003" + Samples(3, 250));
    ExpectInStep();
}

TEST_F(TestCommandTest, ACountedBlockWithFewerSamplesThanAnnouncedEndsInZeros) {
    AnswerTests("0010" + Samples(6, 1));  // then nothing: no further samples, no trailer
    EXPECT_EQ(OmrS("I 4/"), KESVAR_OK);
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataA),
              "0010" + Samples(6, 1) + std::string(4, '\0'));
    ExpectInStep();
}

TEST_F(TestCommandTest, ACountFieldWithoutACountIsAGarbledReply) {
    for (const char* sub : {"I 4/", "I 6 2/", "I 1 1 1 2 2/"}) {
        for (const std::string field : {"-005", "ABCD", "    ", "+-12", "12"}) {
            SCOPED_TRACE(std::string(sub) + " with count field '" + field + "'");
            FillBothBlocks();
            const std::string head = std::string(sub).substr(0, 3) == "I 1" ? "EN" : "";
            // A field of four bytes is followed by samples; a short one by nothing.
            AnswerTests(head + field + (field.size() == 4 ? Samples(8) + "EN" : ""));
            EXPECT_EQ(OmrS(sub), KESVAR_OK);
            EXPECT_EQ(ErrorCode(), "18");
            EXPECT_TRUE(Reconnected());  // what the reader still sends is dropped
            EXPECT_EQ(BlockBytes(reader.samples.sensorDataA), "0002" + Samples(2, 100));
            EXPECT_EQ(BlockBytes(reader.samples.sensorDataB), "0002" + Samples(2, 102));
            EXPECT_EQ(OmrS("Q/"), KESVAR_OK);
        }
    }
}

TEST_F(TestCommandTest, CountFieldsReadAsDecimalText) {
    for (const auto& [field, count] : std::vector<std::pair<std::string, int>>{
             {"  12", 12}, {"+012", 12}, {"12ab", 12}, {"0000", 0}, {"-000", 0}}) {
        SCOPED_TRACE(field);
        AnswerTests(field + Samples(count) + "EN");
        EXPECT_EQ(OmrS("I 4/"), KESVAR_OK);
        EXPECT_EQ(BlockBytes(reader.samples.sensorDataA), field + Samples(count));
        ExpectInStep();
    }
}

TEST_F(TestCommandTest, AFailedCountedBlockExchangeKeepsTheBlocks) {
    FillBothBlocks();
    emu.UseScript([](std::string_view w) { return EchoThen(w, "11"); });
    EXPECT_EQ(OmrS("I 4/"), KESVAR_OK);
    EXPECT_EQ(ErrorCode(), "11");
    EXPECT_EQ(BlockBytes(reader.samples.sensorDataA), "0002" + Samples(2, 100));
    EXPECT_EQ(Reads(), 2);  // no count field is read
}

TEST_F(TestCommandTest, OmrSetTestNeedsTheReaderOnLine) {
    ReloadReaderState();
    emu.ClearCalls();
    EXPECT_EQ(OmrSetTest(1, 2), KESVAR_OFFLINE);
    EXPECT_THAT(Calls(), IsEmpty());
}

}  // namespace
}  // namespace kesvar::testing
