/*
 * Reads the journal's batches into memory, makes sure each station has its row on the server, then
 * copies batch by batch and finishes with the events. A batch's row is committed first, its sheets
 * follow in chunks, and events come last because they need to know which batches were accepted.
 * CopyPass carries the connection and the shared report through all steps; its error text is what
 * stops the work. Positions move in the same transaction as the rows they cover, and the in-memory
 * positions advance after the commit.
 */
#include "sync/journal_copy.h"

#include <map>
#include <optional>
#include <set>

#include "journal/sqlite_statement.h"

namespace kesvar::station {

namespace {

enum class Kind { Text, Integer, Bytes };

// Names are spliced into the SQL text as they stand, so they must be plain identifiers fixed in
// code.
struct Column {
    const char* name;
    Kind kind;
};

// A table the server holds as the journal does, with the station (and for sheets the
// batch's name) in front. The first `keys` columns are the server's key.
struct MirroredTable {
    const char* name;
    // The order here is the order of values in a Row and of the $ parameters; a column moved here
    // must move wherever such a row is built.
    std::vector<Column> columns;
    std::size_t keys;
};

// From number on, the order matches the SELECT list in ReadSheets, which is read by position.
// CopySheetChunk also takes the sheet number from index 2.
const MirroredTable kSheets = {"sheets",
                               {{"station", Kind::Text},
                                {"batch", Kind::Text},
                                {"number", Kind::Integer},
                                {"state", Kind::Text},
                                {"record", Kind::Bytes},
                                {"barcode", Kind::Bytes},
                                {"barcode_ok", Kind::Integer},
                                {"reader_code", Kind::Text},
                                {"serial", Kind::Text},
                                {"intent_at", Kind::Text},
                                {"done_at", Kind::Text}},
                               3};

// CopyEvents builds its row by hand in this order.
const MirroredTable kEvents = {"events",
                               {{"station", Kind::Text},
                                {"id", Kind::Integer},
                                {"batch", Kind::Text},
                                {"sheet", Kind::Integer},
                                {"kind", Kind::Text},
                                {"who", Kind::Text},
                                {"at", Kind::Text},
                                {"payload", Kind::Bytes}},
                               2};

// A batch's columns that never change, then those that follow its state.
const MirroredTable kBatches = {"batches",
                                {{"station", Kind::Text},
                                 {"name", Kind::Text},
                                 {"format_text", Kind::Bytes},
                                 {"format_hash", Kind::Text},
                                 {"reader", Kind::Text},
                                 {"barcode_reader", Kind::Text},
                                 {"started_at", Kind::Text},
                                 {"ended_at", Kind::Text},
                                 {"state", Kind::Text}},
                                2};
// Also the index of ended_at, with state right after it: UpdateBatchState finds both through this
// number.
constexpr std::size_t kBatchFixedColumns = 7;  // station .. started_at

using Row = std::vector<SqlValue>;

// The journal's value of column `index`, as the server takes it.
SqlValue FromJournal(const Statement& query, int index, Kind kind) {
    // NULL is caught before the kind is looked at, so a missing barcode_ok goes up as NULL and not
    // as a number.
    const std::optional<std::string> bytes = query.OptionalText(index);
    if (!bytes) return SqlValue::Null();
    switch (kind) {
        case Kind::Integer:
            return SqlValue::Integer(query.Int(index));
        case Kind::Bytes:
            return SqlValue::Bytes(*bytes);
        case Kind::Text:
            break;
    }
    return SqlValue::Text(*bytes);
}

// Covers the half-open range from..to: ColumnList(kEvents, 2, 4) gives "batch, sheet".
std::string ColumnList(const MirroredTable& table, std::size_t from, std::size_t to) {
    std::string list;
    for (std::size_t i = from; i < to; ++i)
        list += (i > from ? ", " : "") + std::string(table.columns[i].name);
    return list;
}

// PostgreSQL counts parameters from 1, so Placeholders(0, 3) gives "$1, $2, $3".
std::string Placeholders(std::size_t from, std::size_t to) {
    std::string list;
    for (std::size_t i = from; i < to; ++i)
        list += (i > from ? ", $" : "$") + std::to_string(i + 1);
    return list;
}

// For kSheets: "station = $1 AND batch = $2 AND number = $3". The statement's parameters must
// therefore begin with the row's key values.
std::string KeyCondition(const MirroredTable& table) {
    std::string condition;
    for (std::size_t i = 0; i < table.keys; ++i)
        condition += (i > 0 ? " AND " : "") + std::string(table.columns[i].name) + " = $" +
                     std::to_string(i + 1);
    return condition;
}

// The names of the columns from `from` on where the server's row `at` differs from `row`.
std::string Differences(const MirroredTable& table, const SqlRows& stored, const Row& row,
                        std::size_t from, std::size_t at = 0) {
    std::string names;
    // The stored result must have been selected starting at column `from`: with from = 2, result
    // column 0 is compared with row[2]. The row's length sets the end, so a caller that wants
    // fewer columns compared passes a shortened row.
    for (std::size_t i = from; i < row.size(); ++i) {
        const std::size_t column = i - from;
        // NULL matches NULL alone. At() turns a stored NULL into an empty string, so without the
        // IsNull test it would pass as equal to an empty value.
        const bool same = stored.IsNull(at, column) ? !row[i].value.has_value()
                                                    : row[i].value == stored.At(at, column);
        if (!same) names += (names.empty() ? "" : ", ") + std::string(table.columns[i].name);
    }
    return names;
}

// What CopyRow found. Equal and Conflict both mean that nothing was written to the table; Failed
// means that report.error is set.
enum class Outcome { Stored, Equal, Conflict, Failed };

// Refers to the caller's connection and report and owns neither; both must outlive it.
struct CopyPass {
    PostgresConnection& server;
    CopyReport& report;

