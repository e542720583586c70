// The specified chain as the recognition runs it for one barcode type, for comparison with the
// robust reader: the text the recognition hands on, or nothing where it reports a failure.
#pragma once

#include <optional>
#include <string>

#include "barcode/wave.h"

namespace kesvar::test {

// Types 2 and 3: the text when it has `length` characters. Type 1: the length characters
// after the first four of the joined symbol texts (fewer when the texts end earlier), when
// a reading direction read the symbol.
std::optional<std::string> ReadSpecChain(RawWave raw, int type, int length);

// What the recognition cuts from a Code 128 reading's joined texts: the length characters
// from position 4.
std::string CutCode128Text(const std::string& joined, int length);

}  // namespace kesvar::test
