/*
 * Gives the card commands bodies that ignore their arguments and return 0 at once: no reader
 * traffic takes place, and a caller's char buffer keeps what it held.
 */
#include "protocol/card_commands.h"

#include "kesvar.h"

namespace kesvar::card_commands {

// Not complete yet.
std::int32_t ReadOneCard(std::int32_t, std::int32_t, char*) { return 0; }
std::int32_t PassOneCard(std::int32_t, std::int32_t, char*) { return 0; }
std::int32_t AdjustGrayInfo(std::int32_t, std::int32_t) { return 0; }
std::int32_t AdjustCardInfo(std::int32_t, std::int32_t) { return 0; }
std::int32_t AdjustMota(std::int32_t) { return 0; }
std::int32_t AdjustForeTime(std::int32_t) { return 0; }
std::int32_t AdjustBehindTime(std::int32_t) { return 0; }

}  // namespace kesvar::card_commands
