/*
 * Turns the setting's text into a DeviceChoice by its one-letter prefix, without asking the driver
 * whether such a device exists.
 */
#include "link/device_choice.h"

namespace kesvar {

namespace {

// FT_Open takes the index as a signed int: nine digits always fit.
constexpr std::size_t kMostIndexDigits = 9;

std::optional<std::uint32_t> ParseIndex(std::string_view digits) {
    if (digits.empty() || digits.size() > kMostIndexDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // For "12" value goes 0, 1, 12; the length check above caps it at 999999999, so 32 bits
        // never overflow.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<DeviceChoice> ParseDeviceChoice(std::string_view setting) {
    if (setting.empty()) return DeviceChoice{};
    // The size test must come first: it makes setting[1] readable and refuses "s:", which has no
    // value.
    if (setting.size() < 3 || setting[1] != ':') return std::nullopt;
    const std::string_view value = setting.substr(2);
    DeviceChoice choice;
    switch (setting[0]) {
        case 's':
            choice.by = DeviceChoice::By::SerialNumber;
            break;
        case 'd':
            choice.by = DeviceChoice::By::Description;
            break;
        case 'i': {
            const std::optional<std::uint32_t> index = ParseIndex(value);
            if (!index) return std::nullopt;
            choice.by = DeviceChoice::By::Index;
            choice.index = *index;
            // Leaves text empty; the other two forms go on to fill it below.
            return choice;
        }
        default:
            return std::nullopt;
    }
    // Copied, so the choice doesn't depend on the caller's characters staying alive.
    choice.text = std::string(value);
    return choice;
}

}  // namespace kesvar
