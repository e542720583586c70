/*
 * Keeps batches, sheets and events in an SQLite file. Calls that change rows work in a WriteScope,
 * so a row and the event that tells of it are committed or undone together; inside a Transaction
 * the scope becomes a savepoint, and the commit is the caller's. A sheet begins as an intent, one
 * at a time in a batch, and is then settled as stored, in doubt or failed, or deleted. Reads go
 * through row readers that take columns by position from shared SELECT texts. Results carry an
 * error text, empty on success.
 */
#include "journal.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <utility>

#include "schema.h"
#include "sha256.h"
#include "sqlite_statement.h"
#include "times.h"

namespace kesvar::station {
namespace {

// A writer waits this long for another process's transaction to end before it gives up.
constexpr int kBusyTimeoutMs = 5000;

// The names are what the state columns hold, and queries below repeat some of them as literals, so
// a change here must be matched there.
constexpr std::array<std::pair<BatchState, const char*>, 3> kBatchStates = {{
    {BatchState::Open, "open"},
    {BatchState::Interrupted, "interrupted"},
    {BatchState::Closed, "closed"},
}};
constexpr std::array<std::pair<SheetState, const char*>, 4> kSheetStates = {{
    {SheetState::Intent, "intent"},
    {SheetState::Stored, "stored"},
    {SheetState::InDoubt, "in_doubt"},
    {SheetState::Failed, "failed"},
}};

// A name that the table does not hold gives the table's first state: Open for a batch, Intent for
// a sheet.
template <typename State, std::size_t N>
State StateNamed(const std::array<std::pair<State, const char*>, N>& table,
                 const std::string& name) {
    for (const auto& [state, text] : table) {
        if (name == text) return state;
    }
    return table[0].first;
}

// The columns of a batch with its counts, read by ReadBatch.
constexpr const char* kBatchColumns = R"sql(
SELECT b.id, b.station, b.name, b.format_text, b.format_hash, b.reader, b.barcode_reader,
       b.started_at, b.ended_at, b.state,
       (SELECT count(*) FROM sheets s WHERE s.batch_id = b.id AND s.state = 'stored'),
       (SELECT count(*) FROM sheets s WHERE s.batch_id = b.id AND s.state = 'in_doubt'),
       (SELECT count(*) FROM sheets s WHERE s.batch_id = b.id AND s.state = 'failed'),
       (SELECT count(*) FROM sheets s WHERE s.batch_id = b.id AND s.state = 'intent'),
       (SELECT count(*) FROM events e WHERE e.batch_id = b.id AND e.kind = 'duplicate'),
       (SELECT count(*) FROM events e WHERE e.batch_id = b.id)
FROM batches b )sql";

// Column numbers follow kBatchColumns; a column added in the middle of that SELECT shifts those
// after it here.
Batch ReadBatch(const Statement& row) {
    Batch batch;
    batch.id = row.Int(0);
    batch.station = row.Text(1);
    batch.name = row.Text(2);
    batch.formatText = row.Text(3);
    batch.formatHash = row.Text(4);
    batch.reader = row.Text(5);
    batch.barcodeReader = row.Text(6);
    batch.startedAt = row.Text(7);
    batch.endedAt = row.OptionalText(8);
    batch.state = StateNamed(kBatchStates, row.Text(9));
    // Stored, in doubt, failed, intent, duplicates and events, in the order of the SELECT. A
    // dropped duplicate has no sheet row, so it is counted by its event.
    batch.counts = {static_cast<int>(row.Int(10)), static_cast<int>(row.Int(11)),
                    static_cast<int>(row.Int(12)), static_cast<int>(row.Int(13)),
                    static_cast<int>(row.Int(14)), static_cast<int>(row.Int(15))};
    return batch;
}

// Ends in a space so that a WHERE clause can be appended; ReadSheet reads these columns by
// position.
constexpr const char* kSheetColumns =
    "SELECT batch_id, number, state, record, barcode, barcode_ok, reader_code, serial, "
    "intent_at, done_at FROM sheets ";

Sheet ReadSheet(const Statement& row) {
    Sheet sheet;
    sheet.batchId = row.Int(0);
    sheet.number = static_cast<int>(row.Int(1));
    sheet.state = StateNamed(kSheetStates, row.Text(2));
    sheet.record = row.Text(3);
    sheet.barcode = row.OptionalText(4);
    if (const auto ok = row.OptionalInt(5)) sheet.barcodeOk = *ok != 0;
    sheet.readerCode = row.Text(6);
    sheet.serial = row.Text(7);
    sheet.intentAt = row.Text(8);
    sheet.doneAt = row.OptionalText(9);
    return sheet;
}

template <typename T>
Result<T> Failed(std::string error) {
    return {T{}, std::move(error)};
}

// Every row of a query, each read by `read`.
template <typename T, typename Read>
Result<std::vector<T>> AllRows(Statement& query, Read read) {
    // After an error the rows read before it are still in value, so callers must look at error
    // first.
    Result<std::vector<T>> rows;
    while (query.Step()) rows.value.push_back(read(query));
    rows.error = query.Error();
    return rows;
}

template <typename T, typename Read>
Result<std::optional<T>> FirstRow(Statement& query, Read read) {
    // No row with an empty error means not found; an error text means that the query failed.
    Result<std::optional<T>> row;
    if (query.Step()) row.value = read(query);
    row.error = query.Error();
    return row;
}

}  // namespace

