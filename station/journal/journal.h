// The station's journal: one SQLite file that holds the batches scanned at a station, every
// sheet of them with its record's bytes exactly as the library returned them, and the events
// around them (start, resume, in doubt, duplicate, reader error, stop, and whatever later
// components add, such as review decisions). docs/journal.md describes its tables.
//
// The file is opened in WAL mode with synchronous=FULL: a call that has returned has made its
// change durable. Every changing call is one transaction of its own, or a part of the caller's
// Transaction. Nothing stored is rewritten: a sheet goes once from intent to stored, in doubt
// or failed; decisions about it are events beside it.
//
// Failures are values: every call returns its result with an error text ("" on success).
// A Journal object is used by one thread at a time; several processes may open the same file
// (writers wait for each other, readers never wait).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace kesvar::station {

// The schema version this code writes; a journal of a newer one is refused, an older one is
// upgraded in place when it is opened.
constexpr int kJournalSchemaVersion = 1;

struct Status {
    std::string error;  // "" on success
    bool Ok() const { return error.empty(); }
};

template <typename T>
struct Result {
    T value{};
    std::string error;  // "" on success; value is then meaningful
    bool Ok() const { return error.empty(); }
};

// open: being scanned, or left so by a process that ended without closing it (a crash);
// interrupted: stopped on purpose (the operator, --cards, failures) and resumable;
// closed: finished (the hopper was emptied).
enum class BatchState { Open, Interrupted, Closed };
// intent: about to be fed; stored: its record is in the journal; in_doubt: the process ended
// between the feed and the commit and the reader no longer held the record; failed: the
// reader refused the feed or the read (reader_code says why).
enum class SheetState { Intent, Stored, InDoubt, Failed };

const char* BatchStateName(BatchState state);  // "open", "interrupted", "closed"
const char* SheetStateName(SheetState state);  // "intent", "stored", "in_doubt", "failed"

// The event kinds the scan writes. Other components add kinds of their own (the column is
// free text); docs/journal.md lists them.
namespace event {
constexpr const char* kStart = "start";
constexpr const char* kResume = "resume";
constexpr const char* kRecovered = "recovered";  // the sheet in flight, settled on resume
constexpr const char* kInDoubt = "in_doubt";
constexpr const char* kDuplicate = "duplicate";
constexpr const char* kReaderError = "reader_error";
constexpr const char* kStop = "stop";  // the operator's stop, or a limit reached
constexpr const char* kClose = "close";
// The barcode samples of a stored sheet whose barcode was not decoded.
constexpr const char* kBarcodeWaveform = "barcode.waveform";
}  // namespace event

struct BatchCounts {
    int stored = 0;
    int inDoubt = 0;
    int failed = 0;
    int intents = 0;  // sheets whose feed was announced and not yet settled
    int duplicates = 0;
    int events = 0;
};

struct Batch {
    std::int64_t id = 0;
    std::string station;
    std::string name;
    std::string formatText;     // the card format's text as it was downloaded
    std::string formatHash;     // SHA-256 of formatText, lower-case hex
    std::string reader;         // the reader: "emulated" or the device's serial number
    std::string barcodeReader;  // "spec" or "robust"
    std::string startedAt;      // UTC, "2026-12-24T17:35:10.123Z"
    std::optional<std::string> endedAt;
    BatchState state = BatchState::Open;
    BatchCounts counts;
};

struct NewBatch {
    std::string station;
    std::string name;
    std::string formatText;
    std::string reader;
    std::string barcodeReader;
    std::string who;  // for the start event
};

struct Sheet {
    std::int64_t batchId = 0;
    int number = 0;  // in the batch, from 1
    SheetState state = SheetState::Intent;
    std::string record;                  // the record's bytes, barcode text merged in
    std::optional<std::string> barcode;  // the barcode text, when the format has a field
    std::optional<bool> barcodeOk;       // decoded, or read as dots
    std::string readerCode;              // the reader's two-digit code ("00" when none)
    std::string serial;                  // the device's serial number
    std::string intentAt;
    std::optional<std::string> doneAt;  // when it was stored, put in doubt or failed
};

// What a stored sheet carries.
struct SheetRecord {
    std::string record;
    std::optional<std::string> barcode;
    std::optional<bool> barcodeOk;
    std::string readerCode = "00";
    std::string serial;
};

struct Event {
    std::int64_t id = 0;  // increases with every event, never reused
    std::optional<std::int64_t> batchId;
    std::optional<int> sheet;  // the sheet number it concerns
    std::string kind;
    std::string who;
    std::string at;       // UTC, as startedAt
    std::string payload;  // free text, usually a JSON object
};

