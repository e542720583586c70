// One connection to the site's PostgreSQL server through libpq. Every statement goes with
// PQexecParams and its values as parameters, never as text in the statement; every
// message that leaves it has the connection's password taken out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/secret_text.h"

struct pg_conn;
struct pg_result;

namespace kesvar::station {

// A value for a statement: text, bytes (a bytea), or NULL.
struct SqlValue {
    std::optional<std::string> value;  // nullopt: NULL
    bool binary = false;               // sent as bytes, for a bytea

    static SqlValue Text(std::string text) { return {std::move(text), false}; }
    static SqlValue Bytes(std::string bytes) { return {std::move(bytes), true}; }
    static SqlValue Integer(long long number) { return {std::to_string(number), false}; }
    static SqlValue Null() { return {std::nullopt, false}; }
};

// The answer of a statement: its rows in text form (a bytea's bytes decoded), or an error.
class SqlRows {
public:
    bool Ok() const { return error.empty(); }
    const std::string& Error() const { return error; }
    std::size_t Count() const { return rows.size(); }
    // The value of a column; "" for NULL (IsNull tells them apart).
    const std::string& At(std::size_t row, std::size_t column) const;
    bool IsNull(std::size_t row, std::size_t column) const;
    long long Number(std::size_t row, std::size_t column) const;
    long long Affected() const { return affected; }  // rows inserted, updated or deleted

private:
    friend class PostgresConnection;
    std::string error;
    std::vector<std::vector<std::optional<std::string>>> rows;
    long long affected = 0;
};

// The TLS mode a URL gets when it names none: "verify-full" (the server's certificate
// checked, and its name) for a server over the network, "" (libpq's own) for a Unix socket
// or the loopback, and for a URL or PGSSLMODE that chose one.
std::string DefaultSslMode(const std::string& url);

class PostgresConnection {
public:
    // Connects to a postgresql:// URL; Ok() tells whether it did, Error() why not.
    explicit PostgresConnection(const std::string& url);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    bool Ok() const;
    // Why the connection failed or broke, with no password in it.
    std::string Error() const;
    // Runs one statement; a value is written $1, $2, ... in it.
    SqlRows Run(const std::string& sql, const std::vector<SqlValue>& values = {});
    // A transaction around what the caller runs: Begin, then Commit or Rollback.
    bool Begin() { return Run("BEGIN").Ok(); }
    bool Commit() { return Run("COMMIT").Ok(); }
    void Rollback() { Run("ROLLBACK"); }
    const SecretText& Secrets() const { return secrets; }

private:
    pg_conn* connection = nullptr;
    SecretText secrets;
};

}  // namespace kesvar::station
