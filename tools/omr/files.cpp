/*
 * Reads a file whole in binary mode, so its bytes stay as they are; an empty file gives "".
 */
#include "files.h"

#include <fstream>
#include <sstream>

namespace omr {

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return content.str();
}

}  // namespace omr
