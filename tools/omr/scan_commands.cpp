// omr scan, omr batches and omr export: a batch scanned into the station's journal, the
// journal's batches, and a batch's sheets and events as CSV or JSON. The journal and the
// scan are the station's (station/journal, station/scan); this is their command line.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "card_format.h"
#include "commands.h"
#include "devices.h"
#include "format_check.h"
#include "format_file.h"
#include "journal/batch_lock.h"
#include "journal/journal.h"
#include "kesvar.h"
#include "kesvar_library.h"
#include "progress.h"
#include "scan/batch_scan.h"
#include "scan/trace_waveform.h"
#include "standard_output.h"
#include "stop_signals.h"
#include "sync/secret_text.h"
#include "sync/site_reading.h"
#include "sync/sync_worker.h"
#include "text.h"

namespace omr {
namespace {

namespace station = kesvar::station;

// Bringing the reader on line is tried this often: a reader still busy with the sheet of a
// scan that died answers the first greeting out of step.
constexpr int kOnlineAttempts = 2;

std::string HostName() {
    // The array starts zeroed and gethostname is given one byte less than its size, so the name
    // ends in a zero even when it is cut to 255 bytes.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
    return name;
}

std::string LoginName() {
    if (const passwd* user = getpwuid(geteuid()); user && user->pw_name) return user->pw_name;
    if (const char* name = std::getenv("USER"); name && *name) return name;
    return "operator";
}

// KESVAR_SCAN_KILL_AT="STEP:SHEET" (intent, feeding, fed, record, committed) ends omr with
// SIGKILL at that point of that sheet's exchange: the seam of the tests that show a scan
// surviving a crash. "feeding" kills 300 ms into the feed, while the reader moves the sheet.
std::function<bool(station::ScanStep, int)> KillSeam() {
    // An unset variable, a text without a colon and an unknown step all give an empty function,
    // which WithSync tests for before calling.
    const char* setting = std::getenv("KESVAR_SCAN_KILL_AT");
    if (!setting || !*setting) return {};
    const std::string text = setting;
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return {};
    const std::string step = text.substr(0, colon);
    const int sheet = std::atoi(text.c_str() + colon + 1);
    // "feeding" shares the Intent step with "intent"; what tells them apart is the delay. For
    // "feeding:3" the colon is at 7, the step is Intent, the sheet 3 and later is true.
    static constexpr std::pair<const char*, station::ScanStep> kSteps[] = {
        {"intent", station::ScanStep::Intent},
        {"feeding", station::ScanStep::Intent},
        {"fed", station::ScanStep::Fed},
        {"record", station::ScanStep::RecordArrived},
        {"committed", station::ScanStep::Committed},
    };
    for (const auto& [name, at] : kSteps) {
        if (step != name) continue;
        const bool later = step == "feeding";
        // The init-capture copies the step out of the structured binding, as the function outlives
        // this loop. Each call that does not match both step and sheet returns true, the same
        // value WithSync gives when there is no seam.
        return [at = at, sheet, later](station::ScanStep now, int number) {
            if (now != at || number != sheet) return true;
            if (!later) raise(SIGKILL);
            // The hook has to return for the feed to begin, so the wait runs in a thread of its
            // own; detached, it needs no owner while the scan goes on.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                raise(SIGKILL);
            }).detach();
            return true;
        };
    }
    return {};
}

// The barcode hook refers to the caller's format and does not copy it, so that format must live as
// long as the hooks. A format without a barcode field gives a default RecordBarcode, and the
// record is not split.
station::ScanHooks Hooks(const CardFormat& format) {
    station::ScanHooks hooks;
    hooks.barcodeOf = [&format](const std::string& record) {
        station::RecordBarcode barcode;
        if (!format.barcode) return barcode;
        SplitRecord split = SplitBarcode(format, record);
        barcode.text = std::move(split.barcode);
        barcode.decoded = split.decoded;
        return barcode;
    };
    hooks.messageText = [](const std::string& gbk) { return GbkToUtf8(gbk); };
    hooks.tell = [](const std::string& line) { std::fprintf(stderr, "omr: %s\n", line.c_str()); };
    // The hook merely reports that a signal has come in; StopSignal has something to tell only
    // after CatchStopSignals has run.
    hooks.stopRequested = [] { return StopSignal() != 0; };
    hooks.step = KillSeam();
    return hooks;
}

