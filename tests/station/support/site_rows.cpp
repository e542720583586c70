/*
 * Turns the sheets and events of a SQLite journal and of a PostgreSQL server into lists of text
 * lines that a test can compare directly. Both sides write a row in the same form, each value in
 * hex or as NULL with a space after it. The queries come in pairs whose columns must stay in the
 * same order. Lines are sorted here and not by the databases, whose own orders may differ.
 */
#include "site_rows.h"

#include <sqlite3.h>

#include <algorithm>

namespace kesvar::testing {

namespace {

// In hex a value cannot contain the space that separates columns, nor be taken for the word NULL:
// the text "A1" becomes "4131". An empty value gives no digits and still differs from NULL.
std::string Hex(const void* bytes, std::size_t size) {
    constexpr const char* kDigits = "0123456789abcdef";
    std::string text;
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0xF];
    }
    return text;
}

// Sheets in the state 'intent' are left out here but not in the server's query, so one that
// reached the server would show up as a difference.
constexpr const char* kJournalSheets =
    "SELECT b.station, b.name, s.number, s.state, s.record, s.barcode, s.barcode_ok, "
    "s.reader_code, s.serial, s.intent_at, s.done_at FROM sheets s "
    "JOIN batches b ON b.id = s.batch_id WHERE s.state <> 'intent'";
constexpr const char* kServerSheets =
    "SELECT station, batch, number, state, record, barcode, barcode_ok, reader_code, serial, "
    "intent_at, done_at FROM sheets";
// The left join keeps events that belong to no batch. They take the station of the journal's first
// batch, since the server's rows name a station themselves.
constexpr const char* kJournalEvents =
    "SELECT coalesce(b.station, (SELECT station FROM batches ORDER BY id LIMIT 1)), e.id, "
    "b.name, e.sheet, e.kind, e.who, e.at, e.payload FROM events e "
    "LEFT JOIN batches b ON b.id = e.batch_id";
constexpr const char* kServerEvents =
    "SELECT station, id, batch, sheet, kind, who, at, payload FROM events";

std::vector<std::string> FromJournal(const std::string& path, const char* sql) {
    std::vector<std::string> lines;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
        // query stays null when the statement could not be prepared, for example for want of a
        // table, and the list is then empty.
        while (query != nullptr && sqlite3_step(query) == SQLITE_ROW) {
            std::string line;
            for (int column = 0; column < sqlite3_column_count(query); ++column) {
                if (sqlite3_column_type(query, column) == SQLITE_NULL) {
                    line += "NULL ";
                    continue;
                }
                // Asking for the blob turns a number into its text, so 12 becomes "3132", the form
                // the server's text values take. The length has to be asked for afterwards, when
                // it is that of the text.
                const void* bytes = sqlite3_column_blob(query, column);
                line +=
                    Hex(bytes, static_cast<std::size_t>(sqlite3_column_bytes(query, column))) + " ";
            }
            lines.push_back(line);
        }
        sqlite3_finalize(query);
    }
    // SQLite gives out a handle even when opening fails, so it is closed in both cases.
    sqlite3_close(db);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> FromServer(kesvar::station::PostgresConnection& server, const char* sql,
                                    std::size_t columns) {
    const kesvar::station::SqlRows rows = server.Run(sql);
    std::vector<std::string> lines;
    // The error becomes the one line of the list, so a comparison fails and shows the reason.
    if (!rows.Ok()) return {"error: " + rows.Error()};
    for (std::size_t row = 0; row < rows.Count(); ++row) {
        std::string line;
        for (std::size_t column = 0; column < columns; ++column) {
            line += rows.IsNull(row, column)
                        ? std::string("NULL ")
                        : Hex(rows.At(row, column).data(), rows.At(row, column).size()) + " ";
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

std::vector<std::string> JournalSheets(const std::string& journalPath) {
    return FromJournal(journalPath, kJournalSheets);
}
std::vector<std::string> ServerSheets(kesvar::station::PostgresConnection& server) {
    // The number of columns that kServerSheets selects; a column added there needs this number
    // raised, or it is left out of the lines.
    return FromServer(server, kServerSheets, 11);
}
std::vector<std::string> JournalEvents(const std::string& journalPath) {
    return FromJournal(journalPath, kJournalEvents);
}
std::vector<std::string> ServerEvents(kesvar::station::PostgresConnection& server) {
    return FromServer(server, kServerEvents, 8);
}

}  // namespace kesvar::testing
