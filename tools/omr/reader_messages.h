// The reader's error codes in English, beside the library's own Chinese messages.
#pragma once

#include <string>
#include <string_view>

namespace omr {

// The English rendering of codes 00 to 20 (docs/api.md), or null for any other code.
const char* EnglishMessage(std::string_view code);

// "reader error 03: double sheet (双张错)": the code, its English rendering and the library's
// message (UTF-8); for a code without a rendering, "reader error 27 (message)".
std::string DescribeReaderError(const std::string& code, const std::string& message);

}  // namespace omr
