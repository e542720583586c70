/*
 * Wraps SQLite calls so that failures become text instead of codes. A Statement is prepared in its
 * constructor, bound, then stepped, and its columns are read while Step has returned true. The
 * first failure stays in error and turns later steps into no-ops, so a caller can chain the binds
 * and check Error() once at the end.
 */
#include "sqlite_statement.h"

namespace kesvar::station {

std::string SqliteError(sqlite3* db, const std::string& doing) {
    // The connection keeps only its latest error, so this must run before another call on db
    // replaces it.
    const int code = sqlite3_extended_errcode(db);
    std::string text = doing + ": " + sqlite3_errmsg(db);
    // The low byte of an extended code is the primary code: 266, a read error, gives 266 & 0xff =
    // 10, SQLITE_IOERR.
    if ((code & 0xff) == SQLITE_FULL) text += " (the disk is full)";
    return text;
}

std::string ExecSql(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return "";
    std::string text = SqliteError(db, "the journal");
    sqlite3_free(message);
    return text;
}

// When preparing fails, statement stays null, which the binds and Step test for before using it.
Statement::Statement(sqlite3* connection, const char* sql) : db(connection) {
    Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), "cannot prepare a query");
}

Statement::~Statement() { sqlite3_finalize(statement); }

void Statement::Check(int code, const char* doing) {
    if (code != SQLITE_OK && error.empty()) error = SqliteError(db, doing);
}

Statement& Statement::Bind(int index, std::int64_t value) {
    if (statement) Check(sqlite3_bind_int64(statement, index, value), "cannot bind a value");
    return *this;
}

Statement& Statement::Bind(int index, const std::string& text) {
    if (statement) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be gone before
        // Step.
        Check(sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT),
              "cannot bind a text");
    }
    return *this;
}

// An empty string is bound as a blob of length zero, not as NULL, because its data() is not null.
Statement& Statement::BindBlob(int index, const std::string& bytes) {
    if (statement) {
        Check(sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT),
              "cannot bind bytes");
    }
    return *this;
}

Statement& Statement::Bind(int index, const std::optional<std::string>& text) {
    if (text) return Bind(index, *text);
    if (statement) Check(sqlite3_bind_null(statement, index), "cannot bind a value");
    return *this;
}

Statement& Statement::Bind(int index, const std::optional<std::int64_t>& value) {
    if (value) return Bind(index, *value);
    if (statement) Check(sqlite3_bind_null(statement, index), "cannot bind a value");
    return *this;
}

bool Statement::Step() {
    // A failed bind ends here too, so a change never runs with a parameter left unset.
    if (!statement || !error.empty()) return false;
    const int code = sqlite3_step(statement);
    if (code == SQLITE_ROW) return true;
    if (code != SQLITE_DONE) error = SqliteError(db, "the journal");
    return false;
}

bool Statement::Run() {
    Step();
    return error.empty();
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(statement, column); }

std::string Statement::Text(int column) const {
    // Reading as a blob, with the size asked for afterwards, keeps zero bytes inside a record.
    // SQLite returns a null pointer for an empty blob as well as for NULL.
    const void* bytes = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    if (!bytes || size <= 0) return "";
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::OptionalText(int column) const {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
    return Text(column);
}

// Int gives 0 for NULL, so the type is checked first to keep a missing value apart from a stored
// 0.
std::optional<std::int64_t> Statement::OptionalInt(int column) const {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
    return Int(column);
}

}  // namespace kesvar::station
