// Two readers on one host, each driven by an omr process of its own and chosen by serial
// number: the emulated driver with two readers, and two emulated readers on pseudo-terminals
// through the tty driver. Also what omr devices lists, and a reader that is busy, missing or
// wrongly named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "omr_process.h"
#include "reader_process.h"

namespace {

using kesvar::testing::ReaderProcess;
using nlohmann::json;

constexpr const char* kMarksFormat = "L 010/\nF 001 020 01 04 ABCD/\n";

std::string Deck(const std::string& prefix, int cards) {
    std::string deck;
    for (int i = 1; i <= cards; ++i) deck += "card: " + prefix + std::to_string(i) + "\n";
    return deck;
}

// The records of omr read --json, in order.
std::vector<std::string> Records(const OmrRun& run) {
    std::vector<std::string> records;
    const json result = json::parse(run.LastLine(), nullptr, false);
    if (result.is_discarded()) return {"(no JSON) " + run.out + run.err};
    for (const auto& card : result["cards"]) records.push_back(card["record"]);
    return records;
}

std::vector<std::string> Expected(const std::string& prefix, int cards) {
    std::vector<std::string> records;
    for (int i = 1; i <= cards; ++i) records.push_back(prefix + std::to_string(i));
    return records;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TwoEmulatedReaders, EachProcessReadsOnlyTheCardsOfTheReaderItChose) {
    const TempFolder folder;
    const std::string format = folder.Write("marks", kMarksFormat);
    const Environment decks = {
        {"KESVAR_EMU_DECK_READERA", folder.Write("a.txt", Deck("A", 4))},
        {"KESVAR_EMU_DECK_READERB", folder.Write("b.txt", Deck("B", 3))},
    };
    const auto settings = [&decks](const std::string& readers, const std::string& device) {
        Environment all = decks;
        all.emplace_back("KESVAR_EMU_READERS", readers);
        all.emplace_back("KESVAR_DEVICE", device);
        return all;
    };
    const std::vector<std::string> read = {"read", "--format", format, "--json"};
    // The two at once; the second sees the readers attached in the other order.
    OmrChild first(read, settings("READERA READERB", "s:READERB"));
    OmrChild second(read, settings("READERB,READERA", "s:READERA"));
    const OmrRun b = first.Wait();
    const OmrRun a = second.Wait();
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(Records(b), Expected("B", 3));
    EXPECT_EQ(Records(a), Expected("A", 4));

    // Without a setting the first one listed is opened, as with one reader.
    const OmrRun unset = OmrChild(read, settings("READERB READERA", "")).Wait();
    EXPECT_EQ(Records(unset), Expected("B", 3));

    const OmrRun devices = OmrChild({"devices"}, settings("READERA READERB", "")).Wait();
    ASSERT_EQ(devices.status, 0) << devices.err;
    EXPECT_TRUE(Contains(devices.out, "    0  READERA        FT232R USB UART  free\n"))
        << devices.out;
    EXPECT_TRUE(Contains(devices.out, "    1  READERB        FT232R USB UART  free\n"))
        << devices.out;
}

TEST(TwoEmulatedReaders, AWrongOrMissingReaderIsNamedWithWhatIsAttached) {
    const Environment readers = {{"KESVAR_EMU_READERS", "READERA READERB"}};
    auto with = [&readers](const std::string& device) {
        Environment all = readers;
        all.emplace_back("KESVAR_DEVICE", device);
        return all;
    };
    const OmrRun missing = OmrChild({"version"}, with("s:READERC")).Wait();
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err,
                         "no converter s:READERC is attached (attached: s:READERA (FT232R USB "
                         "UART) free, s:READERB (FT232R USB UART) free)"))
        << missing.err;
    const OmrRun malformed = OmrChild({"version"}, with("READERA")).Wait();
    EXPECT_EQ(malformed.status, 1);
    EXPECT_TRUE(Contains(malformed.err, "the forms are s:SERIAL, i:INDEX, d:DESCRIPTION"))
        << malformed.err;
    // The option is checked before anything is opened.
    const OmrRun option = RunOmr({"version", "--device", "x:1"});
    EXPECT_EQ(option.status, 2);
    EXPECT_TRUE(Contains(option.err, "'x:1' is no device: the forms are s:SERIAL")) << option.err;
    // A wrong KESVAR_EMU_READERS attaches nothing.
    const OmrRun wrong = OmrChild({"devices"}, {{"KESVAR_EMU_READERS", "A-1"}}).Wait();
    EXPECT_TRUE(Contains(wrong.err, "KESVAR_EMU_READERS: 'A-1' is no serial number")) << wrong.err;
    EXPECT_TRUE(Contains(wrong.out, "no converter is attached")) << wrong.out;
}

