// A prepared SQLite statement that owns itself, with values bound by position as parameters
// (never spliced into the SQL text) and columns read by position.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kesvar::station {

// The connection's last error as a sentence, with SQLite's own words.
std::string SqliteError(sqlite3* db, const std::string& doing);
// Runs SQL without values (schema, pragmas, transaction control).
std::string ExecSql(sqlite3* db, const char* sql);

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::string& Error() const { return error; }

    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, const std::string& text);
    Statement& BindBlob(int index, const std::string& bytes);
    Statement& Bind(int index, const std::optional<std::string>& text);
    Statement& Bind(int index, const std::optional<std::int64_t>& value);

    // Steps once: true with a row; false at the end or on an error (then Error() is set).
    bool Step();
    // Runs a statement that returns no rows.
    bool Run();

    std::int64_t Int(int column) const;
    std::string Text(int column) const;  // bytes of a text or blob column, "" for NULL
    std::optional<std::string> OptionalText(int column) const;
    std::optional<std::int64_t> OptionalInt(int column) const;

private:
    void Check(int code, const char* doing);

    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
    std::string error;
};

}  // namespace kesvar::station