// The message is given here, so a caller that gets null has just to return its exit code.
std::unique_ptr<station::Journal> OpenJournal(const std::string& path, station::OpenMode mode) {
    station::Result<std::unique_ptr<station::Journal>> opened = station::Journal::Open(path, mode);
    if (!opened.Ok()) {
        Fail(opened.error, kExitBadInput);
        return nullptr;
    }
    return std::move(opened.value);
}

// The reader on line with the format downloaded; "" or what went wrong.
std::string ReaderReady(KesvarLibrary& library, const ScanOptions& options) {
    if (EmulatorControl* emulator = library.Emulator()) {
        if (!emulator->Attached())
            return "the emulated reader is not attached: correct the KESVAR_EMU_* setting";
        // The deck goes into the emulated reader before it is brought on line; a deck that cannot
        // be loaded ends the start with the reason.
        if (!options.deck.empty()) {
            if (std::string why = emulator->LoadDeckFile(options.deck); !why.empty()) return why;
        }
    }
    const Exports& api = library.Api();
    // A total of 0 and ShowLabel suit steps that report no progress. The label is cleared by hand
    // before errors are looked up, and the destructor then finds nothing left to erase.
    ProgressBar starting("bringing the reader on line, then downloading the card format", 0);
    starting.ShowLabel();
    bool online = false;
    // The loop ends at the first success, so a reader that answers at once is greeted once.
    for (int attempt = 0; attempt < kOnlineAttempts && !online; ++attempt)
        online = api.OmrInit(0) == KESVAR_OK;
    if (!online) {
        starting.Clear();
        return WhyNotOnLine(library);
    }
    // The library reads the format by path, so this object must stay alive until the download call
    // has returned.
    const FormatFile file(options.format);
    const bool downloaded = api.DownLoadFormatFile(file.Path().c_str()) == KESVAR_OK;
    starting.Clear();
    if (!downloaded) {
        return "the reader did not take the card format " + options.format + ": " +
               library.DescribeError();
    }
    return "";
}

// An empty hopper and a reached card limit are the planned ends of a scan. A stop by signal has
// its own status, and any other end, one added later included, counts as a failure.
int ExitStatus(station::ScanEnd end) {
    switch (end) {
        case station::ScanEnd::HopperEmpty:
        case station::ScanEnd::Limit:
            return kExitOk;
        case station::ScanEnd::Stopped:
            return StopStatus();
        default:
            return kExitFailed;
    }
}

std::string Count(int n, const char* what) { return std::to_string(n) + " " + what; }

// How long the scan's end gives the site's server to take what is left: KESVAR_SYNC_WAIT_S
// seconds, 10 by default; nullopt for a setting that is not a whole number of 0 to 3600.
std::optional<std::chrono::seconds> SyncWait() {
    const char* setting = std::getenv("KESVAR_SYNC_WAIT_S");
    // The empty setting is handled before strtol, which would read it as 0 with nothing left over
    // and so turn the default of 10 into no wait.
    if (!setting || !*setting) return std::chrono::seconds(10);
    char* end = nullptr;
    const long seconds = std::strtol(setting, &end, 10);
    // Text after the number, as in "10s", leaves end on the "s", and "abc" leaves it on the first
    // letter; both are refused. A number too large for long is returned as the largest long and
    // fails the 3600 test.
    if (*end != '\0' || seconds < 0 || seconds > 3600) return std::nullopt;
    return std::chrono::seconds(seconds);
}

// The copy to the site's server beside the scan: nudged after each committed sheet, never
// in the scan's way.
station::ScanHooks WithSync(station::ScanHooks hooks, station::SyncWorker* worker) {
    if (!worker) return hooks;
    // The former step hook is copied into the new one before being replaced, so both run. The
    // nudge comes first, so a kill set for "committed" strikes after the worker has been told. The
    // worker is a bare pointer and must outlive the hooks.
    hooks.step = [seam = hooks.step, worker](station::ScanStep step, int sheet) {
        if (step == station::ScanStep::Committed) worker->Nudge();
        return seam ? seam(step, sheet) : true;
    };
    return hooks;
}

