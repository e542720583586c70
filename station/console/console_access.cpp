/*
 * Decides from a request's method, path, Host, Origin and token whether it may go on to a route.
 * CheckAccess judges a given token first, then the path or the Host, then the origin of a change,
 * and the first refusal ends the check. No state is kept, so a verdict rests on the settings and
 * the request alone.
 */
#include "console_access.h"

#include <arpa/inet.h>

#include <cstdint>

namespace kesvar::station {
namespace {

// The host of a Host header: "127.0.0.1:8080" -> "127.0.0.1", "[::1]:8080" -> "::1".
std::string_view HostName(std::string_view header) {
    if (header.starts_with('[')) {
        const std::size_t close = header.find(']');
        return close == std::string_view::npos ? std::string_view() : header.substr(1, close - 1);
    }
    return header.substr(0, header.find(':'));
}

bool ChangesSomething(std::string_view method) { return method != "GET" && method != "HEAD"; }

}  // namespace

bool TokensEqual(std::string_view expected, std::string_view given) {
    // Every byte of the longer text is looked at; the lengths count as a difference too.
    const std::size_t length = std::max(expected.size(), given.size());
    // Without this, a text with zero bytes at its end would equal the shorter text without them.
    unsigned difference = expected.size() == given.size() ? 0U : 1U;
    for (std::size_t i = 0; i < length; ++i) {
        const auto a = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
        const auto b = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        difference |= static_cast<unsigned>(a ^ b);
    }
    // An empty expected token matches nothing, so a console without one refuses whatever token is
    // sent.
    return difference == 0 && !expected.empty();
}

bool IsLoopbackAddress(std::string_view address) {
    if (address == "localhost") return true;
    const std::string text(address);
    in_addr v4{};
    // ntohl puts the first octet in the top byte: 0x7F000001 shifted by 24 bits leaves 0x7F, which
    // is 127.
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

AccessVerdict CheckAccess(const AccessSettings& settings, const RequestView& request) {
    const bool tokenGiven = request.token.has_value();
    const bool tokenOk = tokenGiven && TokensEqual(settings.token, *request.token);
    // A wrong token is refused even where none would be needed.
    if (tokenGiven && !tokenOk) return {Access::Unauthorized, "the token is not this console's"};
    const bool api = request.path.starts_with("/api/");
    if (!settings.loopback) {
        if (api && !tokenOk) return {Access::Unauthorized, "this console needs its token"};
    } else if (!tokenOk && !IsLoopbackAddress(HostName(request.host))) {
        return {Access::Forbidden, "the request does not name this machine's loopback"};
    }
    if (ChangesSomething(request.method) && !tokenOk && request.origin) {
        // The port counts too: Host localhost:8080 does not match an origin on port 9090.
        const std::string own = "http://" + std::string(request.host);
        if (*request.origin != own) {
            return {Access::Forbidden, "a change from another site's page needs the token"};
        }
    }
    return {};
}

}  // namespace kesvar::station