// Two emulated readers, each a process on a pseudo-terminal with a deck of its own, and the
// tty driver naming both ttys.
class TwoPtyReaders : public ::testing::Test {
protected:
    TempFolder folder;
    ReaderProcess readerA{{"KESVAR_EMU_DECK=" + folder.Write("a.txt", Deck("A", 3))},
                          folder.File("a.report")};
    ReaderProcess readerB{{"KESVAR_EMU_DECK=" + folder.Write("b.txt", Deck("B", 2))},
                          folder.File("b.report")};

    // The tty driver with the ttys in this order; a tty's serial number is its path.
    Environment TtyDriver(const std::string& ttys) const {
        return {{"LD_LIBRARY_PATH", KESVAR_TTY_DRIVER_DIR}, {"KESVAR_TTY_DEVICE", ttys}};
    }
};

TEST_F(TwoPtyReaders, TwoProcessesScanSideBySideEachOnTheReaderItChose) {
    const std::string format = folder.Write("marks", kMarksFormat);
    const auto read = [&format](const std::string& serial) {
        return std::vector<std::string>{"read",   "--format", format,
                                        "--json", "--device", "s:" + serial};
    };
    OmrChild onB(read(readerB.Path()), TtyDriver(readerA.Path() + ":" + readerB.Path()));
    OmrChild onA(read(readerA.Path()), TtyDriver(readerB.Path() + ":" + readerA.Path()));
    const OmrRun b = onB.Wait();
    const OmrRun a = onA.Wait();
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(Records(a), Expected("A", 3));
    EXPECT_EQ(Records(b), Expected("B", 2));
}

// A scan keeps with each sheet the serial number of the reader it chose, not that of the
// first reader listed.
TEST_F(TwoPtyReaders, AScanRecordsTheSerialNumberOfTheReaderItChose) {
    const std::string format = folder.Write("marks", kMarksFormat);
    const std::string journal = folder.File("station.journal");
    const OmrRun scan = OmrChild({"scan", "--journal", journal, "--batch", "b", "--format", format,
                                  "--device", "s:" + readerB.Path()},
                                 TtyDriver(readerA.Path() + ":" + readerB.Path()))
                            .Wait();
    ASSERT_EQ(scan.status, 0) << scan.err;
    const OmrRun exported = RunOmr({"export", "--journal", journal, "--batch", "b", "--json"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const json batch = json::parse(exported.out, nullptr, false);
    ASSERT_FALSE(batch.is_discarded()) << exported.out;
    ASSERT_EQ(batch["sheets"].size(), 2u) << exported.out;
    for (const auto& sheet : batch["sheets"]) EXPECT_EQ(sheet["serial"], readerB.Path());
}

TEST_F(TwoPtyReaders, AReaderThatAnotherProcessHoldsIsReportedBusy) {
    // Another program holds reader A's tty, with the lock that the tty driver takes.
    const int held = open(readerA.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const Environment driver = TtyDriver(readerA.Path() + ":" + readerB.Path());

    const OmrRun busy = OmrChild({"version", "--device", "s:" + readerA.Path()}, driver).Wait();
    EXPECT_EQ(busy.status, 1);
    EXPECT_TRUE(Contains(busy.err, "the reader s:" + readerA.Path() +
                                       " is busy: another process has s:" + readerA.Path()))
        << busy.err;

    const OmrRun devices = OmrChild({"devices", "--device"}, driver).Wait();
    ASSERT_EQ(devices.status, 0) << devices.err;
    EXPECT_TRUE(Contains(devices.out, "FT232R USB UART  busy   " + readerA.Path())) << devices.out;
    EXPECT_TRUE(Contains(devices.out, "FT232R USB UART  free   " + readerB.Path())) << devices.out;
    EXPECT_TRUE(Contains(devices.out, "busy: another process has the converter open"))
        << devices.out;

    // Without a choice, the first reader that is free is taken.
    const OmrRun any = OmrChild({"version", "--device"}, driver).Wait();
    EXPECT_EQ(any.status, 0) << any.err;
    close(held);
    const auto readVersion = [](const std::vector<std::string>& report) {
        return std::find(report.begin(), report.end(), "command v/") != report.end();
    };
    EXPECT_TRUE(readVersion(readerB.Stop()));
    EXPECT_FALSE(readVersion(readerA.Stop()));
}

}  // namespace
