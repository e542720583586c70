// A card-format file as omr hands it to the library: its text, and a path the library takes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace omr {

std::optional<std::string> ReadFile(const std::string& path);

// The library takes a text for a file name only when its fourth character from the end is
// ".": any other path is given to it as a copy named format.txt.
class FormatFile {
public:
    explicit FormatFile(const std::string& given);
    ~FormatFile();
    FormatFile(const FormatFile&) = delete;
    FormatFile& operator=(const FormatFile&) = delete;
    const std::string& Path() const { return path; }

private:
    std::string path;
    std::filesystem::path copyFolder;
};

}  // namespace omr
