// A site of four stations scanning at once into one real PostgreSQL server: four readers on
// pseudo-terminals (kesvar-emulator --pty), four omr scan --sync processes of 250 sheets
// each. The server is stopped for ten seconds in the middle and started again, and one
// station is killed (SIGKILL) and resumed. At the end the server holds the 1,000 sheets,
// each once, byte for byte as the journals hold them, the readers fed each sheet once, and
// there is no conflict.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "omr_process.h"
#include "postgres_server.h"
#include "reader_process.h"
#include "site_rows.h"
#include "sync/postgres_connection.h"

namespace {

using kesvar::station::PostgresConnection;
using kesvar::testing::PostgresServer;
using kesvar::testing::ReaderProcess;

constexpr int kStations = 4;
constexpr int kSheets = 250;
constexpr int kKilled = 1;         // the station killed
constexpr int kKilledAfter = 120;  // right after its sheet 120 was committed

// The sheet's barcode: station s, sheet n (a 12-digit Code 128).
std::string Barcode(int station, int sheet) {
    const std::string number = std::to_string(sheet);
    return "20" + std::string(1, static_cast<char>('1' + station)) + "0" +
           std::string(8 - number.size(), '0') + number;
}

std::string Deck(int station) {
    std::string deck;
    const char* answers[] = {"ABCDABCDABCDABCDABCD", "DCBADCBADCBADCBADCBA",
                             "AAAA*AAAABBBB-CCCDDD"};
    for (int sheet = 1; sheet <= kSheets; ++sheet) {
        deck += std::string("card: 1") + answers[(station + sheet) % 3] + "\n";
        deck += "barcode: code128 " + Barcode(station, sheet) + "\n";
    }
    return deck;
}

long long Count(PostgresServer& server, const char* sql) {
    const auto answer = server.Query(sql);
    return answer.ok ? std::stoll(answer.value) : -1;
}

class SiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.Start().has_value());
        ASSERT_FALSE(server.AddPasswordRole("omr_station", password).has_value());
        url = "postgresql://omr_station:" + password + "@/kesvar?host=" + server.Folder();
        for (int s = 0; s < kStations; ++s) {
            const std::string deck = files.Write("deck" + std::to_string(s) + ".txt", Deck(s));
            readers.push_back(
                std::make_unique<ReaderProcess>(std::vector<std::string>{"KESVAR_EMU_DECK=" + deck},
                                                files.File("report" + std::to_string(s))));
        }
    }

    std::string Journal(int s) const {
        return files.File("station" + std::to_string(s) + ".journal");
    }

    std::unique_ptr<OmrChild> Scan(int s, Environment extra = {}) {
        Environment environment = {{"LD_LIBRARY_PATH", KESVAR_TTY_DRIVER_DIR},
                                   {"KESVAR_TTY_DEVICE", readers[s]->Path()},
                                   {"KESVAR_SYNC_WAIT_S", "60"}};
        environment.insert(environment.end(), extra.begin(), extra.end());
        return std::make_unique<OmrChild>(
            std::vector<std::string>{"scan", "--device", "--journal", Journal(s), "--batch", "exam",
                                     "--format", OMR_DEMO_FORMAT, "--station",
                                     "st" + std::to_string(s + 1), "--sync", url},
            environment);
    }

    void ExpectNoPassword(const OmrRun& run) {
        EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find(password), std::string::npos) << run.err;
    }

    PostgresServer server;
    TempFolder files;
    std::string password, url;
    std::vector<std::unique_ptr<ReaderProcess>> readers;
};

