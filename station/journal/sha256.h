// SHA-256 of a text, as lower-case hex: the card format's fingerprint in the journal.
#pragma once

#include <string>
#include <string_view>

namespace kesvar::station {

std::string Sha256Hex(std::string_view bytes);

}  // namespace kesvar::station