    bool Failed(const SqlRows& rows) {
        // The first error is kept. Once a statement fails inside a transaction, PostgreSQL refuses
        // the following ones with a general message that would hide the cause.
        if (!rows.Ok() && report.error.empty()) report.error = rows.Error();
        return !rows.Ok();
    }

    void NoteConflict(const std::string& station, const char* kind, const std::string& batch,
                      long long key, const std::string& columns, const std::string& what) {
        report.conflicts.push_back(what + " differs from the server's copy in " + columns +
                                   ": the server's copy is kept");
        // Failed() is called for its effect: it leaves a failed insert in report.error, which the
        // callers test before they commit. The insert belongs to their open transaction, so a
        // rollback takes the conflict's row away with the rest.
        Failed(
            server.Run("INSERT INTO conflicts (station, kind, batch, key, columns) "
                       "VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
                       {SqlValue::Text(station), SqlValue::Text(kind), SqlValue::Text(batch),
                        SqlValue::Integer(key), SqlValue::Text(columns)}));
    }

    // Inserts a row the server does not hold; one it holds is compared instead, in its
    // columns before `compared` (all by default). `columns` receives the names of the
    // columns that differ.
    Outcome CopyRow(const MirroredTable& table, const Row& row, std::string& columns,
                    std::size_t compared = 0) {
        const std::size_t count = table.columns.size();
        // A plain unique violation would abort the transaction and lose the whole chunk. With DO
        // NOTHING a duplicate shows as zero affected rows, and the work goes on.
        const SqlRows inserted = server.Run("INSERT INTO " + std::string(table.name) + " (" +
                                                ColumnList(table, 0, count) + ") VALUES (" +
                                                Placeholders(0, count) + ") ON CONFLICT DO NOTHING",
                                            row);
        if (Failed(inserted)) return Outcome::Failed;
        if (inserted.Affected() == 1) return Outcome::Stored;
        if (compared == 0) compared = count;
        // The key columns need no comparing, since the WHERE clause matches on them. For a batch
        // with compared = 7 this reads columns 2 to 6, format_text to started_at.
        const SqlRows stored =
            server.Run("SELECT " + ColumnList(table, table.keys, compared) + " FROM " + table.name +
                           " WHERE " + KeyCondition(table),
                       Row(row.begin(), row.begin() + static_cast<long>(table.keys)));
        if (Failed(stored)) return Outcome::Failed;
        // The insert was refused, yet the key finds no row: it may have been deleted between the
        // two statements, or another unique constraint may have stopped the insert.
        if (stored.Count() != 1) {
            report.error = std::string("the server lost a row of ") + table.name;
            return Outcome::Failed;
        }
        // Differences runs to the end of the row it gets, so the row is cut at `compared` to match
        // the columns selected above.
        columns = Differences(
            table, stored, Row(row.begin(), row.begin() + static_cast<long>(compared)), table.keys);
        return columns.empty() ? Outcome::Equal : Outcome::Conflict;
    }
};

// Station() and Name() dereference the stored values, so both must be non-NULL. The references
// they return live as long as the row does.
struct JournalBatch {
    std::int64_t id = 0;
    Row row;              // as kBatches
    long long last = 0;   // the highest sheet number in the journal, settled or not
    const std::string& Station() const { return *row[0].value; }
    const std::string& Name() const { return *row[1].value; }
};

std::vector<JournalBatch> ReadBatches(Journal& journal, std::string& error) {
    // The result holds id at 0, the columns of kBatches from 1 and the highest sheet number last.
    // A batch without sheets gets 0 there, which any stored position from 0 up satisfies. The
    // order by id decides which batch CopyEvents sees as the first.
    Statement query(journal.Handle(),
                    "SELECT id, station, name, format_text, format_hash, reader, barcode_reader, "
                    "started_at, ended_at, state, "
                    "(SELECT coalesce(max(number), 0) FROM sheets s WHERE s.batch_id = b.id) "
                    "FROM batches b ORDER BY id");
    std::vector<JournalBatch> batches;
    while (query.Step()) {
        JournalBatch batch{query.Int(0), {}};
        for (std::size_t i = 0; i < kBatches.columns.size(); ++i)
            batch.row.push_back(
                FromJournal(query, static_cast<int>(i + 1), kBatches.columns[i].kind));
        // With nine columns in kBatches this is result column 10.
        batch.last = query.Int(static_cast<int>(kBatches.columns.size() + 1));
        batches.push_back(std::move(batch));
    }
    // The loop may also end on a failure, which leaves a partial list; callers must look at the
    // error before using the rows.
    error = query.Error();
    return batches;
}

// The journal's settled sheets of a batch after `after`, at most `limit`, up to the first
// sheet still being fed.
std::vector<Row> ReadSheets(Journal& journal, const JournalBatch& batch, long long after, int limit,
                            std::string& error) {
    // Each call continues after the last number copied instead of using an offset, so sheets added
    // meanwhile do not shift the chunks.
    Statement query(journal.Handle(),
                    "SELECT number, state, record, barcode, barcode_ok, reader_code, serial, "
                    "intent_at, done_at FROM sheets WHERE batch_id = ? AND number > ? "
                    "ORDER BY number LIMIT ?");
    query.Bind(1, batch.id)
        .Bind(2, static_cast<std::int64_t>(after))
        .Bind(3, static_cast<std::int64_t>(limit));
    std::vector<Row> sheets;
    while (query.Step()) {
        // Later sheets wait even if they are settled. The position is a single number, so passing
        // over this sheet would leave it out of the next copy: with sheet 3 of 1 to 4 still being
        // fed, 1 and 2 are returned.
        if (query.Text(1) == "intent") break;
        Row row = {SqlValue::Text(batch.Station()), SqlValue::Text(batch.Name())};
        // Station and batch name came from the batch, so table column i is result column i - 2.
        for (std::size_t i = 2; i < kSheets.columns.size(); ++i)
            row.push_back(FromJournal(query, static_cast<int>(i - 2), kSheets.columns[i].kind));
        sheets.push_back(std::move(row));
    }
    error = query.Error();
    return sheets;
}

// The batch on the server: new, or checked against the journal's. Returns how far its
// sheets have come, or nullopt when they cannot be copied (another batch of the same name
// is there: a conflict; or a failure).
std::optional<long long> PrepareBatch(CopyPass& pass, const JournalBatch& batch) {
    std::string columns;
    // Only the fixed columns are compared, because ended_at and state may rightly differ from an
    // earlier copy. A new batch is inserted with all its columns, its current state included.
    const Outcome outcome = pass.CopyRow(kBatches, batch.row, columns, kBatchFixedColumns);
    if (outcome == Outcome::Failed) return std::nullopt;
    if (outcome == Outcome::Stored) ++pass.report.batches;
    if (outcome == Outcome::Conflict) {
        // A batch has no number of its own to record, so the key is 0.
        pass.NoteConflict(batch.Station(), "batch", batch.Name(), 0, columns,
                          "station " + batch.Station() + ", batch " + batch.Name());
        return std::nullopt;
    }
    // Read after the insert, so that new and known batches take the same path.
    const SqlRows through =
        pass.server.Run("SELECT sheets_through FROM batches WHERE station = $1 AND name = $2",
                        {batch.row[0], batch.row[1]});
    if (pass.Failed(through) || through.Count() != 1) return std::nullopt;
    return through.Number(0, 0);
}

// The batch's state as the journal has it, once its sheets are on the server.
bool UpdateBatchState(CopyPass& pass, const JournalBatch& batch) {
    // The last condition leaves an unchanged row untouched. IS DISTINCT FROM is needed because
    // ended_at can be NULL: with <>, a change from NULL to a time would compare as NULL and not
    // count as a difference.
    return !pass.Failed(pass.server.Run(
        "UPDATE batches SET ended_at = $3, state = $4 WHERE station = $1 AND name = $2 "
        "AND (ended_at IS DISTINCT FROM $3 OR state <> $4)",
        {batch.row[0], batch.row[1], batch.row[kBatchFixedColumns],
         batch.row[kBatchFixedColumns + 1]}));
}

// How far the batch's sheets have come, and when the station last sent any.
bool MovePosition(CopyPass& pass, const JournalBatch& batch, long long last) {
    // greatest() keeps the position from moving back. A copy from the start that has just compared
    // sheets 1 to 500 leaves a stored 1200 as it is.
    return !pass.Failed(pass.server.Run(
               "UPDATE batches SET sheets_through = greatest(sheets_through, $3) "
               "WHERE station = $1 AND name = $2",
               {batch.row[0], batch.row[1], SqlValue::Integer(last)})) &&
           !pass.Failed(pass.server.Run("UPDATE stations SET last_sync_at = now() WHERE name = $1",
                                        {batch.row[0]}));
}

// Copies one chunk of a batch's sheets in one transaction; whether more may follow.
bool CopySheetChunk(CopyPass& pass, Journal& journal, const JournalBatch& batch, long long& through,
                    const CopyOptions& options, bool& more) {
    // The journal is read before the transaction opens, so a local read failure leaves nothing to
    // roll back on the server.
    std::string error;
    const std::vector<Row> sheets =
        ReadSheets(journal, batch, through, options.rowsPerTransaction, error);
    if (!error.empty()) {
        pass.report.error = error;
        return false;
    }
    // A full chunk means that more may follow. With 1000 sheets and chunks of 500 a third, empty
    // chunk runs and just brings the batch's state up to date.
    more = static_cast<int>(sheets.size()) == options.rowsPerTransaction;
    if (!pass.server.Begin()) {
        pass.report.error = pass.server.Error();
        return false;
    }
    // The counters and conflicts rise while the rows are sent, before it is known whether the
    // commit succeeds; this snapshot undoes them if it does not.
    CopyReport before = pass.report;
    // Starting from `through` leaves the position where it was when the chunk is empty.
    long long last = through;
    for (const Row& sheet : sheets) {
        std::string columns;
        const Outcome outcome = pass.CopyRow(kSheets, sheet, columns);
        // Taken whatever the outcome, so the position passes a conflicting sheet too and the next
        // ordinary copy does not compare it again.
        last = std::stoll(*sheet[2].value);
        if (outcome == Outcome::Failed) break;
        if (outcome == Outcome::Stored) ++pass.report.sheets;
        if (outcome == Outcome::Equal) ++pass.report.sheetsAgain;
        if (outcome == Outcome::Conflict) {
            pass.NoteConflict(batch.Station(), "sheet", batch.Name(), last, columns,
                              "station " + batch.Station() + ", batch " + batch.Name() +
                                  ", sheet " + *sheet[2].value);
        }
    }
    // A copy with nothing new writes nothing: the server flushes no log for it.
    const bool done = pass.report.Ok() && (sheets.empty() || MovePosition(pass, batch, last)) &&
                      (more || UpdateBatchState(pass, batch)) && pass.server.Commit();
    if (!done) {
        pass.server.Rollback();
        if (pass.report.error.empty()) pass.report.error = pass.server.Error();
        // The error must go into the snapshot before the report is restored from it, or the
        // failure would vanish and the copy would look complete.
        before.error = pass.report.error;
        pass.report = before;  // nothing of the chunk is on the server
        return false;
    }
    // Moved after the commit, so it never runs ahead of the rows on the server.
    through = last;
    return true;
}

// Conflict is not a failure: the copy goes on with the next batch, but this batch's sheets and
// events are held back.
enum class BatchCopy { Done, Conflict, Failed };

BatchCopy CopyBatch(CopyPass& pass, Journal& journal, const JournalBatch& batch,
                    const CopyOptions& options) {
    // The batch's row gets a transaction of its own, committed before any sheet, so a sheet chunk
    // rolled back later does not take it away.
    if (!pass.server.Begin()) {
        pass.report.error = pass.server.Error();
        return BatchCopy::Failed;
    }
    const std::optional<long long> position = PrepareBatch(pass, batch);
    // A missing position alone does not roll back: after a conflict the report is still Ok, and
    // the commit keeps the row that NoteConflict wrote.
    if (!pass.report.Ok() || !pass.server.Commit()) {
        pass.server.Rollback();
        if (pass.report.error.empty()) pass.report.error = pass.server.Error();
        return BatchCopy::Failed;
    }
    if (!position) return BatchCopy::Conflict;
    long long through = options.fromStart ? 0 : *position;
    // At least one chunk runs, so a batch without new sheets still has its state updated.
    for (bool more = true; more;) {
        if (!CopySheetChunk(pass, journal, batch, through, options, more)) return BatchCopy::Failed;
    }
    return BatchCopy::Done;
}

bool CopyEvents(CopyPass& pass, Journal& journal, const std::vector<JournalBatch>& batches,
                const std::map<std::int64_t, bool>& copied, const CopyOptions& options) {
    // Without a batch there is no station to file events under.
    if (batches.empty()) return true;
    // Events that belong to no batch are filed under the station of the batch with the lowest id.
    const std::string& firstStation = batches.front().Station();
    // Holds pointers into `batches`, which must stay unchanged while this map is used.
    std::map<std::int64_t, const JournalBatch*> byId;
    std::map<std::string, long long> through;  // station -> the last event on the server
    for (const JournalBatch& batch : batches) {
        byId[batch.id] = &batch;
        through[batch.Station()] = 0;
    }
    for (auto& [station, last] : through) {
        const SqlRows stored = pass.server.Run(
            "SELECT events_through FROM stations WHERE name = $1", {SqlValue::Text(station)});
        if (pass.Failed(stored)) return false;
        // The position stays 0 for a copy from the start, so that every event is compared.
        if (stored.Count() == 1 && !options.fromStart) last = stored.Number(0, 0);
    }
    // All stations share one run through the journal, starting at the position furthest behind.
    // With stations at 120 and 80, reading starts after 80, and the first station's events 81 to
    // 120 are passed over below.
    long long since = through.begin()->second;
    for (const auto& [station, last] : through) since = std::min(since, last);

    for (bool more = true; more;) {
        Result<std::vector<Event>> events = journal.Events(
            {std::nullopt, static_cast<std::int64_t>(since), options.rowsPerTransaction});
        if (!events.Ok()) {
            pass.report.error = events.error;
            return false;
        }
        more = static_cast<int>(events.value.size()) == options.rowsPerTransaction;
        if (!pass.server.Begin()) {
            pass.report.error = pass.server.Error();
            return false;
        }
        CopyReport before = pass.report;
        // A working copy: `through` keeps the committed positions until this chunk is committed.
        std::map<std::string, long long> reached = through;
        for (const Event& event : events.value) {
            const auto batch = event.batchId ? byId.find(*event.batchId) : byId.end();
            // The loop must stop here, not skip: a later event of the same station would carry the
            // position past this one, and the next copy would not send it.
            if (event.batchId && batch == byId.end()) {
                more = false;  // a batch begun after this copy started: the next copy's
                break;
            }
            const std::string& station = event.batchId ? batch->second->Station() : firstStation;
            // Moves for skipped events too; otherwise a chunk made up of them would be read again
            // and again.
            since = event.id;
            if (event.id <= reached[station]) continue;
            // Set before the conflict test below, so the position also passes events whose batch
            // was not accepted.
            reached[station] = event.id;
            // at() needs an entry for each batch in the list. CopyJournal provides one, as it
            // returns early when a batch fails.
            if (event.batchId && !copied.at(*event.batchId)) continue;  // its batch conflicts
            const Row row = {
                SqlValue::Text(station),
                SqlValue::Integer(event.id),
                event.batchId ? SqlValue::Text(batch->second->Name()) : SqlValue::Null(),
                event.sheet ? SqlValue::Integer(*event.sheet) : SqlValue::Null(),
                SqlValue::Text(event.kind),
                SqlValue::Text(event.who),
                SqlValue::Text(event.at),
                SqlValue::Bytes(event.payload)};
            std::string columns;
            const Outcome outcome = pass.CopyRow(kEvents, row, columns);
            if (outcome == Outcome::Failed) break;
            if (outcome == Outcome::Stored) ++pass.report.events;
            if (outcome == Outcome::Conflict) {
                pass.NoteConflict(station, "event", event.batchId ? batch->second->Name() : "",
                                  event.id, columns,
                                  "station " + station + ", event " + std::to_string(event.id));
            }
        }
        bool done = pass.report.Ok();
        for (const auto& [station, last] : reached) {
            // A station that did not move costs no statement, and after the first failure the
            // remaining ones are left out.
            if (!done || last == through[station]) continue;
            done = !pass.Failed(pass.server.Run(
                "UPDATE stations SET events_through = greatest(events_through, $2) WHERE name = $1",
                {SqlValue::Text(station), SqlValue::Integer(last)}));
        }
        if (!done || !pass.server.Commit()) {
            pass.server.Rollback();
            if (pass.report.error.empty()) pass.report.error = pass.server.Error();
            before.error = pass.report.error;
            pass.report = before;
            return false;
        }
        through = reached;
    }
    return true;
}

// The batches whose copy on the server is whole: every column as the journal has it and
// every sheet there. A later pass has nothing to send or compare for them, so a large
// journal's finished batches cost one statement a station instead of several a batch.
std::set<std::int64_t> BatchesUpToDate(CopyPass& pass, const std::vector<JournalBatch>& batches) {
    // station -> the journal's batches of that station by name
    std::map<std::string, std::multimap<std::string, const JournalBatch*>> byStation;
    // A multimap, because one station's batches may share a name. Each is compared with the
    // server's row by itself, so one can be up to date while the other conflicts.
    for (const JournalBatch& batch : batches)
        byStation[batch.Station()].emplace(batch.Name(), &batch);
    std::set<std::int64_t> upToDate;
    const std::size_t count = kBatches.columns.size();
    for (const auto& [station, ofStation] : byStation) {
        // The selection starts at name, column 1, so the result has name at 0, state at 7 and
        // sheets_through at count - 1, which is 8.
        const SqlRows stored = pass.server.Run("SELECT " + ColumnList(kBatches, 1, count) +
                                                   ", sheets_through FROM batches "
                                                   "WHERE station = $1",
                                               {SqlValue::Text(station)});
        if (!stored.Ok()) return {};  // the copy itself will meet and report the failure
        for (std::size_t at = 0; at < stored.Count(); ++at) {
            const auto [first, last] = ofStation.equal_range(stored.At(at, 0));
            for (auto named = first; named != last; ++named) {
                const JournalBatch* batch = named->second;
                // Matching columns are not enough, since a new batch is stored with its state
                // before its sheets arrive. The position must also reach the journal's highest
                // number: with sheet 120 still being fed and 119 on the server, the batch goes
                // through CopyBatch again.
                if (Differences(kBatches, stored, batch->row, 1, at).empty() &&
                    stored.Number(at, count - 1) >= batch->last)
                    upToDate.insert(batch->id);
            }
        }
    }
    return upToDate;
}

}  // namespace

CopyReport CopyJournal(Journal& journal, PostgresConnection& server, const CopyOptions& options) {
    CopyReport report;
    CopyPass pass{server, report};
    std::string error;
    const std::vector<JournalBatch> batches = ReadBatches(journal, error);
    if (!error.empty()) {
        report.error = error;
        return report;
    }
    for (const JournalBatch& batch : batches) {
        // The station's row must exist before anything else: positions are kept with UPDATE, which
        // would change nothing, and report no error, if the row were missing.
        const SqlRows station = server.Run(
            "INSERT INTO stations (name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
            {batch.row[0]});
        if (pass.Failed(station)) return report;
    }
    const std::set<std::int64_t> upToDate =
        options.fromStart ? std::set<std::int64_t>() : BatchesUpToDate(pass, batches);
    std::map<std::int64_t, bool> copied;  // batch id -> whether its rows may go to the server
    for (const JournalBatch& batch : batches) {
        if (upToDate.count(batch.id) != 0) {
            // Still entered as copied, because new events may belong to a finished batch.
            copied[batch.id] = true;
            ++report.batchesUpToDate;
            continue;
        }
        const BatchCopy outcome = CopyBatch(pass, journal, batch, options);
        // What earlier batches committed stays on the server; the remaining batches and all events
        // wait for the next copy.
        if (outcome == BatchCopy::Failed) return report;
        copied[batch.id] = outcome == BatchCopy::Done;
    }
    // The returned bool can be dropped, as a failure is already in the report.
    CopyEvents(pass, journal, batches, copied, options);
    return report;
}

}  // namespace kesvar::station
