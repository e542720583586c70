// Who may use the console: the rules every request passes before it reaches a route.
//
// On a loopback address the console answers this machine's own browsers: a request must
// name the loopback in its Host (a page of another site whose name was pointed at
// 127.0.0.1 cannot read it), and a request that changes something must come from the
// console's own page (its Origin) or carry the token. On any other address every API
// request needs the token (KESVAR_CONSOLE_TOKEN), sent in the X-Kesvar-Token header; the
// page's own files hold no data and are served to anyone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kesvar::station {

constexpr const char* kTokenHeader = "X-Kesvar-Token";

struct AccessSettings {
    std::string token;      // "" none
    bool loopback = true;   // the console listens on a loopback address only
};

struct RequestView {
    std::string_view method;
    std::string_view path;
    std::string_view host;                   // the Host header
    std::optional<std::string_view> origin;  // the Origin header
    std::optional<std::string_view> token;   // the token header
};

enum class Access { Allowed, Unauthorized, Forbidden };

struct AccessVerdict {
    Access access = Access::Allowed;
    std::string why;  // for the refused request's answer
};

AccessVerdict CheckAccess(const AccessSettings& settings, const RequestView& request);

// Compares in a time that does not depend on where the texts differ.
bool TokensEqual(std::string_view expected, std::string_view given);

// A listen address of the loopback: 127.0.0.0/8, ::1 or localhost.
bool IsLoopbackAddress(std::string_view address);

}  // namespace kesvar::station
