// Who may use the console: each kind of request against the loopback console, the console
// with a token, and the console on another address.
#include <gtest/gtest.h>

#include "console_access.h"

namespace kesvar::station {
namespace {

// The wrong token in the table below has this one's length and differs in the last character
// alone, so a comparison by length or by prefix would let that row through.
constexpr const char* kToken = "a-token-made-for-this-test-only";

struct AccessCase {
    const char* what;
    bool loopback;
    bool withToken;  // the console has a token
    // Filled by position in the table: method, path, host with port, origin and token; {} stands
    // for a value the request did not send.
    RequestView request;
    Access expected;
};

// The rows also fix which rule wins. A token that is sent must match, so a wrong one is
// Unauthorized even for a loopback read that needs none, and the right one admits a change that
// its origin alone would make Forbidden.
const AccessCase kCases[] = {
    {"a loopback read", true, false, {"GET", "/api/status", "127.0.0.1:8080", {}, {}}, Access::Allowed},
    {"localhost by name", true, false, {"GET", "/api/status", "localhost:8080", {}, {}}, Access::Allowed},
    {"the IPv6 loopback", true, false, {"GET", "/api/status", "[::1]:8080", {}, {}}, Access::Allowed},
    {"another name pointed at the loopback", true, false,
     {"GET", "/api/status", "evil.example:8080", {}, {}}, Access::Forbidden},
    {"a change from the console's page", true, false,
     {"POST", "/api/batches/a/stop", "127.0.0.1:8080", "http://127.0.0.1:8080", {}}, Access::Allowed},
    {"a change without an Origin (curl)", true, false,
     {"POST", "/api/batches/a/stop", "127.0.0.1:8080", {}, {}}, Access::Allowed},
    {"a change from another site's page", true, false,
     {"POST", "/api/batches/a/stop", "127.0.0.1:8080", "http://evil.example", {}}, Access::Forbidden},
    {"a change from a page of another port", true, false,
     {"POST", "/api/batches/a/stop", "127.0.0.1:8080", "http://127.0.0.1:9999", {}}, Access::Forbidden},
    {"a change from a sandboxed page", true, false,
     {"POST", "/api/batches/a/stop", "127.0.0.1:8080", "null", {}}, Access::Forbidden},
    {"another site's change with the token", true, true,
     {"POST", "/api/batches/a/stop", "127.0.0.1:8080", "http://evil.example", kToken}, Access::Allowed},
    {"a wrong token", true, true,
     {"GET", "/api/status", "127.0.0.1:8080", {}, "a-token-made-for-this-test-onlx"}, Access::Unauthorized},
    {"a token where the console has none", true, false,
     {"GET", "/api/status", "127.0.0.1:8080", {}, kToken}, Access::Unauthorized},
    {"another address without the token", false, true,
     {"GET", "/api/status", "192.0.2.7:8080", {}, {}}, Access::Unauthorized},
    {"another address with the token", false, true,
     {"GET", "/api/status", "192.0.2.7:8080", {}, kToken}, Access::Allowed},
    {"another address, a token's prefix", false, true,
     {"GET", "/api/status", "192.0.2.7:8080", {}, "a-token"}, Access::Unauthorized},
    {"another address, the page's own file", false, true,
     {"GET", "/console.js", "192.0.2.7:8080", {}, {}}, Access::Allowed},
};

TEST(ConsoleAccess, EachKindOfRequest) {
    for (const AccessCase& c : kCases) {
        AccessSettings settings;
        settings.loopback = c.loopback;
        // Otherwise the token keeps its default, and the row that sends a token to a console
        // without one expects a refusal.
        if (c.withToken) settings.token = kToken;
        // All rows share this line, so the text of the row is what tells a failure apart; EXPECT
        // lets the remaining rows run.
        EXPECT_EQ(CheckAccess(settings, c.request).access, c.expected) << c.what;
    }
}

TEST(ConsoleAccess, TokensAndLoopbackAddresses) {
    EXPECT_TRUE(TokensEqual(kToken, kToken));
    // One character more than the token: a match on the common part must not be enough.
    EXPECT_FALSE(TokensEqual(kToken, std::string(kToken) + "x"));
    EXPECT_FALSE(TokensEqual(kToken, ""));
    EXPECT_FALSE(TokensEqual("", ""));  // no token is never a match
    // The whole 127 block counts as loopback, not just its usual first address.
    for (const char* address : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) {
        EXPECT_TRUE(IsLoopbackAddress(address)) << address;
    }
    // The near misses: the wildcard addresses, which listen on every interface, the first block
    // after 127, and a name that merely begins with localhost.
    for (const char* address : {"0.0.0.0", "::", "192.168.1.4", "128.0.0.1", "localhost.evil.example", ""}) {
        EXPECT_FALSE(IsLoopbackAddress(address)) << address;
    }
}

}  // namespace
}  // namespace kesvar::station
