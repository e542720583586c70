/*
 * Runs a private PostgreSQL server for a test. The constructor makes a temporary folder and picks
 * the user to run as; Start makes the cluster there the first time, then forks the server and
 * polls until it accepts connections. Both initdb and the server run in a forked child that gives
 * up root, ties its life to the test and sends its output to a log in the folder. A pid above zero
 * stands for a child not yet reaped, and it goes back to -1 when the server has ended. Query and
 * AddPasswordRole connect through the socket in the folder, so they need a started server.
 */
#include "postgres_server.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace kesvar::testing {

namespace {

// The full path is needed because execv does not search PATH.
constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";
constexpr const char* kSuperuser = "kesvar";
// Also bounds the wait for the password rule in AddPasswordRole. The message in WaitReady says
// "within a minute", so the two have to change together.
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kStopLimit = std::chrono::seconds(60);

// The child's side of a fork: becomes the server's user, dies with the thread that forked
// it, writes to the log, and runs the program. Only async-signal-safe calls until exec.
[[noreturn]] void ExecAsServerUser(uid_t uid, gid_t gid, pid_t parent, const std::string& folder,
                                   const std::string& log, std::vector<std::string> arguments) {
    // The pointers lead into this function's own copy of the strings, which must stay unchanged
    // until execv. The null pointer marks the end of the list.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. A test that is not run by root skips this and keeps its own user.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
        _exit(126);
    // After the change of user, which clears it: the server goes when the test goes.
    if (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent) _exit(126);
    // Opened after the change of user, so the log belongs to the server's user. Appending keeps
    // the output of earlier starts when the server is started again.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
    // The directory the test was started from may be closed to the server's user, while this
    // folder is its own.
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    // Reached only when execv fails. 127 tells that apart from the 126 of a failed preparation,
    // and _exit keeps the child from running the test program's exit handlers.
    _exit(127);
}

// Runs a program as the server's user to its end; its exit status, or -1.
int RunToEnd(uid_t uid, gid_t gid, const std::string& folder, const std::string& log,
             const std::vector<std::string>& arguments) {
    // Taken before the fork for the child to compare with getppid(): if the parent ended before
    // the death signal was set, no signal would come, and the child has to leave by itself.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) ExecAsServerUser(uid, gid, parent, folder, log, arguments);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal that interrupts the wait is no result, so the wait is taken up again.
        if (errno != EINTR) return -1;
    }
    // A program ended by a signal has no exit status, and -1 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives two digits for each byte, so 16 bytes make 32 characters; a byte of 0xA7 becomes "a7".
std::string RandomHex(std::size_t bytes) {
    std::random_device device;
    std::string text;
    constexpr const char* kDigits = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned value = device() & 0xFF;
        text += kDigits[value >> 4];
        text += kDigits[value & 0xF];
    }
    return text;
}

}  // namespace

// A constructor has no error to return, so what fails here leaves folder empty or runAs at 0, and
// MakeCluster turns either into a message.
PostgresServer::PostgresServer(Options chosen) : options(chosen) {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's. The folder it makes is open to its owner alone.
    char pattern[] = "/tmp/kesvar-pg-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder = pattern;
    data = folder + "/data";
    runAs = geteuid();
    runAsGroup = getegid();
    if (runAs == 0) {
        // initdb and the server refuse to run as root: they run as "nobody", who owns the
        // folder; root reaches the socket all the same.
        if (const passwd* nobody = getpwnam("nobody")) {
            runAs = nobody->pw_uid;
            runAsGroup = nobody->pw_gid;
            if (chown(folder.c_str(), runAs, runAsGroup) != 0) folder.clear();
        }
    }
}

PostgresServer::~PostgresServer() {
    // The server has to be down before its folder goes, or it would still be writing files there
    // during the removal.
    Stop();
    if (!folder.empty()) {
        std::error_code error;
        // The form with an error code does not throw for a file it cannot remove, which would end
        // the program from inside a destructor.
        std::filesystem::remove_all(folder, error);
    }
}

