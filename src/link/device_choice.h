// Which converter the link opens: by default the first one whose description is
// "FT232R USB UART"; with the KESVAR_DEVICE setting the one it names, by serial number
// ("s:A5XK3RJT"), by its index in the driver's list ("i:1") or by another description
// ("d:USB <-> Serial").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kesvar {

struct DeviceChoice {
    enum class By { ReaderDescription, SerialNumber, Index, Description };

    static constexpr const char* kSetting = "KESVAR_DEVICE";
    static constexpr const char* kForms = "s:SERIAL, i:INDEX, d:DESCRIPTION";

    By by = By::ReaderDescription;
    std::string text;         // the serial number or the description
    std::uint32_t index = 0;  // the index in the driver's list

    bool IsDefault() const { return by == By::ReaderDescription; }
};

// The choice that a setting makes: the default for an unset or empty setting, nothing when it
// is none of the forms (an empty serial number or description, an index that is not a
// decimal number below 2^31, another prefix).
std::optional<DeviceChoice> ParseDeviceChoice(std::string_view setting);

}  // namespace kesvar
