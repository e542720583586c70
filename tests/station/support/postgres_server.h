// A real PostgreSQL server of a test's own: a fresh cluster in a temporary folder, reached
// only through a Unix socket in that folder (no TCP at all), trust authentication for the
// folder's owner. It can be stopped and started again mid-test; it is stopped and its
// folder removed when the object goes, and it dies with the thread that started it, so a
// crashed test leaves no server behind.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace kesvar::testing {

class PostgresServer {
public:
    struct Options {
        bool durable = false;  // fsync as a site's server runs; off for speed by default
    };

    PostgresServer() : PostgresServer(Options{}) {}
    explicit PostgresServer(Options options);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The first start makes the cluster and its database "kesvar"; later ones reuse them.
    // What went wrong, or nothing.
    std::optional<std::string> Start();
    // A fast shutdown, as a site's administrator stops the server; waits until it is down.
    void Stop();
    bool Running() const { return pid > 0; }

    // The superuser's URL of the database, e.g. postgresql:///kesvar?host=/tmp/...
    std::string Url(const std::string& database = "kesvar") const;
    // A libpq connection string of the superuser, for the test's own queries.
    std::string Conninfo(const std::string& database = "kesvar") const;
    const std::string& Folder() const { return folder; }

    // Creates a login role that must give a password (generated, returned) over the
    // socket; the superuser keeps trust.
    std::optional<std::string> AddPasswordRole(const std::string& role, std::string& password);

    // Runs one statement as the superuser; its first column of the first row, or the error.
    struct Answer {
        bool ok = false;
        std::string value;  // first column of the first row, or the error message
    };
    Answer Query(const std::string& sql, const std::string& database = "kesvar") const;

private:
    std::optional<std::string> MakeCluster();
    std::optional<std::string> WaitReady();
    std::string LogTail() const;

    Options options;
    std::string folder;
    std::string data;
    bool made = false;
    pid_t pid = -1;
    uid_t runAs = 0;  // the server's user: ours, or "nobody" when we are root
    gid_t runAsGroup = 0;
};

}  // namespace kesvar::testing
