// The station console under its viewers: a 500-sheet batch scanned on the emulated reader in
// real time, first by omr scan alone, then started from the console with 20 pages polling it
// as the page does (the status once a second, and the open batch's queue when its counts
// changed). It prints the scan's pace in both runs (from the sheets' times in the journal)
// and the status call's latency percentiles. Goals: the pace under 1 % slower, the status
// call's 99th percentile under 50 ms.
//   console_bench [SHEETS] [PAGES]
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "console/console_server.h"
#include "journal/journal.h"

namespace {

namespace fs = std::filesystem;
namespace station = kesvar::station;
using Clock = std::chrono::steady_clock;

const fs::path kFormat = fs::path(KESVAR_SOURCE_DIR) / "docs" / "scoring" / "quiz5.txt";

std::string WriteDeck(const fs::path& path, int sheets) {
    std::ofstream deck(path);
    for (int i = 1; i <= sheets; ++i) {
        deck << "card: 1ABCDA\nbarcode: code128 2024" << std::setw(8) << std::setfill('0') << i << "\n";
    }
    return path.string();
}

// "2026-12-24T17:35:10.123Z" as milliseconds of the day (a batch of minutes never spans
// midnight in the bench).
double DayMs(const std::string& at) {
    const int hours = std::stoi(at.substr(11, 2)), minutes = std::stoi(at.substr(14, 2));
    return ((hours * 60.0 + minutes) * 60.0 + std::stod(at.substr(17, 6))) * 1000.0;
}

// Milliseconds a sheet from the first sheet's intent to the last one's commit.
double PaceMs(const std::string& journalPath, const std::string& batch) {
    auto journal = station::Journal::Open(journalPath, station::OpenMode::Existing);
    if (!journal.Ok()) return 0;
    auto found = journal.value->FindBatch("bench", batch);
    if (!found.Ok() || !found.value) return 0;
    auto sheets = journal.value->Sheets(found.value->id);
    if (!sheets.Ok() || sheets.value.size() < 2) return 0;
    const double first = DayMs(sheets.value.front().intentAt);
    const double last = DayMs(sheets.value.back().doneAt.value_or(sheets.value.back().intentAt));
    return (last - first) / static_cast<double>(sheets.value.size() - 1);
}

int RunAlone(const std::string& journal, const std::string& deck) {
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);  // its summary; the bench prints its own
        execl(OMR_PROGRAM, OMR_PROGRAM, "scan", "--journal", journal.c_str(), "--batch=alone", "--format",
              kFormat.c_str(), "--deck", deck.c_str(), "--station", "bench", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    const int sheets = argc > 1 ? std::atoi(argv[1]) : 500;
    const int pages = argc > 2 ? std::atoi(argv[2]) : 20;
    char name[] = "/tmp/console-bench-XXXXXX";
    if (!mkdtemp(name)) return 1;
    const fs::path folder = name;
    const std::string journal = (folder / "station.journal").string();
    const std::string deck = WriteDeck(folder / "deck.txt", sheets);
    setenv("KESVAR_EMU_REAL_TIME", "on", 1);
    unsetenv("KESVAR_SCAN_KILL_AT");

    std::fprintf(stderr, "omr scan alone: %d sheets\n", sheets);
    if (RunAlone(journal, deck) != 0) return 1;
    const double alone = PaceMs(journal, "alone");

    station::ConsoleSettings settings;
    settings.journalPath = journal;
    settings.scan = {OMR_PROGRAM, {"--format", kFormat.string(), "--deck", deck, "--station", "bench"}};
    station::ConsoleServer server(settings, {});
    if (!server.Error().empty() || !server.Bind("127.0.0.1", 0).empty()) return 1;
    std::thread serving([&server] { server.Run(); });

    std::fprintf(stderr, "from the console, %d pages polling\n", pages);
    httplib::Client starter("127.0.0.1", server.Port());
    if (auto started = starter.Post("/api/batches/watched/start", "{}", "application/json");
        !started || started->status != 200) {
        return 1;
    }
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::vector<double> statusMs;
    int failures = 0;
    std::vector<std::thread> viewers;
    for (int page = 0; page < pages; ++page) {
        viewers.emplace_back([&, page] {
            httplib::Client client("127.0.0.1", server.Port());
            client.set_keep_alive(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 * page / pages));  // not in step
            std::string seen;
            while (!done) {
                const Clock::time_point asked = Clock::now();
                const httplib::Result reply = client.Get("/api/status");
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
                bool ended = false;
                std::string counts;
                if (reply && reply->status == 200) {
                    const nlohmann::json status = nlohmann::json::parse(reply->body);
                    for (const auto& batch : status["batches"]) {
                        if (batch["batch"] == "watched") counts = batch["sheets"].dump() + batch["review"].dump();
                    }
                    ended = !status["scan"].is_null() && status["scan"]["running"] == false;
                    if (counts != seen) {  // the page redraws the open batch's queue
                        client.Get("/api/batches/watched/review");
                        seen = counts;
                    }
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    statusMs.push_back(ms);
                    if (!reply || reply->status != 200) ++failures;
                }
                if (ended) done = true;
                std::this_thread::sleep_until(asked + std::chrono::seconds(1));
            }
        });
    }
    for (std::thread& viewer : viewers) viewer.join();
    server.Stop();
    serving.join();
    const double watched = PaceMs(journal, "watched");
    fs::remove_all(folder);

    std::printf("sheets %d, pages %d\n", sheets, pages);
    std::printf("pace alone        %.2f ms a sheet\n", alone);
    std::printf("pace watched      %.2f ms a sheet (%+.2f %%)\n", watched, 100.0 * (watched - alone) / alone);
    std::printf("status calls      %zu, failed %d\n", statusMs.size(), failures);
    std::printf("status p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(statusMs, 0.5),
                Percentile(statusMs, 0.99), Percentile(statusMs, 1.0));
    return 0;
}
