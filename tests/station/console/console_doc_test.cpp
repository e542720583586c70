// docs/console.md's table of the API is the console's table of routes: every route is
// documented, and every documented route is served.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "console_api.h"

namespace kesvar::station {
namespace {

// "| GET | `/api/batches/NAME/histogram.png` |" as "GET /api/batches/([^/]+)/histogram\.png".
std::set<std::string> DocumentedRoutes() {
    std::ifstream page(std::string(KESVAR_SOURCE_DIR) + "/docs/console.md");
    const std::regex row(R"(^\| (GET|POST) \| `([^`?]+)[^`]*` \|)");
    std::set<std::string> routes;
    for (std::string line; std::getline(page, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, row)) continue;
        std::string path = std::regex_replace(match[2].str(), std::regex(R"(\.)"), R"(\.)");
        path = std::regex_replace(path, std::regex("NAME"), "([^/]+)");
        path = std::regex_replace(path, std::regex("SHEET"), "([0-9]+)");
        routes.insert(match[1].str() + " " + path);
    }
    return routes;
}

TEST(ConsoleDoc, TheApiTableIsTheRoutesTable) {
    std::set<std::string> served;
    for (const ApiRoute& route : kConsoleRoutes) served.insert(std::string(route.method) + " " + route.pattern);
    EXPECT_EQ(DocumentedRoutes(), served);
}

}  // namespace
}  // namespace kesvar::station