// The address is shown through RedactUrl, as it can carry a password. When the server lags behind,
// the line gives the last error and the command that sends the rest.
void TellSyncEnd(std::FILE* out, const station::SyncTotals& totals, const std::string& url,
                 const std::string& journalPath) {
    std::fprintf(out, "sync: %s sent to %s in this run, %s; %s\n",
                 Count(totals.sheets, "sheets").c_str(), station::RedactUrl(url).c_str(),
                 Count(totals.conflicts, "conflicts").c_str(),
                 totals.caughtUp ? "the site's server holds the whole journal"
                                 : ("not all on the server yet (" + totals.lastError +
                                    "): omr sync --journal " + journalPath + " sends the rest")
                                       .c_str());
}

}  // namespace

int RunScan(const ScanOptions& options) {
    if (options.session.device && !options.deck.empty())
        return Fail("--deck needs the emulated reader: leave out --device", kExitBadInput);
    const std::optional<std::string> formatText = ReadFile(options.format);
    if (!formatText) return Fail("cannot read the card format " + options.format, kExitBadInput);
    // A status other than 0 means the format was refused; past this line the text is taken as fit
    // for ReadCardFormat.
    if (const int status = RefuseFaultyFormat(options.format, *formatText)) return status;
    const CardFormat format = ReadCardFormat(*formatText);
    // An empty address means no copy is kept on a server: no worker is made, and the synced total
    // stays empty to the end.
    const std::string syncUrl = station::ChooseServerUrl(options.sync);
    if (!syncUrl.empty() && !station::IsServerUrl(syncUrl)) {
        return Fail("the site server's address must be a postgresql:// URL, not " +
                        station::RedactUrl(syncUrl),
                    kExitBadInput);
    }
    // The setting is read before the journal is opened, so a bad value does not leave a newly
    // created journal behind.
    const std::optional<std::chrono::seconds> syncWait = SyncWait();
    if (!syncWait)
        return Fail("KESVAR_SYNC_WAIT_S takes a whole number of seconds, 0 to 3600", kExitBadInput);
    const std::unique_ptr<station::Journal> journal =
        OpenJournal(options.journal, station::OpenMode::CreateIfMissing);
    if (!journal) return kExitBadInput;
    std::unique_ptr<station::SyncWorker> sync;
    if (!syncUrl.empty()) {
        // The worker is made here but not started until the batch has begun. Being declared before
        // the scan, it is destroyed after it, so the hook's pointer to it stays good.
        sync = std::make_unique<station::SyncWorker>(
            options.journal, syncUrl,
            [](const std::string& line) { std::fprintf(stderr, "omr: %s\n", line.c_str()); });
    }

    // omr's own default is the robust barcode reader.
    const std::string barcodeReader =
        options.session.reader.empty() ? "robust" : options.session.reader;
    // The variable is put into the environment before KesvarLibrary is constructed below, and
    // replaces a value set by the user's shell; the session's reader option is the way to choose
    // another.
    setenv("KESVAR_BARCODE_READER", barcodeReader.c_str(), 1);
    // From here on omr's own results go to the stream OmrOut returns, which is why the summary
    // below does not use printf.
    KeepLibraryOffStandardOutput();
    // The trace is set before the library is loaded, which reads it once: the barcode
    // samples of a sheet that failed are read back from it.
    station::TraceWaveforms trace = station::TraceWaveforms::Prepare();
    if (format.barcode && !trace.Note().empty())
        std::fprintf(stderr, "omr: %s\n", trace.Note().c_str());
    KesvarLibrary library(options.session);
    if (!library.Ok()) return Fail(library.Error());
    const std::string serial = library.Emulator() ? "" : ChosenSerialNumber(library);

    station::ScanSettings settings;
    settings.station = options.station.empty() ? HostName() : options.station;
    settings.batch = options.batch;
    settings.formatText = *formatText;
    settings.formatPath = options.format;
    // The reader's name in the batch is "emulated", the serial number, or "device" when a real
    // reader has no serial to give. The serial setting itself stays empty in the first and last
    // case.
    settings.reader = library.Emulator() ? "emulated" : (serial.empty() ? "device" : serial);
    settings.serial = serial;
    settings.barcodeReader = barcodeReader;
    settings.who = LoginName();
    // A negative length becomes 0, the same value as for a format without a barcode field.
    settings.barcodeLength = format.barcode ? std::max(format.barcode->length, 0) : 0;
    if (format.barcode) {
        settings.barcodeFromLine = format.barcode->fromLine;
        settings.barcodeToLine = format.barcode->toLine;
    }
    settings.cards = options.cards;
    const Exports& api = library.Api();
    station::ScanHooks hooks = WithSync(Hooks(format), sync.get());
    // The hook refers to the local trace and is set only when the trace is being followed;
    // otherwise it stays empty.
    if (format.barcode && trace.Following()) hooks.barcodeSamples = [&trace] { return trace.Latest(); };
    station::BatchScan scan(*journal, {api.OmrS, api.OmrG, api.OmrGetError, api.OmrGetErrorStr},
                            settings, std::move(hooks));
    // Refusals come before the reader is touched, and change nothing.
    if (station::Status prepared = scan.Prepare(); !prepared.Ok())
        return Fail(prepared.error, kExitBadInput);
    if (!format.barcode) {
        std::fprintf(stderr,
                     "omr: the card format has no barcode field: sheets cannot be told apart, "
                     "so a sheet fed twice is stored twice\n");
    }
    // The signals are caught before the slow start of the reader, so an interrupt during it is
    // noted for the stopRequested hook instead of ending omr at once.
    CatchStopSignals();
    // The order matters: Prepare may refuse without touching the reader, the reader must then hold
    // the format, and Begin follows only after that, so a reader that fails to start does not get
    // as far as Begin. The sync worker starts last.
    if (std::string why = ReaderReady(library, options); !why.empty()) return Fail(why);
    if (station::Status begun = scan.Begin(); !begun.Ok()) return Fail(begun.error);
    if (sync) sync->Start();
    const station::ScanOutcome outcome = scan.Run();
    // Finish is called after Run has returned, so the last committed sheet is among what it can
    // still send within the wait.
    const std::optional<station::SyncTotals> synced =
        sync ? std::optional(sync->Finish(*syncWait)) : std::nullopt;

    const station::Batch& batch = scan.CurrentBatch();
    std::FILE* out = OmrOut();
    std::fprintf(out, "batch %s of station %s: %s\n", batch.name.c_str(), batch.station.c_str(),
                 outcome.why.c_str());
    // These figures count this run alone, while the next line gives the batch's totals over all
    // its runs. A batch resumed with 40 sheets stored that takes in 10 more shows 10 here and 50
    // there.
    std::fprintf(
        out, "this run: %s fed, %s stored, %s, %s, %s\n", std::to_string(outcome.fed).c_str(),
        std::to_string(outcome.stored).c_str(), Count(outcome.duplicates, "duplicates").c_str(),
        Count(outcome.failed, "failed").c_str(), Count(outcome.inDoubt, "in doubt").c_str());
    std::fprintf(
        out, "the batch: %s stored, %s, %s, %s; %s\n", std::to_string(batch.counts.stored).c_str(),
        Count(batch.counts.inDoubt, "in doubt").c_str(),
        Count(batch.counts.failed, "failed").c_str(),
        Count(batch.counts.duplicates, "duplicates").c_str(), station::BatchStateName(batch.state));
    if (synced) TellSyncEnd(out, *synced, syncUrl, options.journal);
    std::fflush(out);
    // The status follows the scan alone: sheets not yet on the server are reported above but do
    // not make the command fail.
    return ExitStatus(outcome.end);
}

