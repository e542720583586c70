// The journal's cost per sheet beside the sheet's time on the wire: what a scan adds to every
// sheet (the duplicate check by barcode, then one commit with the sheet's record and the next
// sheet's intent, made durable: WAL, synchronous=FULL), against the about 200 ms a card read
// takes on the wire and in the reader.
//
// The journal lies in the working directory (or KESVAR_JOURNAL_BENCH_DIR): a commit's cost is
// the disk's, and a folder in memory (tmpfs) would hide it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "journal/journal.h"

namespace {

using namespace kesvar::station;

constexpr double kCardWireUs = 200'000.0;

std::string Folder() {
    const char* given = std::getenv("KESVAR_JOURNAL_BENCH_DIR");
    std::string pattern = std::string(given && *given ? given : ".") + "/journal-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) return "";
    return pattern;
}

void JournalPerSheet(benchmark::State& state) {
    const std::string folder = Folder();
    if (folder.empty()) {
        state.SkipWithError("no folder for the journal");
        return;
    }
    {
        Result<std::unique_ptr<Journal>> opened = Journal::Open(folder + "/bench.journal");
        if (!opened.Ok()) {
            state.SkipWithError(opened.error.c_str());
            return;
        }
        Journal& journal = *opened.value;
        const Batch batch = journal
                                .StartBatch({"bench", "b", "L 040/\nf 1 030 005 02 12/\n",
                                             "emulated", "robust", "bench"})
                                .value;
        const std::string marks = "1ABCDABCDABCDABCDABCD";
        long sheet = 0;
        double totalUs = 0;
        int number = journal.RecordIntent(batch.id, "FT0001").value;
        for (auto _ : state) {
            char barcode[32];
            std::snprintf(barcode, sizeof barcode, "2024%08ld", ++sheet);
            const auto start = std::chrono::steady_clock::now();
            const bool known = journal.FindStoredBarcode(batch.id, barcode).value.has_value();
            Status stored;
            {
                Journal::Transaction transaction(journal);
                stored = journal.StoreSheet(
                    batch.id, number,
                    {barcode + marks, std::string(barcode), true, "00", "FT0001"});
                Result<int> next = journal.RecordIntent(batch.id, "FT0001");
                if (stored.Ok()) stored.error = next.error;
                if (stored.Ok()) stored = transaction.Commit();
                number = next.value;
            }
            totalUs +=
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count();
            if (known || !stored.Ok()) {
                state.SkipWithError(stored.Ok() ? "a barcode found twice" : stored.error.c_str());
                break;
            }
        }
        const double perSheetUs = totalUs / static_cast<double>(std::max<long>(sheet, 1));
        state.counters["sheet_us"] = perSheetUs;
        state.counters["wire_pct"] = 100.0 * perSheetUs / kCardWireUs;
        state.counters["sheets"] = static_cast<double>(sheet);
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(JournalPerSheet)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