const char* BatchStateName(BatchState state) {
    for (const auto& [value, text] : kBatchStates) {
        if (value == state) return text;
    }
    return "";
}

const char* SheetStateName(SheetState state) {
    for (const auto& [value, text] : kSheetStates) {
        if (value == state) return text;
    }
    return "";
}

// One changing call: a transaction of its own (BEGIN IMMEDIATE, so that it waits for another
// writer at the start rather than failing half-way), or a savepoint inside the caller's.
class WriteScope {
public:
    // SQLite's autocommit is off while a transaction is open. A scope made inside a Transaction,
    // or inside another scope, therefore takes a savepoint, and only a scope that found none open
    // commits.
    explicit WriteScope(Journal& journal)
        : db(journal.db), owner(sqlite3_get_autocommit(journal.db) != 0) {
        begun.error = ExecSql(db, owner ? "BEGIN IMMEDIATE" : "SAVEPOINT journal_write");
    }
    ~WriteScope() {
        // Covers the returns that skip Finish, such as RecordIntent's refusal of a second intent.
        if (!finished && begun.Ok()) Undo();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    const Status& Begun() const { return begun; }

    // Commits when the work succeeded, undoes it otherwise; the work's error comes first.
    Status Finish(Status result) {
        if (!begun.Ok()) return begun;
        // Set before the commit, because from here on Finish does its own undoing and the
        // destructor must not repeat it.
        finished = true;
        if (result.Ok()) {
            result.error = ExecSql(db, owner ? "COMMIT" : "RELEASE journal_write");
            if (result.Ok()) return result;
        }
        Undo();
        return result;
    }

private:
    // ROLLBACK TO undoes the savepoint's changes but leaves it open, so RELEASE must follow. The
    // caller's transaction and its earlier changes survive.
    void Undo() {
        // After a failed COMMIT SQLite may have rolled back already; the error is of no use.
        ExecSql(db, owner ? "ROLLBACK" : "ROLLBACK TO journal_write; RELEASE journal_write");
    }

    sqlite3* db;
    bool owner;
    bool finished = false;
    Status begun;
};

Result<std::unique_ptr<Journal>> Journal::Open(const std::string& path, OpenMode mode) {
    std::error_code missing;
    // The error_code form does not throw; a path that cannot be examined counts as missing.
    if (mode == OpenMode::Existing && !std::filesystem::exists(path, missing))
        return Failed<std::unique_ptr<Journal>>("no journal " + path);
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one Journal
    // at once.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                      (mode == OpenMode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails: the message is read from it,
        // and it must still be closed.
        std::string error = SqliteError(db, "cannot open the journal " + path);
        sqlite3_close(db);
        return Failed<std::unique_ptr<Journal>>(std::move(error));
    }
    // From here the Journal owns the connection, so a later failure closes it by dropping journal.
    std::unique_ptr<Journal> journal(new Journal(path, db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // The file is checked before anything is written to it: a refused file stays as it was.
    std::string error = PrepareSchema(db, path, mode == OpenMode::CreateIfMissing);
    if (error.empty()) {
        Statement wal(db, "PRAGMA journal_mode = WAL");
        if (!wal.Step() || wal.Text(0) != "wal")
            error = wal.Error().empty() ? path + ": the journal cannot use WAL mode" : wal.Error();
    }
    // Both settings belong to the connection, not the file, so each Open repeats them. FULL makes
    // SQLite sync the log at each commit, so that a committed change outlasts a power loss.
    if (error.empty()) error = ExecSql(db, "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON");
    if (!error.empty()) return Failed<std::unique_ptr<Journal>>(std::move(error));
    return {std::move(journal), ""};
}

Journal::Journal(std::string file, sqlite3* connection) : path(std::move(file)), db(connection) {}

Journal::~Journal() { sqlite3_close(db); }

Result<int> Journal::SchemaVersion() {
    Statement query(db, "PRAGMA user_version");
    Result<int> version;
    if (query.Step()) version.value = static_cast<int>(query.Int(0));
    version.error = query.Error();
    return version;
}

// Inserts the batch and its start event as one change, then reads the batch back so that the
// result carries its counts.
Result<Batch> Journal::StartBatch(const NewBatch& batch) {
    WriteScope write(*this);
    if (!write.Begun().Ok()) return Failed<Batch>(write.Begun().error);
    const std::string now = UtcNow();
    Statement insert(db,
                     "INSERT INTO batches (station, name, format_text, format_hash, reader, "
                     "barcode_reader, started_at, state) VALUES (?, ?, ?, ?, ?, ?, ?, 'open')");
    insert.Bind(1, batch.station)
        .Bind(2, batch.name)
        .Bind(3, batch.formatText)
        .Bind(4, Sha256Hex(batch.formatText))
        .Bind(5, batch.reader)
        .Bind(6, batch.barcodeReader)
        .Bind(7, now);
    Status result{insert.Run() ? "" : insert.Error()};
    // Read before InsertEvent, whose own row would replace it. After a failed insert the id is not
    // used.
    const std::int64_t id = sqlite3_last_insert_rowid(db);
    if (result.Ok())
        result = {InsertEvent({id, std::nullopt, event::kStart, batch.who, "", now}).error};
    result = write.Finish(result);
    if (!result.Ok()) return Failed<Batch>(result.error);
    return GetBatch(id);
}

Result<std::optional<Batch>> Journal::FindBatch(const std::string& station,
                                                const std::string& name) {
    Statement query(db,
                    (std::string(kBatchColumns) + "WHERE b.station = ? AND b.name = ?").c_str());
    query.Bind(1, station).Bind(2, name);
    return FirstRow<Batch>(query, ReadBatch);
}

// Turns FirstRow's empty result into an error, for callers that need the batch to exist.
Result<Batch> Journal::GetBatch(std::int64_t id) {
    Statement query(db, (std::string(kBatchColumns) + "WHERE b.id = ?").c_str());
    query.Bind(1, id);
    Result<std::optional<Batch>> found = FirstRow<Batch>(query, ReadBatch);
    if (!found.Ok()) return Failed<Batch>(found.error);
    if (!found.value) return Failed<Batch>("the journal has no batch " + std::to_string(id));
    return {std::move(*found.value), ""};
}

Result<std::vector<Batch>> Journal::ListBatches() {
    Statement query(db, (std::string(kBatchColumns) + "ORDER BY b.id").c_str());
    return AllRows<Batch>(query, ReadBatch);
}

// Reopening clears ended_at and records a resume; the other states set it to the same time that
// the event carries.
Status Journal::SetBatchState(std::int64_t batchId, BatchState state, const std::string& who,
                              const std::string& payload) {
    WriteScope write(*this);
    if (!write.Begun().Ok()) return write.Begun();
    const std::string now = UtcNow();
    Statement update(db, "UPDATE batches SET state = ?, ended_at = ? WHERE id = ?");
    update.Bind(1, std::string(BatchStateName(state)))
        .Bind(2, state == BatchState::Open ? std::nullopt : std::optional<std::string>(now))
        .Bind(3, batchId);
    Status result{update.Run() ? "" : update.Error()};
    // The count covers matched rows even when their values stay the same, so setting a state again
    // passes, and 0 means that the id is unknown. It must be read before InsertEvent runs its own
    // statement.
    if (result.Ok() && sqlite3_changes(db) != 1)
        result.error = "the journal has no batch " + std::to_string(batchId);
    const char* kind = state == BatchState::Open          ? event::kResume
                       : state == BatchState::Interrupted ? event::kStop
                                                          : event::kClose;
    if (result.Ok()) result = {InsertEvent({batchId, std::nullopt, kind, who, payload, now}).error};
    return write.Finish(result);
}

// Adds the batch's next sheet as an intent and returns its number. The check and the insert share
// one write transaction, so no other process can add an intent between them.
Result<int> Journal::RecordIntent(std::int64_t batchId, const std::string& serial) {
    WriteScope write(*this);
    if (!write.Begun().Ok()) return Failed<int>(write.Begun().error);
    Result<std::optional<Sheet>> pending = PendingIntent(batchId);
    if (!pending.Ok()) return Failed<int>(pending.error);
    if (pending.value) {
        return Failed<int>("sheet " + std::to_string(pending.value->number) +
                           " of the batch is not settled yet");
    }
    // The aggregate gives one row even for a batch without sheets, where max is NULL: coalesce
    // makes it 0 and the number 1. With sheets 1 to 4 the next is 5, and if 5 is deleted its
    // number is given again.
    Statement insert(db,
                     "INSERT INTO sheets (batch_id, number, state, serial, intent_at) "
                     "SELECT ?1, coalesce(max(number), 0) + 1, 'intent', ?2, ?3 FROM sheets "
                     "WHERE batch_id = ?1 RETURNING number");
    insert.Bind(1, batchId).Bind(2, serial).Bind(3, UtcNow());
    Result<int> number;
    if (insert.Step()) number.value = static_cast<int>(insert.Int(0));
    // The statement ends before the commit.
    while (insert.Step()) {
    }
    const Status result = write.Finish({insert.Error()});
    if (!result.Ok()) return Failed<int>(result.error);
    return number;
}

// Shared by StoreSheet, MarkInDoubt and MarkFailed, which hold the WriteScope. The condition on
// 'intent' lets a sheet be settled once; a second try changes no row and is reported. An empty
// serial keeps the one noted with the intent. With a null sheet, record and barcode become NULL.
Status Journal::SettleIntent(std::int64_t batchId, int number, SheetState state,
                             const SheetRecord* sheet, const std::string& readerCode) {
    Statement update(db,
                     "UPDATE sheets SET state = ?, record = ?, barcode = ?, barcode_ok = ?, "
                     "reader_code = ?, serial = coalesce(nullif(?, ''), serial), done_at = ? "
                     "WHERE batch_id = ? AND number = ? AND state = 'intent'");
    update.Bind(1, std::string(SheetStateName(state)));
    if (sheet) {
        update.BindBlob(2, sheet->record).Bind(3, sheet->barcode);
        // True binds 1, false 0 and unknown NULL, as ReadSheet reads them back.
        update.Bind(4, sheet->barcodeOk ? std::optional<std::int64_t>(*sheet->barcodeOk ? 1 : 0)
                                        : std::nullopt);
    } else {
        update.Bind(2, std::optional<std::string>())
            .Bind(3, std::optional<std::string>())
            .Bind(4, std::optional<std::int64_t>());
    }
    update.Bind(5, readerCode)
        .Bind(6, sheet ? sheet->serial : std::string())
        .Bind(7, UtcNow())
        .Bind(8, batchId)
        .Bind(9, static_cast<std::int64_t>(number));
    if (!update.Run()) return {update.Error()};
    if (sqlite3_changes(db) != 1)
        return {"sheet " + std::to_string(number) + " of the batch has no intent to settle"};
    return {};
}

Status Journal::StoreSheet(std::int64_t batchId, int number, const SheetRecord& sheet) {
    WriteScope write(*this);
    if (!write.Begun().Ok()) return write.Begun();
    return write.Finish(
        SettleIntent(batchId, number, SheetState::Stored, &sheet, sheet.readerCode));
}

Status Journal::MarkInDoubt(std::int64_t batchId, int number, const std::string& who,
                            const std::string& payload) {
    WriteScope write(*this);
    if (!write.Begun().Ok()) return write.Begun();
    Status result = SettleIntent(batchId, number, SheetState::InDoubt, nullptr, "00");
    if (result.Ok()) result = {InsertEvent({batchId, number, event::kInDoubt, who, payload}).error};
    return write.Finish(result);
}

Status Journal::MarkFailed(std::int64_t batchId, int number, const std::string& readerCode,
                           const std::string& who, const std::string& payload) {
    WriteScope write(*this);
    if (!write.Begun().Ok()) return write.Begun();
    Status result = SettleIntent(batchId, number, SheetState::Failed, nullptr, readerCode);
    if (result.Ok())
        result = {InsertEvent({batchId, number, event::kReaderError, who, payload}).error};
    return write.Finish(result);
}

// Removes a sheet only while it is an intent, and records why unless the kind is empty. Callers
// hold the WriteScope, so a failed event brings the row back.
Status Journal::DeleteIntent(std::int64_t batchId, int number, const NewEvent& why) {
    Statement remove(db,
                     "DELETE FROM sheets WHERE batch_id = ? AND number = ? AND state = 'intent'");
    remove.Bind(1, batchId).Bind(2, static_cast<std::int64_t>(number));
    if (!remove.Run()) return {remove.Error()};
    if (sqlite3_changes(db) != 1)
        return {"sheet " + std::to_string(number) + " of the batch has no intent to settle"};
    if (why.kind.empty()) return {};
    return InsertEvent(why);
}

Status Journal::DropDuplicate(std::int64_t batchId, int number, int original,
                              const std::string& who, const std::string& payload) {
    WriteScope write(*this);
    if (!write.Begun().Ok()) return write.Begun();
    // The event names the original, as the row of number is gone: sheet 6 dropped as a copy of 2
    // leaves an event on sheet 2, and 6 is free for the next intent.
    return write.Finish(
        DeleteIntent(batchId, number, {batchId, original, event::kDuplicate, who, payload}));
}

// With an empty kind in why, the intent goes without leaving an event.
Status Journal::WithdrawIntent(std::int64_t batchId, int number, const NewEvent& why) {
    WriteScope write(*this);
    if (!write.Begun().Ok()) return write.Begun();
    return write.Finish(DeleteIntent(batchId, number, why));
}

Result<std::vector<Sheet>> Journal::Sheets(std::int64_t batchId) {
    Statement query(db,
                    (std::string(kSheetColumns) + "WHERE batch_id = ? ORDER BY number").c_str());
    query.Bind(1, batchId);
    return AllRows<Sheet>(query, ReadSheet);
}

Result<std::optional<Sheet>> Journal::FindSheet(std::int64_t batchId, int number) {
    Statement query(db, (std::string(kSheetColumns) + "WHERE batch_id = ? AND number = ?").c_str());
    query.Bind(1, batchId).Bind(2, static_cast<std::int64_t>(number));
    return FirstRow<Sheet>(query, ReadSheet);
}

// Sheets in doubt, failed or still an intent do not count. If several stored sheets share the
// barcode, the lowest number is returned.
Result<std::optional<Sheet>> Journal::FindStoredBarcode(std::int64_t batchId,
                                                        const std::string& barcode) {
    Statement query(
        db, (std::string(kSheetColumns) + "WHERE batch_id = ? AND barcode = ? AND state = 'stored' "
                                          "ORDER BY number LIMIT 1")
                .c_str());
    query.Bind(1, batchId).Bind(2, barcode);
    return FirstRow<Sheet>(query, ReadSheet);
}

Result<std::optional<Sheet>> Journal::PendingIntent(std::int64_t batchId) {
    Statement query(db, (std::string(kSheetColumns) +
                         "WHERE batch_id = ? AND state = 'intent' ORDER BY number LIMIT 1")
                            .c_str());
    query.Bind(1, batchId);
    return FirstRow<Sheet>(query, ReadSheet);
}

// Opens no scope of its own: the caller's scope makes the event and the change it tells of one
// unit.
Status Journal::InsertEvent(const NewEvent& event, std::int64_t* id) {
    Statement insert(db,
                     "INSERT INTO events (batch_id, sheet, kind, who, at, payload) "
                     "VALUES (?, ?, ?, ?, ?, ?)");
    insert.Bind(1, event.batchId)
        .Bind(2, event.sheet ? std::optional<std::int64_t>(*event.sheet) : std::nullopt)
        .Bind(3, event.kind)
        .Bind(4, event.who)
        .Bind(5, event.at ? *event.at : UtcNow())
        .Bind(6, event.payload);
    if (!insert.Run()) return {insert.Error()};
    if (id) *id = sqlite3_last_insert_rowid(db);
    return {};
}

Result<std::int64_t> Journal::AppendEvent(const NewEvent& event) {
    if (event.kind.empty()) return Failed<std::int64_t>("an event needs a kind");
    WriteScope write(*this);
    if (!write.Begun().Ok()) return Failed<std::int64_t>(write.Begun().error);
    Result<std::int64_t> id;
    const Status result = write.Finish(InsertEvent(event, &id.value));
    if (!result.Ok()) return Failed<std::int64_t>(result.error);
    return id;
}

// Reads events in rising id order. since is exclusive, so passing the last id received gives what
// came after it: with since 40, the first event has id 41 or more. An unset batchId binds NULL and
// lets events of all batches through.
Result<std::vector<Event>> Journal::Events(const EventQuery& query) {
    Statement select(db,
                     "SELECT id, batch_id, sheet, kind, who, at, payload FROM events "
                     "WHERE (?1 IS NULL OR batch_id = ?1) AND id > ?2 ORDER BY id LIMIT ?3");
    // SQLite takes a negative LIMIT as none, so a limit of 0 or less returns everything that
    // matches.
    select.Bind(1, query.batchId)
        .Bind(2, query.since)
        .Bind(3, static_cast<std::int64_t>(query.limit > 0 ? query.limit : -1));
    return AllRows<Event>(select, [](const Statement& row) {
        Event event;
        event.id = row.Int(0);
        event.batchId = row.OptionalInt(1);
        if (const auto sheet = row.OptionalInt(2)) event.sheet = static_cast<int>(*sheet);
        event.kind = row.Text(3);
        event.who = row.Text(4);
        event.at = row.Text(5);
        event.payload = row.Text(6);
        return event;
    });
}

Journal::Transaction::Transaction(Journal& owner) : journal(owner) {
    // BEGIN does not nest in SQLite. done is set so that neither the destructor nor Commit touches
    // the open transaction, which belongs to someone else.
    if (sqlite3_get_autocommit(journal.db) == 0) {
        begun.error = "a transaction of the journal is open already";
        done = true;
        return;
    }
    begun.error = ExecSql(journal.db, "BEGIN IMMEDIATE");
    done = !begun.Ok();
}

Journal::Transaction::~Transaction() {
    if (!done) ExecSql(journal.db, "ROLLBACK");
}

Status Journal::Transaction::Commit() {
    // The error of begun comes back when the transaction never started; otherwise this is a second
    // Commit.
    if (done) return {begun.Ok() ? "the transaction has ended already" : begun.error};
    done = true;
    Status result{ExecSql(journal.db, "COMMIT")};
    // A failed COMMIT can leave the transaction open, and the next BEGIN on this connection would
    // then be refused.
    if (!result.Ok()) ExecSql(journal.db, "ROLLBACK");
    return result;
}

Status Journal::LimitPages(int pages) {
    const std::string sql = "PRAGMA max_page_count = " + std::to_string(pages);
    return {ExecSql(db, sql.c_str())};
}

}  // namespace kesvar::station