namespace {

// Whether an open batch is being scanned shows only in its journal; the site's server
// knows the state alone.
std::string StateShown(const station::Batch& batch, station::BatchSource& source,
                       const std::string& journalPath) {
    // For a closed batch or a server source the plain state is returned without asking for the
    // lock, which is looked up beside the journal file.
    if (batch.state != station::BatchState::Open || !source.JournalFile())
        return station::BatchStateName(batch.state);
    return station::BatchLock::Held(journalPath, batch.id) ? "open (scanning)"
                                                           : "open (not running)";
}

// A journal file, or the site's server for a postgresql:// URL.
std::unique_ptr<station::BatchSource> OpenSource(const std::string& where) {
    station::Result<std::unique_ptr<station::BatchSource>> opened =
        station::BatchSource::Open(where);
    if (!opened.Ok()) {
        // The status passed to Fail is dropped here. RunBatches and RunExport make the same choice
        // again for their exit code: failed for a server, bad input for a file; keep the three
        // alike.
        Fail(opened.error, station::IsServerUrl(where) ? kExitFailed : kExitBadInput);
        return nullptr;
    }
    return std::move(opened.value);
}

// The batch the options name: by station and name, or by name alone when one station has it.
std::optional<station::Batch> FindNamedBatch(station::BatchSource& source,
                                             const JournalOptions& options) {
    station::Result<std::vector<station::Batch>> batches = source.Batches();
    if (!batches.Ok()) {
        Fail(batches.error);
        return std::nullopt;
    }
    std::vector<station::Batch> named;
    for (station::Batch& batch : batches.value) {
        // An empty station matches each station, so one name can gather several batches. If two
        // stations both have a batch "math", two are found and the user is asked for --station
        // instead of getting the first.
        if (batch.name == options.batch &&
            (options.station.empty() || batch.station == options.station))
            named.push_back(std::move(batch));
    }
    if (named.size() == 1) return named[0];
    if (named.empty()) {
        Fail(std::string(source.JournalFile() ? "the journal" : "the site's server") +
                 " has no batch " + options.batch +
                 (options.station.empty() ? "" : " of station " + options.station),
             kExitBadInput);
    } else {
        Fail("several stations have a batch " + options.batch + ": name one with --station",
             kExitBadInput);
    }
    return std::nullopt;
}

nlohmann::json Payload(const std::string& text) {
    // With exceptions switched off, text that is not JSON comes back as discarded and is kept as a
    // plain string. {"a":1} is thus nested as an object, while the word hello becomes "hello".
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return text;
    return parsed;
}

std::string SheetsCsv(const std::vector<station::Sheet>& sheets) {
    std::string out = "sheet,state,barcode,barcode_ok,record,reader_code,serial,time\n";
    for (const station::Sheet& sheet : sheets) {
        out += std::to_string(sheet.number) + "," + station::SheetStateName(sheet.state) + ",";
        out += sheet.barcode ? CsvField(EscapeBytes(*sheet.barcode)) : "";
        out += ",";
        // Three cases share the column: 1 for a good barcode, 0 for a bad one, and nothing when no
        // verdict was stored.
        out += sheet.barcodeOk ? (*sheet.barcodeOk ? "1" : "0") : "";
        // The time is when the sheet was done; a sheet that never got that far shows when its feed
        // was intended.
        out += "," + CsvField(EscapeBytes(sheet.record)) + "," + sheet.readerCode + "," +
               CsvField(sheet.serial) + "," + sheet.doneAt.value_or(sheet.intentAt) + "\n";
    }
    return out;
}

nlohmann::json BatchJson(const station::Batch& batch, const std::vector<station::Sheet>& sheets,
                         const std::vector<station::Event>& events) {
    nlohmann::json sheetList = nlohmann::json::array();
    for (const station::Sheet& sheet : sheets) {
        // The byte count is that of the raw record, while the text beside it is escaped and can be
        // longer.
        nlohmann::json entry = {
            {"sheet", sheet.number},          {"state", station::SheetStateName(sheet.state)},
            {"bytes", sheet.record.size()},   {"record", EscapeBytes(sheet.record)},
            {"readerCode", sheet.readerCode}, {"serial", sheet.serial},
            {"intentAt", sheet.intentAt}};
        // A missing value is written as null, so the key is there for each sheet. Wrapping the
        // value in nlohmann::json gives both branches of the choice one type.
        entry["barcode"] = sheet.barcode ? nlohmann::json(EscapeBytes(*sheet.barcode)) : nullptr;
        entry["barcodeOk"] = sheet.barcodeOk ? nlohmann::json(*sheet.barcodeOk) : nullptr;
        entry["doneAt"] = sheet.doneAt ? nlohmann::json(*sheet.doneAt) : nullptr;
        sheetList.push_back(std::move(entry));
    }
    nlohmann::json eventList = nlohmann::json::array();
    for (const station::Event& event : events) {
        eventList.push_back({{"id", event.id},
                             {"kind", event.kind},
                             {"sheet", event.sheet ? nlohmann::json(*event.sheet) : nullptr},
                             {"who", event.who},
                             {"at", event.at},
                             {"payload", Payload(event.payload)}});
    }
    return {{"station", batch.station},
            {"batch", batch.name},
            {"state", station::BatchStateName(batch.state)},
            {"formatHash", batch.formatHash},
            {"reader", batch.reader},
            {"barcodeReader", batch.barcodeReader},
            {"startedAt", batch.startedAt},
            {"endedAt", batch.endedAt ? nlohmann::json(*batch.endedAt) : nullptr},
            {"sheets", sheetList},
            {"events", eventList}};
}

// An empty path means omr's own output stream, which is flushed but left open for others.
bool WriteText(const std::string& path, const std::string& text) {
    std::FILE* file = path.empty() ? OmrOut() : std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The flush and the close stand to the left of &&, so they run even after a failed write and
    // the file is not leaked. Both results count, as a full disk may show only here.
    ok = std::fflush(file) == 0 && ok;
    if (!path.empty()) ok = std::fclose(file) == 0 && ok;
    return ok;
}

}  // namespace

