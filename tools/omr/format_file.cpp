/*
 * Reads a card format whole and settles the path under which it is handed on. The given path is
 * kept when it has the expected form, else a temporary copy stands in until the object is
 * destroyed.
 */
#include "format_file.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace omr {

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

FormatFile::FormatFile(const std::string& given) : path(given) {
    // "card.txt" has its "." fourth from the end and is used as it is; "card.format" is copied.
    if (given.size() >= 4 && given[given.size() - 4] == '.') return;
    char folder[] = "/tmp/omr-format-XXXXXX";
    if (!mkdtemp(folder)) return;
    copyFolder = folder;
    const std::filesystem::path copy = copyFolder / "format.txt";
    std::error_code error;
    std::filesystem::copy_file(given, copy, error);
    path = copy.string();
}

FormatFile::~FormatFile() {
    std::error_code error;
    if (!copyFolder.empty()) std::filesystem::remove_all(copyFolder, error);
}

}  // namespace omr
