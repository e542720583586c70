/*
 * Connects httplib to ConsoleApi and the embedded assets. The constructor registers handlers and
 * limits but opens no socket; Bind must succeed before Run, which blocks until Stop. A request
 * passes the access check first, then meets the API routes, then the catch-all that serves the
 * assets. Replies of the API leave through Send, and an error reply that still has no body gets
 * one from the error handler.
 */
#include "console_server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "console_assets.h"

namespace kesvar::station {
namespace {

// Threads that answer requests: enough for a room of viewers polling at once.
constexpr int kThreads = 32;
// A connection is let go after this long without a request.
constexpr time_t kKeepAliveSeconds = 1;
// Bounds a stalled write as well as a stalled read.
constexpr time_t kReadTimeoutSeconds = 5;

// The page may load only its own files, and no other site may frame it.
const httplib::Headers kHeaders = {
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
     "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

std::string ErrorBody(const std::string& message) {
    // The default dump throws on invalid UTF-8; replace puts U+FFFD in its place, so such a
    // message still gives a body.
    return nlohmann::json({{"error", message}}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An absent header gives nullopt and an empty one an empty view, so CheckAccess can tell them
// apart. The view borrows from the request and must not outlive it.
std::optional<std::string_view> Header(const httplib::Request& request, const char* name) {
    if (!request.has_header(name)) return std::nullopt;
    const auto found = request.headers.find(name);
    return std::string_view(found->second);
}

ApiRequest ToApiRequest(const httplib::Request& request) {
    ApiRequest api;
    // matches[0] is the whole path, so the groups start at 1: a pattern with two groups fills
    // captures[0] and captures[1].
    for (std::size_t i = 1; i < request.matches.size(); ++i) api.captures.push_back(request.matches[i]);
    // emplace keeps the first value of a repeated parameter: since=4&since=9 gives 4.
    for (const auto& [name, value] : request.params) api.query.emplace(name, value);
    api.body = request.body;
    return api;
}

void Send(const ApiReply& reply, httplib::Response& response) {
    response.status = reply.status;
    const bool text = reply.contentType.starts_with("text/") || reply.contentType == "application/json";
    // "application/json" leaves as "application/json; charset=utf-8"; image/png, or a type that
    // names its charset, leaves unchanged.
    response.set_content(reply.body, text && reply.contentType.find("charset") == std::string::npos
                                         ? reply.contentType + "; charset=utf-8"
                                         : reply.contentType);
    if (!reply.attachment.empty()) {
        // The name holds only letters, digits, '.', '-' and '_' (console_api.cpp).
        response.set_header("Content-Disposition", "attachment; filename=\"" + reply.attachment + "\"");
    }
}

}  // namespace

struct ConsoleServer::Http {
    httplib::Server server;
};

ConsoleServer::ConsoleServer(ConsoleSettings settings, AccessSettings accessSettings)
    : api(std::move(settings)), access(std::move(accessSettings)), http(std::make_unique<Http>()) {
    httplib::Server& server = http->server;
    // httplib takes ownership of the pool.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    server.set_write_timeout(kReadTimeoutSeconds, 0);
    server.set_payload_max_length(kMaxRequestBody);
    server.set_default_headers(kHeaders);

    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const std::string host = request.get_header_value("Host");  // the view below borrows it
        const RequestView view{request.method, request.path, host, Header(request, "Origin"),
                               Header(request, kTokenHeader)};
        const AccessVerdict verdict = CheckAccess(access, view);
        if (verdict.access == Access::Allowed) return httplib::Server::HandlerResponse::Unhandled;
        response.status = verdict.access == Access::Unauthorized ? 401 : 403;
        response.set_content(ErrorBody(verdict.why), "application/json; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    for (const ApiRoute& route : kConsoleRoutes) {
        // Capturing route by reference works because kConsoleRoutes is a global that outlives the
        // loop and the server's use of it.
        auto handler = [this, &route](const httplib::Request& request, httplib::Response& response) {
            Send((api.*route.handler)(ToApiRequest(request)), response);
        };
        if (std::string_view(route.method) == "POST") {
            server.Post(route.pattern, handler);
        } else {
            server.Get(route.pattern, handler);
        }
    }
    // httplib takes the first pattern that matches, so this one must stay last or it would hide
    // the GET routes.
    server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
        const ConsoleAsset* asset = FindConsoleAsset(request.path);
        if (!asset) {
            Send(ApiReply::Error(404, "nothing is served at this path"), response);
            return;
        }
        Send({200, std::string(asset->contentType), std::string(asset->bytes), ""}, response);
    });
    // httplib's own refusals (a body too large, a bad request) as JSON like the rest.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // The handler also runs for error replies that the API or the access check made; those
        // have a body and stay as they are.
        if (!response.body.empty()) return;
        // The text repeats kMaxRequestBody, so change both together.
        const std::string why = response.status == 413 ? "the request's body is larger than 64 KiB"
                                                        : "the request was refused";
        response.set_content(ErrorBody(why), "application/json; charset=utf-8");
    });
}

// Defined here because destroying http needs the complete Http. Stop does not wait for Run, so Run
// must have returned before the object is destroyed.
ConsoleServer::~ConsoleServer() { Stop(); }

const std::string& ConsoleServer::Error() const { return api.Error(); }

std::string ConsoleServer::Bind(const std::string& host, int wanted) {
    // Without its journal the console does not take a port.
    if (!api.Error().empty()) return api.Error();
    httplib::Server& server = http->server;
    if (wanted == 0) {
        port = server.bind_to_any_port(host);
        if (port <= 0) return "cannot listen on " + host;
    } else {
        if (!server.bind_to_port(host, wanted)) return "cannot listen on " + host + ":" + std::to_string(wanted);
        port = wanted;
    }
    return "";
}

void ConsoleServer::Run() { http->server.listen_after_bind(); }

void ConsoleServer::Stop() {
    if (http) http->server.stop();
}

}  // namespace kesvar::station