int RunBatches(const JournalOptions& options) {
    const std::unique_ptr<station::BatchSource> source = OpenSource(options.journal);
    if (!source) return station::IsServerUrl(options.journal) ? kExitFailed : kExitBadInput;
    station::Result<std::vector<station::Batch>> batches = source->Batches();
    if (!batches.Ok()) return Fail(batches.error);
    std::string text;
    if (options.kind == OutputKind::Json) {
        nlohmann::json list = nlohmann::json::array();
        for (const station::Batch& batch : batches.value) {
            list.push_back({{"station", batch.station},
                            {"batch", batch.name},
                            {"state", StateShown(batch, *source, options.journal)},
                            {"stored", batch.counts.stored},
                            {"inDoubt", batch.counts.inDoubt},
                            {"failed", batch.counts.failed},
                            {"duplicates", batch.counts.duplicates},
                            {"startedAt", batch.startedAt},
                            {"endedAt", batch.endedAt ? nlohmann::json(*batch.endedAt) : nullptr}});
        }
        // The replace handler puts a substitute character in place of bytes that are not UTF-8;
        // the default handler would throw on them.
        text = list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } else {
        text = "station\tbatch\tstate\tstored\tin doubt\tfailed\tduplicates\tstarted\n";
        for (const station::Batch& batch : batches.value) {
            text += batch.station + "\t" + batch.name + "\t" +
                    StateShown(batch, *source, options.journal) + "\t" +
                    std::to_string(batch.counts.stored) + "\t" +
                    std::to_string(batch.counts.inDoubt) + "\t" +
                    std::to_string(batch.counts.failed) + "\t" +
                    std::to_string(batch.counts.duplicates) + "\t" + batch.startedAt + "\n";
        }
    }
    if (!WriteText("", text)) return Fail("cannot write to standard output");
    return kExitOk;
}