std::optional<std::string> PostgresServer::MakeCluster() {
    if (folder.empty()) return "no temporary folder for the server";
    if (runAs == 0) return "running as root and there is no user \"nobody\" to run the server";
    // Trust lets a local connection in without a password; the socket's folder and mode are what
    // keep other users out. -N skips waiting for the files to reach the disk, and the C locale
    // makes the sort order the same on each machine.
    const int status = RunToEnd(runAs, runAsGroup, folder, folder + "/initdb.log",
                                {std::string(kBin) + "initdb", "-D", data, "-U", kSuperuser,
                                 "--auth=trust", "-N", "-E", "UTF8", "--locale=C"});
    if (status != 0) {
        // The log is read at once into the message, since the folder is removed with the object.
        return "initdb failed (" + std::to_string(status) + "): " + [&] {
            std::ifstream in(folder + "/initdb.log");
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }();
    }
    return std::nullopt;
}

std::optional<std::string> PostgresServer::Start() {
    // A second call while the server runs changes nothing and is no error.
    if (Running()) return std::nullopt;
    if (!made) {
        if (auto error = MakeCluster()) return error;
    }
    // -k puts the socket in the folder, where Url and Conninfo look for it, and mode 0700 leaves
    // it to the server's user and to root.
    std::vector<std::string> arguments = {std::string(kBin) + "postgres",
                                          "-D",
                                          data,
                                          "-k",
                                          folder,
                                          "-c",
                                          "listen_addresses=",
                                          "-c",
                                          "unix_socket_permissions=0700",
                                          "-c",
                                          "max_connections=40"};
    // A test's server is small and keeps its shared memory in its own folder: many run at
    // once, on machines whose /dev/shm may be small.
    if (!options.durable) {
        // With these off, a commit can be reported before it is on disk, and a server that is
        // killed may lose the last ones. A test about such losses has to ask for durable.
        for (const char* setting : {"fsync=off", "synchronous_commit=off", "full_page_writes=off",
                                    "shared_buffers=16MB", "dynamic_shared_memory_type=mmap"})
            arguments.insert(arguments.end(), {"-c", setting});
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0)
        ExecAsServerUser(runAs, runAsGroup, parent, folder, folder + "/server.log", arguments);
    // Set before WaitReady, which waits on this pid, and so that Stop can end a server that never
    // became ready.
    pid = child;
    if (auto error = WaitReady()) {
        Stop();
        return error;
    }
    if (!made) {
        made = true;
        // Sent to the database "postgres", which initdb makes, because "kesvar" does not exist
        // yet. Later starts find it in the cluster.
        const Answer created = Query("CREATE DATABASE kesvar", "postgres");
        if (!created.ok) return "CREATE DATABASE: " + created.value;
    }
    return std::nullopt;
}

std::optional<std::string> PostgresServer::WaitReady() {
    const std::string conninfo = Conninfo("postgres");
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        int status = 0;
        // Looks without blocking whether the server has ended, for instance over a bad setting, so
        // the test need not wait out the limit. The call also reaps the child, and pid is reset so
        // that Stop cannot signal a number the system may have given to another process.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return "the server ended at its start: " + LogTail();
        }
        // PQping reports OK once connections are accepted; a server still starting up gives
        // another answer, and the loop goes on.
        if (PQping(conninfo.c_str()) == PQPING_OK) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "the server was not ready within a minute: " + LogTail();
}

void PostgresServer::Stop() {
    if (!Running()) return;
    kill(pid, SIGINT);  // fast shutdown: ends the sessions, writes a checkpoint
    const auto limit = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    // waitpid has no time limit of its own, so it is polled: 0 means the server is still running.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(pid, SIGKILL);
            // Blocks until the killed server is reaped, which leaves no zombie and no process
            // still using the data folder.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Running() is false from here on, so Start can bring the same cluster up again.
    pid = -1;
}

std::string PostgresServer::Url(const std::string& database) const {
    // No host stands before the database's name, hence the three slashes. The folder goes in as
    // the host parameter, and libpq takes a host that begins with a slash as a socket's folder.
    return "postgresql:///" + database + "?host=" + folder + "&user=" + kSuperuser;
}

std::string PostgresServer::Conninfo(const std::string& database) const {
    return "host=" + folder + " dbname=" + database + " user=" + kSuperuser;
}

