// Sheets per second that one site server takes from stations, into a PostgreSQL server of
// the program's own (fsync on, as a site runs it), every station on its own connection at
// the same time:
// - CatchUp: journals of 2,000 sheets each replayed, 500 sheets a transaction, as a station
//   that was cut off sends its backlog (omr sync, a copy after an outage);
// - Scanning: each station commits a sheet to its journal and then runs a copy pass, as
//   omr scan --sync's copy does after every sheet; the rate includes the journal's own
//   commit on the same disk, so it is what server and stations manage together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "journal/journal.h"
#include "postgres_server.h"
#include "sync/journal_copy.h"
#include "sync/server_schema.h"

namespace {

using namespace kesvar::station;

constexpr int kSheetsPerStation = 2000;

kesvar::testing::PostgresServer& Server() {
    static kesvar::testing::PostgresServer server({.durable = true});
    static const bool started = [] {
        const auto error = server.Start();
        if (error) std::fprintf(stderr, "site_sync_bench: %s\n", error->c_str());
        return !error;
    }();
    if (!started) std::exit(1);
    return server;
}

// The journal of station `index`: one batch of demo-sized records with barcodes.
std::string StationJournal(int index) {
    static std::map<int, std::string> made;
    if (auto found = made.find(index); found != made.end()) return found->second;
    const std::string path = Server().Folder() + "/station" + std::to_string(index) + ".journal";
    auto journal = Journal::Open(path);
    auto batch = journal.value->StartBatch(
        {"station" + std::to_string(index), "exam", "L 010/\n", "emulated", "robust", "bench"});
    for (int i = 1; i <= kSheetsPerStation; ++i) {
        auto number = journal.value->RecordIntent(batch.value.id, "FT5XK2");
        const std::string barcode = "2024" + std::to_string(100000000 + i);
        journal.value->StoreSheet(
            batch.value.id, number.value,
            {"1ABCDABCDABCDABCDABCD" + barcode, barcode, true, "00", "FT5XK2"});
    }
    return made[index] = path;
}

void EmptyServer() {
    for (const char* table : {"conflicts", "events", "sheets", "batches", "stations"})
        Server().Query(std::string("DELETE FROM ") + table);
}

void Replay(benchmark::State& state, int rowsPerTransaction) {
    const int stations = static_cast<int>(state.range(0));
    {
        PostgresConnection site(Server().Url());
        if (!site.Ok() || !PrepareServerSchema(site).empty()) {
            state.SkipWithError("the server's schema");
            return;
        }
    }
    std::vector<std::string> journals;
    for (int i = 0; i < stations; ++i) journals.push_back(StationJournal(i));
    int copied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyServer();
        std::vector<std::unique_ptr<Journal>> opened;
        std::vector<std::unique_ptr<PostgresConnection>> connections;
        for (const std::string& path : journals) {
            opened.push_back(std::move(Journal::Open(path, OpenMode::Existing).value));
            connections.push_back(std::make_unique<PostgresConnection>(Server().Url()));
        }
        std::vector<CopyReport> reports(journals.size());
        state.ResumeTiming();
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < journals.size(); ++i) {
            threads.emplace_back([&, i] {
                reports[i] = CopyJournal(*opened[i], *connections[i],
                                         {.rowsPerTransaction = rowsPerTransaction});
            });
        }
        for (std::thread& thread : threads) thread.join();
        state.PauseTiming();
        bool failed = false;
        for (const CopyReport& report : reports) {
            failed = failed || !report.Ok() || report.sheets != kSheetsPerStation;
            copied += report.sheets;
        }
        if (failed) {
            state.SkipWithError("a copy failed");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["sheets_per_s"] = benchmark::Counter(copied, benchmark::Counter::kIsRate);
    state.counters["stations"] = stations;
}

void CatchUp(benchmark::State& state) { Replay(state, 500); }

constexpr int kScannedSheets = 200;

// One station scanning: a sheet committed to its journal, then a copy pass; the time of the
// passes alone goes to `copyMs`.
void ScanAndCopy(Journal& journal, std::int64_t batch, PostgresConnection& site, double& copyMs,
                 bool& ok) {
    for (int i = 1; i <= kScannedSheets; ++i) {
        auto number = journal.RecordIntent(batch, "FT5XK2");
        const std::string barcode = "2024" + std::to_string(100000000 + i);
        ok = ok && number.Ok() &&
             journal
                 .StoreSheet(batch, number.value,
                             {"1ABCDABCDABCDABCDABCD" + barcode, barcode, true, "00", "FT5XK2"})
                 .Ok();
        const auto start = std::chrono::steady_clock::now();
        const CopyReport report = CopyJournal(journal, site);
        copyMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        ok = ok && report.Ok() && report.sheets == 1;
    }
}

void Scanning(benchmark::State& state) {
    const int stations = static_cast<int>(state.range(0));
    {
        PostgresConnection site(Server().Url());
        if (!site.Ok() || !PrepareServerSchema(site).empty()) {
            state.SkipWithError("the server's schema");
            return;
        }
    }
    int copied = 0;
    static int round = 0;  // a fresh journal per station and run
    double copyMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyServer();
        std::vector<std::unique_ptr<Journal>> journals;
        std::vector<std::int64_t> batches;
        std::vector<std::unique_ptr<PostgresConnection>> connections;
        ++round;
        for (int i = 0; i < stations; ++i) {
            const std::string path = Server().Folder() + "/scanning" + std::to_string(round) + "-" +
                                     std::to_string(i) + ".journal";
            journals.push_back(std::move(Journal::Open(path).value));
            batches.push_back(journals.back()
                                  ->StartBatch({"station" + std::to_string(i), "exam", "L 010/\n",
                                                "emulated", "robust", "bench"})
                                  .value.id);
            connections.push_back(std::make_unique<PostgresConnection>(Server().Url()));
        }
        std::vector<double> passes(stations, 0);
        std::vector<char> ok(stations, 1);
        state.ResumeTiming();
        std::vector<std::thread> threads;
        for (int i = 0; i < stations; ++i) {
            threads.emplace_back([&, i] {
                bool fine = true;
                ScanAndCopy(*journals[i], batches[i], *connections[i], passes[i], fine);
                ok[i] = fine;
            });
        }
        for (std::thread& thread : threads) thread.join();
        state.PauseTiming();
        for (int i = 0; i < stations; ++i) copyMs += passes[i];
        if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
            state.SkipWithError("a sheet or a copy failed");
            break;
        }
        copied += stations * kScannedSheets;
        state.ResumeTiming();
    }
    state.counters["sheets_per_s"] = benchmark::Counter(copied, benchmark::Counter::kIsRate);
    state.counters["copy_pass_ms"] = copied > 0 ? copyMs / copied : 0;
    state.counters["stations"] = stations;
}

BENCHMARK(CatchUp)->Arg(1)->Arg(4)->Arg(8)->Iterations(3)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(Scanning)->Arg(1)->Arg(4)->Arg(8)->Iterations(3)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
