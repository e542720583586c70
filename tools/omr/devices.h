// The converters that a D2XX driver lists, for `omr devices` and for telling why a reader did
// not come on line: each with its index, serial number, description and whether it is free
// or another process holds it; with the tty driver also its tty and /dev/serial/by-id link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kesvar_library.h"

namespace omr {

// The forms of a device setting (--device SPEC, KESVAR_DEVICE), as the library reads them.
inline constexpr const char* kDeviceForms = "s:SERIAL, i:INDEX, d:DESCRIPTION";

// Whether spec is one of the forms: s: or d: with a text, i: with a decimal index.
bool IsDeviceSpec(const std::string& spec);

struct Converter {
    enum class State { Free, Busy, Gone, Failed };

    std::uint32_t index = 0;
    std::string serialNumber;
    std::string description;
    std::string tty;       // tty driver only
    std::string byIdLink;  // tty driver only, "" when there is none
    State state = State::Free;
    std::uint32_t status = 0;  // of the trial open
};

// The converters of the driver in its order, each tried by opening and closing it (nothing is
// written to it) unless tryOpen is false.
std::vector<Converter> ListConverters(void* driver, bool tryOpen = true);

// The serial number of the converter OmrInit opens: the first that KESVAR_DEVICE names, or
// the first reader when it is unset; "" when none is attached or it has none.
std::string ChosenSerialNumber(const KesvarLibrary& library);

// Why OmrInit did not bring the reader that KESVAR_DEVICE names (or the first reader) on line:
// the setting is malformed, the converter is not attached (and what is), another process
// holds it, or it did not answer.
std::string WhyNotOnLine(const KesvarLibrary& library);

}  // namespace omr
