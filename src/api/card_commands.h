// The card and adjustment commands behind seven exports: compositions of other exports. Each
// builds its command text and sends it through OmrS and OmrG, so every step passes the
// on-line gate again.
#pragma once

#include <cstdint>

namespace kesvar::card_commands {

std::int32_t ReadOneCard(std::int32_t first, std::int32_t second, char* result);
std::int32_t PassOneCard(std::int32_t first, std::int32_t second, char* buffer);
std::int32_t AdjustGrayInfo(std::int32_t first, std::int32_t second);
std::int32_t AdjustCardInfo(std::int32_t first, std::int32_t second);
std::int32_t AdjustMota(std::int32_t value);
std::int32_t AdjustForeTime(std::int32_t value);
std::int32_t AdjustBehindTime(std::int32_t value);

}  // namespace kesvar::card_commands
