#include "schema.h"

#include <iterator>

#include "journal.h"
#include "sqlite_statement.h"

namespace kesvar::station {
namespace {

// Migration i takes a journal from version i to version i + 1. A new version appends a
// step; a released step is never changed.
constexpr const char* kMigrations[] = {
    // 0 -> 1: batches, sheets and events.
    R"sql(
CREATE TABLE batches (
  id             INTEGER PRIMARY KEY,
  station        TEXT NOT NULL,
  name           TEXT NOT NULL,
  format_text    TEXT NOT NULL,
  format_hash    TEXT NOT NULL,
  reader         TEXT NOT NULL,
  barcode_reader TEXT NOT NULL,
  started_at     TEXT NOT NULL,
  ended_at       TEXT,
  state          TEXT NOT NULL CHECK (state IN ('open', 'interrupted', 'closed')),
  UNIQUE (station, name)
);
CREATE TABLE sheets (
  batch_id    INTEGER NOT NULL REFERENCES batches (id),
  number      INTEGER NOT NULL CHECK (number >= 1),
  state       TEXT NOT NULL CHECK (state IN ('intent', 'stored', 'in_doubt', 'failed')),
  record      BLOB,
  barcode     TEXT,
  barcode_ok  INTEGER CHECK (barcode_ok IN (0, 1)),
  reader_code TEXT NOT NULL DEFAULT '00',
  serial      TEXT NOT NULL DEFAULT '',
  intent_at   TEXT NOT NULL,
  done_at     TEXT,
  PRIMARY KEY (batch_id, number)
) WITHOUT ROWID;
CREATE INDEX sheets_by_barcode ON sheets (batch_id, barcode) WHERE state = 'stored';
CREATE TABLE events (
  id       INTEGER PRIMARY KEY AUTOINCREMENT,
  batch_id INTEGER REFERENCES batches (id),
  sheet    INTEGER,
  kind     TEXT NOT NULL,
  who      TEXT NOT NULL,
  at       TEXT NOT NULL,
  payload  TEXT NOT NULL DEFAULT ''
);
CREATE INDEX events_by_batch ON events (batch_id, id);
)sql",
};
// Migrate indexes the steps by version, so raising kJournalSchemaVersion without appending a step
// would read past the array; this stops the build instead.
static_assert(std::size(kMigrations) == kJournalSchemaVersion);

// Leaves value as the caller set it when the query gives no row or fails, so callers start from 0.
std::string Pragma(sqlite3* db, const char* sql, std::int64_t& value) {
    Statement query(db, sql);
    if (query.Step()) value = query.Int(0);
    return query.Error();
}

std::string NotAJournal(const std::string& path) {
    return path + " is not a kesvar journal: give the path of a journal, or of a file that " +
           "does not exist yet";
}

// From version 0 with kJournalSchemaVersion 1, the loop runs kMigrations[0] alone and user_version
// becomes 1. BEGIN IMMEDIATE takes the write lock before the first step.
std::string Migrate(sqlite3* db, std::int64_t from) {
    if (std::string error = ExecSql(db, "BEGIN IMMEDIATE"); !error.empty()) return error;
    std::string error;
    for (std::int64_t version = from; version < kJournalSchemaVersion && error.empty(); ++version)
        error = ExecSql(db, kMigrations[version]);
    if (error.empty()) {
        const std::string mark =
            "PRAGMA application_id = " + std::to_string(kJournalApplicationId) +
            "; PRAGMA user_version = " + std::to_string(kJournalSchemaVersion);
        error = ExecSql(db, mark.c_str());
    }
    if (error.empty()) error = ExecSql(db, "COMMIT");
    // Also reached when COMMIT itself failed. The result of ROLLBACK is dropped so that the first
    // error is the one returned.
    if (!error.empty()) ExecSql(db, "ROLLBACK");
    return error;
}

}  // namespace

std::string PrepareSchema(sqlite3* db, const std::string& path, bool mayCreate) {
    std::int64_t application = 0, version = 0, objects = 0;
    // The first read of a file that is not a database fails here ("file is not a database").
    if (!Pragma(db, "PRAGMA application_id", application).empty()) return NotAJournal(path);
    if (std::string error = Pragma(db, "PRAGMA user_version", version); !error.empty())
        return error;
    if (std::string error = Pragma(db, "SELECT count(*) FROM sqlite_schema", objects);
        !error.empty())
        return error;
    // All three must be zero: a database with tables but no application id belongs to some other
    // program, and the check below refuses it.
    const bool empty = application == 0 && version == 0 && objects == 0;
    if (empty && !mayCreate) return path + " is not a journal yet: start a batch in it first";
    if (!empty && application != kJournalApplicationId) return NotAJournal(path);
    if (version > kJournalSchemaVersion) {
        return path + " is a journal of schema version " + std::to_string(version) +
               "; this program knows versions up to " + std::to_string(kJournalSchemaVersion) +
               ": use a newer omr";
    }
    // A current journal returns here without a write transaction.
    if (version == kJournalSchemaVersion) return "";
    return Migrate(db, version);
}

}  // namespace kesvar::station
