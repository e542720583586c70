// The texts of the commands that the library formats itself.
#pragma once

#include <cstddef>
#include <string>

#include "kesvar.h"

namespace kesvar {

// A command buffer: the longest command the reader takes, its "/" included, and a zero.
inline constexpr std::size_t kCommandBufferSize = KESVAR_MAX_COMMAND + 1;

// The card-read command "r A %04d %04d/" that fetches a card record.
std::string CardReadCommand(int first, int second);

}  // namespace kesvar
