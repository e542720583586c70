// The page's files, compiled into the program from station/console/assets by the build
// (embed_assets.cmake): the console serves them from memory, never from a path.
#pragma once

#include <cstddef>
#include <string_view>

namespace kesvar::station {

struct ConsoleAsset {
    std::string_view path;         // as requested: "/", "/console.js"
    std::string_view contentType;
    std::string_view bytes;
};

// The asset served at this path, or nullptr.
const ConsoleAsset* FindConsoleAsset(std::string_view path);

}  // namespace kesvar::station