TEST_F(SiteTest, FourStationsThroughAServerStopAndAKilledStation) {
    std::vector<std::unique_ptr<OmrChild>> scans;
    for (int s = 0; s < kStations; ++s) {
        scans.push_back(s == kKilled ? Scan(s, {{"KESVAR_SCAN_KILL_AT",
                                                 "committed:" + std::to_string(kKilledAfter)}})
                                     : Scan(s));
    }

    // The server goes away for ten seconds once a fifth of the sheets are on it.
    const auto start = std::chrono::steady_clock::now();
    while (Count(server, "SELECT count(*) FROM sheets") < kStations * kSheets / 5) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    server.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ASSERT_FALSE(server.Start().has_value());

    // The killed station, resumed on the same reader.
    const OmrRun killed = scans[kKilled]->Wait();
    EXPECT_EQ(killed.signal, SIGKILL) << killed.err;
    ExpectNoPassword(killed);
    scans[kKilled] = Scan(kKilled);

    std::vector<std::string> journalSheets, journalEvents;
    for (int s = 0; s < kStations; ++s) {
        const OmrRun run = scans[s]->Wait();
        EXPECT_EQ(run.status, 0) << "station " << s + 1 << ": " << run.err;
        EXPECT_NE(run.out.find("the batch: 250 stored, 0 in doubt, 0 failed, 0 duplicates; closed"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("0 conflicts; the site's server holds the whole journal"),
                  std::string::npos)
            << run.out << run.err;
        ExpectNoPassword(run);
        if (s != kKilled) {
            // The stations scanned on through the outage and were told of it.
            EXPECT_NE(run.err.find("the site's server is not reachable"), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("the site's server is back"), std::string::npos) << run.err;
        }
        for (const std::string& line : kesvar::testing::JournalSheets(Journal(s)))
            journalSheets.push_back(line);
        for (const std::string& line : kesvar::testing::JournalEvents(Journal(s)))
            journalEvents.push_back(line);
    }
    // The readers fed each of their sheets once.
    for (int s = 0; s < kStations; ++s) {
        const std::vector<std::string> report = readers[s]->Stop();
        std::multiset<std::string> fed;
        for (const std::string& line : report) {
            if (line.rfind("fed ", 0) == 0) fed.insert(line.substr(line.rfind(' ') + 1));
        }
        EXPECT_EQ(fed.size(), static_cast<std::size_t>(kSheets)) << "reader " << s + 1;
        for (int sheet = 1; sheet <= kSheets; ++sheet)
            EXPECT_EQ(fed.count(Barcode(s, sheet)), 1u) << Barcode(s, sheet);
    }

    EXPECT_EQ(Count(server, "SELECT count(*) FROM sheets"), kStations * kSheets);
    EXPECT_EQ(Count(server,
                    "SELECT count(DISTINCT (station, barcode)) FROM sheets "
                    "WHERE state = 'stored' AND barcode_ok = 1"),
              kStations * kSheets);
    EXPECT_EQ(Count(server, "SELECT count(*) FROM conflicts"), 0);
    EXPECT_EQ(
        Count(server, "SELECT count(*) FROM events WHERE station = 'st2' AND kind = 'resume'"), 1);
    PostgresConnection site(server.Url());
    std::sort(journalSheets.begin(), journalSheets.end());
    std::sort(journalEvents.begin(), journalEvents.end());
    EXPECT_EQ(kesvar::testing::ServerSheets(site), journalSheets);
    EXPECT_EQ(kesvar::testing::ServerEvents(site), journalEvents);

    // The site's list of every station's batches, and one station's batch as its journal has it.
    const OmrRun batches = RunOmr({"batches", "--journal", url});
    EXPECT_EQ(batches.status, 0) << batches.err;
    for (int s = 1; s <= kStations; ++s) {
        EXPECT_NE(batches.out.find("st" + std::to_string(s) + "\texam\tclosed\t250\t0\t0\t0\t"),
                  std::string::npos)
            << batches.out;
    }
    const OmrRun fromServer =
        RunOmr({"export", "--journal", url, "--batch", "exam", "--station", "st3", "--csv"});
    const OmrRun fromJournal =
        RunOmr({"export", "--journal", Journal(2), "--batch", "exam", "--csv"});
    EXPECT_EQ(fromServer.status, 0) << fromServer.err;
    EXPECT_EQ(fromServer.out, fromJournal.out);
    ExpectNoPassword(batches);
    ExpectNoPassword(fromServer);
}

}  // namespace
