// omr serve: the station console, a web page over the journal (station/console). This is
// its command line: the address, the token from the environment, and how a batch started
// from the page is scanned (a child omr scan with this command's reader options).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands.h"
#include "console/console_server.h"
#include "sync/secret_text.h"
#include "sync/site_reading.h"

namespace omr {
namespace {

namespace station = kesvar::station;

// The console's token: at least this long, so that it cannot be guessed in a day of tries.
constexpr std::size_t kShortestToken = 16;

struct Address {
    std::string host;
    int port = 0;
};

// "127.0.0.1:8080", "[::1]:8080", "localhost:0"; nullopt when it is none of these.
std::optional<Address> ParseListen(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return std::nullopt;
    Address address;
    address.host = text.substr(0, colon);
    if (address.host.starts_with('[') && address.host.ends_with(']')) {
        address.host = address.host.substr(1, address.host.size() - 2);
    }
    const std::string port = text.substr(colon + 1);
    if (address.host.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    address.port = std::stoi(port);
    if (address.port > 65535) return std::nullopt;
    return address;
}

std::string ThisProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

std::string Absolute(const std::string& path) { return std::filesystem::absolute(path).string(); }

// omr scan's options for a batch started from the page.
station::ScanCommand ScanCommandOf(const ServeOptions& options) {
    station::ScanCommand command;
    if (options.format.empty()) return command;
    command.program = ThisProgram();
    command.arguments = {"--format", Absolute(options.format)};
    if (!options.station.empty()) command.arguments.insert(command.arguments.end(), {"--station", options.station});
    if (!options.deck.empty()) command.arguments.insert(command.arguments.end(), {"--deck", Absolute(options.deck)});
    if (!options.session.reader.empty()) {
        command.arguments.insert(command.arguments.end(), {"--reader", options.session.reader});
    }
    if (options.session.device) command.arguments.push_back("--device");
    return command;
}

}  // namespace

int RunServe(const ServeOptions& options) {
    if (options.session.device && !options.deck.empty())
        return Fail("--deck needs the emulated reader: leave out --device", kExitBadInput);
    const std::optional<Address> address = ParseListen(options.listen);
    if (!address) return Fail("--listen '" + options.listen + "': expected HOST:PORT, such as 127.0.0.1:8080", kExitBadInput);
    station::AccessSettings access;
    if (const char* token = std::getenv("KESVAR_CONSOLE_TOKEN")) access.token = token;
    access.loopback = station::IsLoopbackAddress(address->host);
    if (!access.loopback && access.token.size() < kShortestToken) {
        return Fail("listening on " + address->host + " needs a token of at least 16 characters in "
                    "KESVAR_CONSOLE_TOKEN: every request must then carry it",
                    kExitBadInput);
    }
    if (!access.token.empty() && access.token.size() < kShortestToken) {
        return Fail("KESVAR_CONSOLE_TOKEN is shorter than 16 characters", kExitBadInput);
    }

    const bool site = station::IsServerUrl(options.journal);
    if (site && !options.format.empty()) {
        return Fail("--format starts scans on the station's reader: the site's server is read only; "
                    "serve the station's journal for that",
                    kExitBadInput);
    }
    // A server's URL may hold a password: it is never shown.
    const std::string shown = site ? station::RedactUrl(options.journal) : options.journal;

    station::ConsoleSettings settings;
    settings.journalPath = options.journal;
    settings.keyPath = options.key;
    settings.scan = ScanCommandOf(options);
    if (!options.format.empty() && settings.scan.program.empty()) return Fail("cannot find omr's own program file");

    // SIGINT and SIGTERM are taken by a thread of their own, which stops the server; every
    // other thread leaves them blocked (the scans that the console starts do not).
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    station::ConsoleServer server(settings, access);
    if (!server.Error().empty()) return Fail(shown + ": " + server.Error(), site ? kExitFailed : kExitBadInput);
    if (std::string why = server.Bind(address->host, address->port); !why.empty()) return Fail(why);
    const bool v6 = address->host.find(':') != std::string::npos;
    std::fprintf(stderr, "omr serve: the console is at http://%s%s%s:%d/ (%s %s)%s\n", v6 ? "[" : "",
                 address->host.c_str(), v6 ? "]" : "", server.Port(), site ? "the site's server" : "journal",
                 shown.c_str(),
                 access.token.empty() ? "" : "; requests need the token of KESVAR_CONSOLE_TOKEN");
    std::fflush(stderr);

    int signal = 0;
    std::thread watcher([&server, &stops, &signal] {
        sigwait(&stops, &signal);
        server.Stop();
    });
    server.Run();
    if (signal == 0) pthread_kill(watcher.native_handle(), SIGTERM);  // the server ended on its own
    watcher.join();
    std::fprintf(stderr, "omr serve: stopped\n");
    return kExitOk;
}

}  // namespace omr
