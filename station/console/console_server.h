// The station console's web server: the page's files from memory and the JSON API of
// console_api.h, behind the access rules of console_access.h. Viewers poll; a connection
// is let go after a second without a request, so a page left open holds no thread.
#pragma once

#include <memory>
#include <string>

#include "console_access.h"
#include "console_api.h"

namespace kesvar::station {

class ConsoleServer {
public:
    ConsoleServer(ConsoleSettings settings, AccessSettings access);
    ~ConsoleServer();
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    // Why the console cannot serve (its journal), or "".
    const std::string& Error() const;
    // Binds the address; port 0 takes a free one. Why it cannot, or "".
    std::string Bind(const std::string& host, int port);
    int Port() const { return port; }
    // Serves until Stop() is called (from another thread or a signal's watcher).
    void Run();
    void Stop();

private:
    struct Http;
    ConsoleApi api;
    AccessSettings access;
    std::unique_ptr<Http> http;
    int port = 0;
};

}  // namespace kesvar::station
