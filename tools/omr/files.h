// Files as omr reads them: whole, as bytes.
#pragma once

#include <optional>
#include <string>

namespace omr {

// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace omr
