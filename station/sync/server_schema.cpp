#include "sync/server_schema.h"

#include <vector>

namespace kesvar::station {

namespace {

// Migration i takes the server from version i to version i + 1, one statement at a time.
// A new version appends a step; a released step is never changed.
const std::vector<std::vector<const char*>> kMigrations = {
    // 0 -> 1: stations, batches, sheets and events as the journals hold them; the conflicts
    // found while copying; how far each station's copy has come. What a journal keeps as
    // the bytes they are (a card format, a barcode, a payload) is bytea here: a text column
    // would refuse bytes that are not UTF-8.
    {
        R"sql(CREATE TABLE stations (
  name           text PRIMARY KEY,
  first_sync_at  timestamptz NOT NULL DEFAULT now(),
  last_sync_at   timestamptz NOT NULL DEFAULT now(),
  events_through bigint NOT NULL DEFAULT 0
))sql",
        R"sql(CREATE TABLE batches (
  station        text NOT NULL REFERENCES stations (name),
  name           text NOT NULL,
  format_text    bytea NOT NULL,
  format_hash    text NOT NULL,
  reader         text NOT NULL,
  barcode_reader text NOT NULL,
  started_at     text NOT NULL,
  ended_at       text,
  state          text NOT NULL CHECK (state IN ('open', 'interrupted', 'closed')),
  sheets_through integer NOT NULL DEFAULT 0,
  PRIMARY KEY (station, name)
))sql",
        R"sql(CREATE TABLE sheets (
  station     text NOT NULL,
  batch       text NOT NULL,
  number      integer NOT NULL CHECK (number >= 1),
  state       text NOT NULL CHECK (state IN ('stored', 'in_doubt', 'failed')),
  record      bytea,
  barcode     bytea,
  barcode_ok  integer CHECK (barcode_ok IN (0, 1)),
  reader_code text NOT NULL,
  serial      text NOT NULL,
  intent_at   text NOT NULL,
  done_at     text,
  PRIMARY KEY (station, batch, number),
  FOREIGN KEY (station, batch) REFERENCES batches (station, name)
))sql",
        R"sql(CREATE TABLE events (
  station text NOT NULL REFERENCES stations (name),
  id      bigint NOT NULL,
  batch   text,
  sheet   integer,
  kind    text NOT NULL,
  who     text NOT NULL,
  at      text NOT NULL,
  payload bytea NOT NULL,
  PRIMARY KEY (station, id),
  FOREIGN KEY (station, batch) REFERENCES batches (station, name)
))sql",
        "CREATE INDEX events_by_batch ON events (station, batch, id)",
        R"sql(CREATE TABLE conflicts (
  station     text NOT NULL,
  kind        text NOT NULL CHECK (kind IN ('batch', 'sheet', 'event')),
  batch       text NOT NULL,
  key         bigint NOT NULL,
  columns     text NOT NULL,
  noticed_at  timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (station, kind, batch, key)
))sql",
    },
};

// Several stations may start against a new server at once: the first to come takes this
// lock (for its transaction) and migrates, the others then find the schema ready.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(4914047256797210955)";

// The server's version: 0 for a server without the table, -1 when it cannot be read.
int ServerVersion(PostgresConnection& server, std::string& error) {
    const SqlRows exists = server.Run("SELECT to_regclass('schema_version') IS NOT NULL");
    if (!exists.Ok()) {
        error = exists.Error();
        return -1;
    }
    if (exists.At(0, 0) != "t") return 0;
    const SqlRows version = server.Run("SELECT coalesce(max(version), 0) FROM schema_version");
    if (!version.Ok()) {
        error = version.Error();
        return -1;
    }
    return static_cast<int>(version.Number(0, 0));
}

std::string TooNew(int version) {
    return "the site's server has schema version " + std::to_string(version) +
           ", newer than this omr knows (up to " + std::to_string(kServerSchemaVersion) +
           "): upgrade omr on this station; nothing was written to the server";
}

std::string Migrate(PostgresConnection& server) {
    if (!server.Run(kMigrationLock).Ok()) return server.Error();
    SqlRows made = server.Run(
        "CREATE TABLE IF NOT EXISTS schema_version ("
        "version integer PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())");
    if (!made.Ok()) return made.Error();
    std::string error;
    const int version = ServerVersion(server, error);
    if (version < 0) return error;
    if (version > kServerSchemaVersion) return TooNew(version);
    for (int step = version; step < kServerSchemaVersion; ++step) {
        for (const char* statement : kMigrations[step]) {
            const SqlRows done = server.Run(statement);
            if (!done.Ok())
                return "migration to version " + std::to_string(step + 1) + ": " + done.Error();
        }
        const SqlRows noted = server.Run("INSERT INTO schema_version (version) VALUES ($1)",
                                         {SqlValue::Integer(step + 1)});
        if (!noted.Ok()) return noted.Error();
    }
    return "";
}

}  // namespace

std::string PrepareServerSchema(PostgresConnection& server) {
    if (kMigrations.size() != static_cast<std::size_t>(kServerSchemaVersion))
        return "internal: migrations and version disagree";
    if (!server.Begin()) return server.Error();
    const std::string error = Migrate(server);
    if (!error.empty()) {
        server.Rollback();
        return error;
    }
    if (!server.Commit()) return server.Error();
    return "";
}

std::string CheckServerSchema(PostgresConnection& server) {
    std::string error;
    const int version = ServerVersion(server, error);
    if (version < 0) return error;
    if (version == 0) return "the site's server holds no station's data yet (no omr sync to it)";
    if (version > kServerSchemaVersion) return TooNew(version);
    return "";
}

}  // namespace kesvar::station