int RunExport(const JournalOptions& options) {
    const std::unique_ptr<station::BatchSource> source = OpenSource(options.journal);
    if (!source) return station::IsServerUrl(options.journal) ? kExitFailed : kExitBadInput;
    const std::optional<station::Batch> batch = FindNamedBatch(*source, options);
    if (!batch) return kExitBadInput;
    station::Result<std::vector<station::Sheet>> sheets = source->Sheets(*batch);
    if (!sheets.Ok()) return Fail(sheets.error);
    std::string text;
    // The CSV has columns for sheets only, so the events are fetched just for the JSON form.
    if (options.kind == OutputKind::Csv) {
        text = SheetsCsv(sheets.value);
    } else {
        station::Result<std::vector<station::Event>> events = source->Events(*batch);
        if (!events.Ok()) return Fail(events.error);
        // Standard output gets the object on a single line, as -1 turns indenting off; a file gets
        // it indented by 2 for reading.
        text = BatchJson(*batch, sheets.value, events.value)
                   .dump(options.output.empty() ? -1 : 2, ' ', false,
                         nlohmann::json::error_handler_t::replace) +
               "\n";
    }
    if (!WriteText(options.output, text))
        return Fail("cannot write " +
                    (options.output.empty() ? "standard output" : options.output));
    return kExitOk;
}

}  // namespace omr