struct NewEvent {
    std::optional<std::int64_t> batchId;
    std::optional<int> sheet;
    std::string kind;
    std::string who;
    std::string payload;
    std::optional<std::string> at =
        std::nullopt;  // now, when not given (a copy keeps the original's)
};

// Which events to read: those of one batch (or all), after the event `since`, at most `limit`
// (0: all), in increasing id.
struct EventQuery {
    std::optional<std::int64_t> batchId;
    std::int64_t since = 0;
    int limit = 0;
};

enum class OpenMode {
    CreateIfMissing,  // a missing or empty file becomes a new journal
    Existing,         // the file must be a journal already
};

class Journal {
public:
    // Opens a journal, creating or upgrading it as needed. Refuses a file that is not a
    // journal and a journal of a newer schema, and leaves them untouched.
    static Result<std::unique_ptr<Journal>> Open(const std::string& path,
                                                 OpenMode mode = OpenMode::CreateIfMissing);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const std::string& Path() const { return path; }
    Result<int> SchemaVersion();

    // Batches. A batch is named uniquely within its station.
    Result<Batch> StartBatch(const NewBatch& batch);  // state open, with a start event
    Result<std::optional<Batch>> FindBatch(const std::string& station, const std::string& name);
    Result<Batch> GetBatch(std::int64_t id);
    Result<std::vector<Batch>> ListBatches();  // by id
    // Sets the state: open again (a resume, with a resume event carrying payload),
    // interrupted (a stop event) or closed (a close event); ended_at follows.
    Status SetBatchState(std::int64_t batchId, BatchState state, const std::string& who,
                         const std::string& payload = "");

    // Sheets. RecordIntent announces the next sheet and returns its number; the intent is
    // settled by exactly one of StoreSheet, MarkInDoubt, MarkFailed, DropDuplicate or
    // WithdrawIntent.
    Result<int> RecordIntent(std::int64_t batchId, const std::string& serial);
    Status StoreSheet(std::int64_t batchId, int number, const SheetRecord& sheet);
    Status MarkInDoubt(std::int64_t batchId, int number, const std::string& who,
                       const std::string& payload);
    Status MarkFailed(std::int64_t batchId, int number, const std::string& readerCode,
                      const std::string& who, const std::string& payload);
    // The sheet fed for intent `number` is one the batch holds already (as sheet
    // `original`): the intent is withdrawn, so the next sheet takes its number, and a
    // duplicate event records what was read.
    Status DropDuplicate(std::int64_t batchId, int number, int original, const std::string& who,
                         const std::string& payload);
    // The announced sheet was not fed after all (an empty hopper, a link that was closed, a
    // reader that still holds the sheet before it): the intent is withdrawn, so the next
    // sheet takes its number. An event, when given a kind, tells why.
    Status WithdrawIntent(std::int64_t batchId, int number, const NewEvent& why = {});
    Result<std::vector<Sheet>> Sheets(std::int64_t batchId);  // by number
    Result<std::optional<Sheet>> FindSheet(std::int64_t batchId, int number);
    // The stored sheet of the batch with this barcode text, if any.
    Result<std::optional<Sheet>> FindStoredBarcode(std::int64_t batchId,
                                                   const std::string& barcode);
    // The batch's unsettled intent (at most one: a scan settles each before the next).
    Result<std::optional<Sheet>> PendingIntent(std::int64_t batchId);

    // Events.
    Result<std::int64_t> AppendEvent(const NewEvent& event);
    Result<std::vector<Event>> Events(const EventQuery& query);

    // Several changes as one transaction: the changing calls made while it lives join it;
    // it rolls back unless Commit() succeeded.
    class Transaction {
    public:
        explicit Transaction(Journal& journal);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        const Status& Begun() const { return begun; }
        Status Commit();

    private:
        Journal& journal;
        Status begun;
        bool done = false;
    };

    // Test seam: limits the file to this many pages, so that a full disk can be shown.
    Status LimitPages(int pages);

    // The connection, for readers that want plain SQL (read only by convention).
    sqlite3* Handle() const { return db; }

private:
    Journal(std::string path, sqlite3* db);
    friend class WriteScope;
    Status SettleIntent(std::int64_t batchId, int number, SheetState state,
                        const SheetRecord* record, const std::string& readerCode);
    Status DeleteIntent(std::int64_t batchId, int number, const NewEvent& why);
    Status InsertEvent(const NewEvent& event, std::int64_t* id = nullptr);

    std::string path;
    sqlite3* db = nullptr;
};

}  // namespace kesvar::station
