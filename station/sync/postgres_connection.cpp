#include "sync/postgres_connection.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace kesvar::station {

namespace {

const std::string kEmpty;

// libpq's messages end in a newline; ours do not.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The password a URL carries (user:PASSWORD@ or ?password=), decoded; "" for none.

// The values of one keyword of a URL ("" when absent).
std::string Keyword(const std::string& url, const char* keyword) {
    PQconninfoOption* options = PQconninfoParse(url.c_str(), nullptr);
    std::string value;
    for (PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
        if (std::string(option->keyword) == keyword && option->val != nullptr) value = option->val;
    }
    PQconninfoFree(options);
    return value;
}

// The password a URL carries (user:PASSWORD@ or ?password=), decoded; "" for none.
std::string PasswordOf(const std::string& url) { return Keyword(url, "password"); }

bool IsLocalHost(const std::string& host) {
    return host.empty() || host.front() == '/' || host.front() == '@' || host == "localhost" ||
           host == "::1" || host.starts_with("127.");
}

}  // namespace

std::string DefaultSslMode(const std::string& url) {
    if (!Keyword(url, "sslmode").empty() || std::getenv("PGSSLMODE") != nullptr) return "";
    const char* envHost = std::getenv("PGHOST");
    std::string hosts = Keyword(url, "host");
    if (hosts.empty() && envHost != nullptr) hosts = envHost;
    const std::string address = Keyword(url, "hostaddr");
    if (!address.empty()) hosts = address;
    // Every host of a list must be local for the connection to stay on this machine.
    for (std::size_t start = 0; start <= hosts.size();) {
        const std::size_t comma = std::min(hosts.find(',', start), hosts.size());
        if (!IsLocalHost(hosts.substr(start, comma - start))) return "verify-full";
        start = comma + 1;
    }
    return "";
}

const std::string& SqlRows::At(std::size_t row, std::size_t column) const {
    const std::optional<std::string>& value = rows.at(row).at(column);
    return value ? *value : kEmpty;
}

bool SqlRows::IsNull(std::size_t row, std::size_t column) const {
    return !rows.at(row).at(column).has_value();
}

long long SqlRows::Number(std::size_t row, std::size_t column) const {
    return std::strtoll(At(row, column).c_str(), nullptr, 10);
}

PostgresConnection::PostgresConnection(const std::string& url) {
    secrets.Add(PasswordOf(url));
    if (const char* password = std::getenv("PGPASSWORD")) secrets.Add(password);
    // Connection errors are told in English whatever the server's locale, and a server
    // that does not answer within ten seconds counts as down.
    // Over the network the server must prove who it is, unless the URL says otherwise.
    // A network that goes silent ends a connection within about ten seconds (keepalives,
    // tcp_user_timeout) rather than the system's quarter of an hour, and a statement the
    // server holds up ends after a minute: a copy then retries, and the end of a scan does
    // not wait on a dead link. The URL's own keywords, after these, win.
    const std::string sslMode = DefaultSslMode(url);
    const char* keys[] = {
        "sslmode", "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout",
        "options", "dbname",          "connect_timeout",     "application_name", nullptr};
    const char* values[] = {sslMode.empty() ? nullptr : sslMode.c_str(),
                            "5",
                            "2",
                            "3",
                            "10000",
                            "-c statement_timeout=60000",
                            url.c_str(),
                            "10",
                            "omr",
                            nullptr};
    // A keyword with a null value (no TLS mode to add) is passed over.
    connection = PQconnectdbParams(keys, values, /*expand_dbname=*/1);
    if (connection != nullptr && PQpass(connection) != nullptr) secrets.Add(PQpass(connection));
    if (Ok()) {
        // Warnings of the server (NOTICE) are not the station's output.
        PQsetNoticeProcessor(
            connection, [](void*, const char*) {}, nullptr);
    }
}

PostgresConnection::~PostgresConnection() {
    if (connection != nullptr) PQfinish(connection);
}

bool PostgresConnection::Ok() const {
    return connection != nullptr && PQstatus(connection) == CONNECTION_OK;
}

std::string PostgresConnection::Error() const {
    if (connection == nullptr) return "out of memory";
    return secrets.Redact(Trimmed(PQerrorMessage(connection)));
}

SqlRows PostgresConnection::Run(const std::string& sql, const std::vector<SqlValue>& values) {
    SqlRows rows;
    if (!Ok()) {
        rows.error = Error();
        if (rows.error.empty()) rows.error = "not connected";
        return rows;
    }
    std::vector<const char*> texts;
    std::vector<int> lengths, formats;
    for (const SqlValue& value : values) {
        texts.push_back(value.value ? value.value->data() : nullptr);
        lengths.push_back(value.value ? static_cast<int>(value.value->size()) : 0);
        formats.push_back(value.binary ? 1 : 0);
    }
    PGresult* result =
        PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                     texts.data(), lengths.data(), formats.data(), /*resultFormat=*/0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        rows.error = secrets.Redact(
            Trimmed(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection)));
        if (rows.error.empty()) rows.error = "the statement failed";
        PQclear(result);
        return rows;
    }
    const int columns = PQnfields(result);
    for (int row = 0; row < PQntuples(result); ++row) {
        std::vector<std::optional<std::string>> line;
        for (int column = 0; column < columns; ++column) {
            if (PQgetisnull(result, row, column)) {
                line.emplace_back();
            } else if (PQftype(result, column) == 17 /* bytea */) {
                std::size_t size = 0;
                unsigned char* bytes = PQunescapeBytea(
                    reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column)), &size);
                if (bytes == nullptr) {
                    rows.error = "out of memory";
                    PQclear(result);
                    return rows;
                }
                line.emplace_back(std::string(reinterpret_cast<char*>(bytes), size));
                PQfreemem(bytes);
            } else {
                line.emplace_back(
                    std::string(PQgetvalue(result, row, column), PQgetlength(result, row, column)));
            }
        }
        rows.rows.push_back(std::move(line));
    }
    rows.affected = std::strtoll(PQcmdTuples(result), nullptr, 10);
    PQclear(result);
    return rows;
}

}  // namespace kesvar::station
