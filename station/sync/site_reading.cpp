/*
 * Reads batches, sheets and events back from the server's tables and turns each row into the types
 * the journal uses. BatchSource::Open picks the source once, from the form of the text it is
 * given, and checks the server's schema before handing the source out. After that each call goes
 * to the journal if there is one, else to the matching Site function on the server connection.
 * Columns are read by position, so a SELECT list and the loop below it must change together. A
 * failure travels in the error of the Result, not as an exception thrown here.
 */
#include "sync/site_reading.h"

#include "sync/secret_text.h"
#include "sync/server_schema.h"

namespace kesvar::station {

namespace {

// The counts are subqueries because joining sheets and events to a batch would multiply them: 3
// sheets and 5 events would give 15 rows. They also keep a batch that has no sheets yet, with
// counts of 0. SiteBatches reads these columns as 0 to 13; the last count takes in the duplicates
// counted just before it.
constexpr const char* kBatches = R"sql(
SELECT b.station, b.name, b.format_text, b.format_hash, b.reader, b.barcode_reader,
       b.started_at, b.ended_at, b.state,
       (SELECT count(*) FROM sheets s WHERE (s.station, s.batch) = (b.station, b.name)
                                        AND s.state = 'stored'),
       (SELECT count(*) FROM sheets s WHERE (s.station, s.batch) = (b.station, b.name)
                                        AND s.state = 'in_doubt'),
       (SELECT count(*) FROM sheets s WHERE (s.station, s.batch) = (b.station, b.name)
                                        AND s.state = 'failed'),
       (SELECT count(*) FROM events e WHERE (e.station, e.batch) = (b.station, b.name)
                                        AND e.kind = 'duplicate'),
       (SELECT count(*) FROM events e WHERE (e.station, e.batch) = (b.station, b.name))
FROM batches b ORDER BY b.station, b.started_at, b.name)sql";

// The names are those the CHECK on batches.state allows. A state added to the schema needs a row
// here too, since a name that matches none leaves the batch with the state it was constructed
// with.
const struct {
    const char* name;
    BatchState state;
} kStates[] = {{"open", BatchState::Open},
               {"interrupted", BatchState::Interrupted},
               {"closed", BatchState::Closed}};

const struct {
    const char* name;
    SheetState state;
} kSheetStates[] = {{"stored", SheetState::Stored},
                    {"in_doubt", SheetState::InDoubt},
                    {"failed", SheetState::Failed}};

// At gives "" for NULL as well as for an empty text, so NULL has to be asked for first to stay
// absent.
std::optional<std::string> Optional(const SqlRows& rows, std::size_t row, std::size_t column) {
    if (rows.IsNull(row, column)) return std::nullopt;
    return rows.At(row, column);
}

template <typename T>
Result<T> Failed(std::string error) {
    Result<T> result;
    result.error = std::move(error);
    return result;
}

}  // namespace

Result<std::vector<Batch>> SiteBatches(PostgresConnection& server) {
    // Checked before the query so that a server never synced to gives a clear message instead of
    // an SQL error about a missing table.
    if (std::string error = CheckServerSchema(server); !error.empty())
        return Failed<std::vector<Batch>>(error);
    const SqlRows rows = server.Run(kBatches);
    if (!rows.Ok()) return Failed<std::vector<Batch>>(rows.Error());
    Result<std::vector<Batch>> batches;
    for (std::size_t i = 0; i < rows.Count(); ++i) {
        Batch batch;
        batch.station = rows.At(i, 0);
        batch.name = rows.At(i, 1);
        batch.formatText = rows.At(i, 2);
        batch.formatHash = rows.At(i, 3);
        batch.reader = rows.At(i, 4);
        batch.barcodeReader = rows.At(i, 5);
        batch.startedAt = rows.At(i, 6);
        batch.endedAt = Optional(rows, i, 7);
        for (const auto& state : kStates) {
            if (rows.At(i, 8) == state.name) batch.state = state.state;
        }
        batch.counts.stored = static_cast<int>(rows.Number(i, 9));
        batch.counts.inDoubt = static_cast<int>(rows.Number(i, 10));
        batch.counts.failed = static_cast<int>(rows.Number(i, 11));
        batch.counts.duplicates = static_cast<int>(rows.Number(i, 12));
        batch.counts.events = static_cast<int>(rows.Number(i, 13));
        batches.value.push_back(std::move(batch));
    }
    return batches;
}