PostgresServer::Answer PostgresServer::Query(const std::string& sql,
                                             const std::string& database) const {
    Answer answer;
    PGconn* connection = PQconnectdb(Conninfo(database).c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        answer.value = PQerrorMessage(connection);
        // libpq hands back a connection object even when connecting failed, and it has to be
        // freed. The message belongs to it, so it is copied first.
        PQfinish(connection);
        return answer;
    }
    // PQexecParams takes a single statement, so two joined by a semicolon come back as an error.
    // Values arrive as text.
    PGresult* result =
        PQexecParams(connection, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    answer.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!answer.ok) {
        answer.value = PQresultErrorMessage(result);
    } else if (PQntuples(result) > 0 && PQnfields(result) > 0) {
        // Copied before PQclear frees the result. A statement without rows leaves value empty with
        // ok true, and a NULL reads as an empty text too.
        answer.value = PQgetvalue(result, 0, 0);
    }
    PQclear(result);
    PQfinish(connection);
    return answer;
}

// Makes the role, grants it its rights, puts a password rule in front of the cluster's others and
// waits until the server applies it. The password is passed out through the argument.
std::optional<std::string> PostgresServer::AddPasswordRole(const std::string& role,
                                                           std::string& password) {
    password = RandomHex(16);
    // The server quotes the name and the password itself (format's %I and %L).
    PGconn* connection = PQconnectdb(Conninfo().c_str());
    const char* values[] = {role.c_str(), password.c_str()};
    PGresult* formatted = PQexecParams(
        connection, "SELECT format('CREATE ROLE %I LOGIN PASSWORD %L', $1::text, $2::text)", 2,
        nullptr, values, nullptr, nullptr, 0);
    std::optional<std::string> error;
    if (PQresultStatus(formatted) != PGRES_TUPLES_OK) {
        error = PQerrorMessage(connection);
    } else {
        // The statement's text lives inside formatted, which is why that result is cleared only at
        // the end.
        PGresult* created = PQexecParams(connection, PQgetvalue(formatted, 0, 0), 0, nullptr,
                                         nullptr, nullptr, nullptr, 0);
        if (PQresultStatus(created) != PGRES_COMMAND_OK) error = PQerrorMessage(connection);
        PQclear(created);
        const char* grant[] = {role.c_str()};
        PGresult* text = PQexecParams(
            connection, "SELECT format('GRANT ALL ON DATABASE kesvar TO %I', $1::text)", 1, nullptr,
            grant, nullptr, nullptr, 0);
        PGresult* granted = PQexecParams(connection, PQgetvalue(text, 0, 0), 0, nullptr, nullptr,
                                         nullptr, nullptr, 0);
        PQclear(text);
        PQclear(granted);
        // Since version 15 PostgreSQL no longer lets every role create tables in the schema
        // public, so a right on the database alone would not be enough.
        PGresult* schema = PQexecParams(connection, "GRANT ALL ON SCHEMA public TO PUBLIC", 0,
                                        nullptr, nullptr, nullptr, nullptr, 0);
        PQclear(schema);
    }
    PQclear(formatted);
    PQfinish(connection);
    if (error) return error;
    // The role's line before the trust of everyone else.
    const std::string hba = data + "/pg_hba.conf";
    // The rules are read in full before the file is opened again below, which empties it.
    std::ostringstream rest;
    rest << std::ifstream(hba).rdbuf();
    // The first line that matches a connection decides and later ones are not tried, so after the
    // trust lines this one would have no effect.
    std::ofstream(hba, std::ios::trunc) << "local all " << role << " scram-sha-256\n" << rest.str();
    const Answer reloaded = Query("SELECT pg_reload_conf()");
    if (!reloaded.ok) return reloaded.value;
    // The postmaster rereads the file in its own time: until a connection without the
    // password is refused.
    const std::string withoutPassword = "host=" + folder + " dbname=kesvar user=" + role;
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        // While the old rules still hold, trust lets the role in without a password, and the loop
        // tries again.
        PGconn* trial = PQconnectdb(withoutPassword.c_str());
        const bool refused = PQstatus(trial) != CONNECTION_OK;
        PQfinish(trial);
        if (refused) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "the server did not take the password rule";
}

std::string PostgresServer::LogTail() const {
    std::ifstream in(folder + "/server.log");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // Keeps the end of the log, where the reason for a failed start stands: the last 2000 bytes,
    // or all of a shorter log.
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace kesvar::testing
