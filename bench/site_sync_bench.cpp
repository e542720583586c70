// Sheets per second that one site server takes from stations: journals of 2,000 sheets
// each replayed into a PostgreSQL server of the program's own (fsync on, as a site runs
// it), every station on its own connection at the same time. Two ways of sending:
// - catch-up: a station that was cut off sends its backlog, 500 sheets a transaction;
// - live: a station that scans sends each sheet as it is committed, one a transaction.
#include <benchmark/benchmark.h>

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
        for (const CopyReport& report : reports) {
            if (!report.Ok() || report.sheets != kSheetsPerStation)
                state.SkipWithError("a copy failed");
            copied += report.sheets;
        }
        state.ResumeTiming();
    }
    state.counters["sheets_per_s"] = benchmark::Counter(copied, benchmark::Counter::kIsRate);
    state.counters["stations"] = stations;
}

void CatchUp(benchmark::State& state) { Replay(state, 500); }
void Live(benchmark::State& state) { Replay(state, 1); }

BENCHMARK(CatchUp)->Arg(1)->Arg(4)->Arg(8)->Iterations(3)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(Live)->Arg(1)->Arg(4)->Arg(8)->Iterations(3)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
