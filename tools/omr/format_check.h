// The check of a card-format file before it goes to the reader: what the library would
// refuse, what would leave the reader half loaded, and what can never be decoded, each fault
// with its line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace omr {

struct FormatFault {
    int line = 0;  // from 1; 0 for the file as a whole
    std::string what;
};

// The faults of a card-format file, in the order of their lines; none for a format that the
// library sends whole and the reader takes as a whole.
std::vector<FormatFault> CheckCardFormat(std::string_view text);

// "FILE:LINE: what", one line per fault (at most kShownFaults of them, then how many more).
std::string DescribeFormatFaults(const std::string& path, const std::vector<FormatFault>& faults);
constexpr std::size_t kShownFaults = 20;

// Before a download: the faults of the file on standard error and kExitBadInput, or kExitOk
// when it has none.
int RefuseFaultyFormat(const std::string& path, std::string_view text);

}  // namespace omr