// Works in two steps: it finds which stations have a batch of this name, then reads the sheets of
// the one found. None or several is an error, so sheets of different stations are never mixed in
// one list.
Result<std::vector<Sheet>> SiteSheets(PostgresConnection& server, const std::string& station,
                                      const std::string& batch) {
    if (std::string error = CheckServerSchema(server); !error.empty())
        return Failed<std::vector<Sheet>>(error);
    // An empty $2 makes the station condition true for every row. Station and name are the primary
    // key of batches, so each row is a different station, and a given station yields one row at
    // most.
    const SqlRows owners = server.Run(
        "SELECT station FROM batches WHERE name = $1 AND ($2 = '' OR station = $2) "
        "ORDER BY station",
        {SqlValue::Text(batch), SqlValue::Text(station)});
    if (!owners.Ok()) return Failed<std::vector<Sheet>>(owners.Error());
    if (owners.Count() == 0) {
        return Failed<std::vector<Sheet>>(
            "the site's server has no batch " + batch +
            (station.empty() ? std::string() : " of station " + station));
    }
    if (owners.Count() > 1) {
        std::string stations;
        for (std::size_t i = 0; i < owners.Count(); ++i)
            stations += (i > 0 ? ", " : "") + owners.At(i, 0);
        return Failed<std::vector<Sheet>>("stations " + stations + " each have a batch " + batch +
                                          ": choose one with --station");
    }
    // The station comes from the row found, not from the parameter, which may be empty.
    const SqlRows rows = server.Run(
        "SELECT number, state, record, barcode, barcode_ok, reader_code, serial, intent_at, "
        "done_at FROM sheets WHERE station = $1 AND batch = $2 ORDER BY number",
        {SqlValue::Text(owners.At(0, 0)), SqlValue::Text(batch)});
    if (!rows.Ok()) return Failed<std::vector<Sheet>>(rows.Error());
    Result<std::vector<Sheet>> sheets;
    for (std::size_t i = 0; i < rows.Count(); ++i) {
        Sheet sheet;
        sheet.number = static_cast<int>(rows.Number(i, 0));
        for (const auto& state : kSheetStates) {
            if (rows.At(i, 1) == state.name) sheet.state = state.state;
        }
        // A NULL record becomes an empty text here, while a NULL barcode on the next line stays
        // absent.
        sheet.record = rows.At(i, 2);
        sheet.barcode = Optional(rows, i, 3);
        // barcode_ok holds 0, 1 or NULL; for NULL the field is left as constructed, so that "not
        // known" is not turned into "wrong".
        if (!rows.IsNull(i, 4)) sheet.barcodeOk = rows.At(i, 4) == "1";
        sheet.readerCode = rows.At(i, 5);
        sheet.serial = rows.At(i, 6);
        sheet.intentAt = rows.At(i, 7);
        sheet.doneAt = Optional(rows, i, 8);
        sheets.value.push_back(std::move(sheet));
    }
    return sheets;
}

}  // namespace kesvar::station

namespace kesvar::station {

// Unlike SiteSheets, this neither checks the schema nor looks the station up: the caller must have
// checked the server, as BatchSource::Open does, and must pass the exact station. A batch that
// does not exist gives an empty list, not an error.
Result<std::vector<Event>> SiteEvents(PostgresConnection& server, const std::string& station,
                                      const std::string& batch) {
    Result<std::vector<Event>> events;
    const SqlRows rows = server.Run(
        "SELECT id, sheet, kind, who, at, payload FROM events "
        "WHERE station = $1 AND batch = $2 ORDER BY id",
        {SqlValue::Text(station), SqlValue::Text(batch)});
    if (!rows.Ok()) {
        events.error = rows.Error();
        return events;
    }
    for (std::size_t i = 0; i < rows.Count(); ++i) {
        Event event;
        event.id = rows.Number(i, 0);
        if (!rows.IsNull(i, 1)) event.sheet = static_cast<int>(rows.Number(i, 1));
        event.kind = rows.At(i, 2);
        event.who = rows.At(i, 3);
        event.at = rows.At(i, 4);
        event.payload = rows.At(i, 5);
        events.value.push_back(std::move(event));
    }
    return events;
}

// When this succeeds exactly one of journal and server is set, and the methods below rely on it:
// they use the server without a test whenever journal is null. On an error the value stays a null
// pointer.
Result<std::unique_ptr<BatchSource>> BatchSource::Open(const std::string& where) {
    Result<std::unique_ptr<BatchSource>> opened;
    auto source = std::unique_ptr<BatchSource>(new BatchSource());
    if (IsServerUrl(where)) {
        source->server = std::make_unique<PostgresConnection>(where);
        if (!source->server->Ok()) {
            // The URL is shown as the caller gave it, so its password has to be taken out here;
            // the connection's own error comes without one.
            opened.error = "cannot reach the site's server " + RedactUrl(where) + ": " +
                           source->server->Error();
            return opened;
        }
        if (std::string error = CheckServerSchema(*source->server); !error.empty()) {
            opened.error = error;
            return opened;
        }
    } else {
        auto journal = Journal::Open(where, OpenMode::Existing);
        if (!journal.Ok()) {
            opened.error = journal.error;
            return opened;
        }
        source->journal = std::move(journal.value);
    }
    opened.value = std::move(source);
    return opened;
}

Result<std::vector<Batch>> BatchSource::Batches() {
    return journal ? journal->ListBatches() : SiteBatches(*server);
}

// A journal finds the batch by its id, the server by station and name, since ids are 0 there. The
// batch must therefore come from Batches() of this same source.
Result<std::vector<Sheet>> BatchSource::Sheets(const Batch& batch) {
    return journal ? journal->Sheets(batch.id) : SiteSheets(*server, batch.station, batch.name);
}

Result<std::vector<Event>> BatchSource::Events(const Batch& batch) {
    return journal ? journal->Events({batch.id, 0, 0})
                   : SiteEvents(*server, batch.station, batch.name);
}

}  // namespace kesvar::station
