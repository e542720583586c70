// omr devices, and the reasons of a reader that does not come on line, from the D2XX
// driver's own list.
#include "devices.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "d2xx.h"

namespace omr {
namespace {

namespace d2xx = kesvar::d2xx;

// What Matches looks for when KESVAR_DEVICE names no converter.
constexpr const char* kReaderDescription = "FT232R USB UART";
// Upper bound on the entries listed, whatever count the driver reports.
constexpr std::uint32_t kMostListed = 63;

// The driver functions that a listing needs, looked up in the loaded driver.
struct ListingFunctions {
    // A null driver leaves the pointers null, so Ok() is false and ListConverters returns an empty
    // list without calling anything.
    explicit ListingFunctions(void* driver) {
        if (!driver) return;
        listDevices = reinterpret_cast<decltype(listDevices)>(dlsym(driver, "FT_ListDevices"));
        open = reinterpret_cast<decltype(open)>(dlsym(driver, "FT_Open"));
        openEx = reinterpret_cast<decltype(openEx)>(dlsym(driver, "FT_OpenEx"));
        close = reinterpret_cast<decltype(close)>(dlsym(driver, "FT_Close"));
        // The tty driver's own addition; other drivers lack it.
        ttyPaths = reinterpret_cast<decltype(ttyPaths)>(dlsym(driver, "KesvarTtyPortPaths"));
    }
    // ttyPaths is left out because it is optional; whoever calls it must test it separately.
    bool Ok() const { return listDevices && open && openEx && close; }

    d2xx::Status (*listDevices)(void*, void*, d2xx::Dword) = nullptr;
    d2xx::Status (*open)(int, d2xx::Handle*) = nullptr;
    d2xx::Status (*openEx)(void*, d2xx::Dword, d2xx::Handle*) = nullptr;
    d2xx::Status (*close)(d2xx::Handle) = nullptr;
    d2xx::Status (*ttyPaths)(d2xx::Dword, char*, d2xx::Dword, char*, d2xx::Dword) = nullptr;
};

// A text of the listing by index, in a buffer that the driver cannot overrun.
std::string ListedText(const ListingFunctions& driver, std::uint32_t index, d2xx::Dword kind) {
    std::array<char, d2xx::kDescriptionSize> text{};
    // When listing by index, the driver takes the number itself in the pointer argument, not the
    // address of one.
    void* argument = reinterpret_cast<void*>(static_cast<std::uintptr_t>(index));
    if (driver.listDevices(argument, text.data(), d2xx::kListByIndex | kind) != d2xx::kOk) {
        // A failed query looks the same as an empty text. For a serial number, that makes TryOpen
        // and Name fall back to the index.
        return "";
    }
    // Ends the text even if the driver filled the whole buffer.
    text.back() = '\0';
    return text.data();
}

// Opens the converter and closes it again: by its serial number when it has one, which names
// it whatever the order, else by its index.
void TryOpen(const ListingFunctions& driver, Converter& converter) {
    d2xx::Handle handle = nullptr;
    // The raw status is kept beside the state derived from it, so a Failed converter still carries
    // the driver's code.
    converter.status =
        converter.serialNumber.empty()
            ? driver.open(static_cast<int>(converter.index), &handle)
            : driver.openEx(converter.serialNumber.data(), d2xx::kOpenBySerialNumber, &handle);
    switch (converter.status) {
        case d2xx::kOk:
            converter.state = Converter::State::Free;
            // Closed at once, because an open handle would keep others, and a later open by this
            // process, from getting the converter.
            driver.close(handle);
            break;
        case d2xx::kDeviceNotOpened:
            converter.state = Converter::State::Busy;
            break;
        case d2xx::kDeviceNotFound:
            converter.state = Converter::State::Gone;
            break;
        default:
            converter.state = Converter::State::Failed;
    }
}

const char* StateName(const Converter& converter) {
    switch (converter.state) {
        case Converter::State::Free:
            return "free";
        case Converter::State::Busy:
            return "busy";
        case Converter::State::Gone:
            return "gone";
        case Converter::State::Failed:
            // Leaves the switch for the shared return below, so the function returns a name for
            // any value.
            break;
    }
    return "failed";
}

// "s:A5XK3RJT (FT232R USB UART, /dev/ttyUSB0)": how a message names a converter.
std::string Name(const Converter& converter) {
    // The s: and i: prefixes are the forms IsDeviceSpec accepts, so the first part of the name can
    // be given back as a choice of device.
    std::string name = converter.serialNumber.empty() ? "i:" + std::to_string(converter.index)
                                                      : "s:" + converter.serialNumber;
    name += " (" + converter.description;
    if (!converter.tty.empty()) name += ", " + converter.tty;
    return name + ")";
}

// Joins the names with their states, as in "s:A1 (X) busy, i:1 (Y) free".
std::string Attached(const std::vector<Converter>& converters) {
    if (converters.empty()) return "none";
    std::string out;
    for (const Converter& converter : converters) {
        out += (out.empty() ? "" : ", ") + Name(converter) + " " + StateName(converter);
    }
    return out;
}

// An empty spec picks by description. Any other must have passed IsDeviceSpec, since the code
// drops two characters and trusts the first to be s, d or i.
bool Matches(const Converter& converter, const std::string& spec) {
    if (spec.empty()) return converter.description == kReaderDescription;
    const std::string value = spec.substr(2);
    switch (spec[0]) {
        case 's':
            return converter.serialNumber == value;
        case 'd':
            return converter.description == value;
        default:  // i:, whose digits IsDeviceSpec checked
            // At most nine digits get here, so the conversion cannot overflow.
            return std::strtoul(value.c_str(), nullptr, 10) == converter.index;
    }
}

std::string Padded(std::string text, std::size_t width) {
    // Never shortens: a text wider than the column is kept whole.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

}  // namespace

bool IsDeviceSpec(const std::string& spec) {
    // Asks for a letter, a colon and at least one character: "s:A" passes, "s:" does not.
    if (spec.size() < 3 || spec[1] != ':') return false;
    if (spec[0] == 's' || spec[0] == 'd') return true;
    // Nine digits at most, so that the largest index, 999999999, fits 32 bits.
    if (spec[0] != 'i' || spec.size() > 2 + 9) return false;
    // The search starts after the prefix. "i:12" passes and "i:1x" does not.
    return spec.find_first_not_of("0123456789", 2) == std::string::npos;
}

// With tryOpen each converter is really opened for a moment; without it status and state keep
// their initial values. An empty result can mean no converters, but also a driver that lacks a
// function or refuses the count.
std::vector<Converter> ListConverters(void* module, bool tryOpen) {
    const ListingFunctions driver(module);
    std::vector<Converter> converters;
    d2xx::Dword count = 0;
    // For a count, the driver writes the number through the first argument, and the second is
    // unused.
    if (!driver.Ok() || driver.listDevices(&count, nullptr, d2xx::kListNumberOnly) != d2xx::kOk) {
        return converters;
    }
    for (std::uint32_t i = 0; i < std::min<d2xx::Dword>(count, kMostListed); ++i) {
        Converter converter;
        converter.index = i;
        converter.serialNumber = ListedText(driver, i, d2xx::kOpenBySerialNumber);
        converter.description = ListedText(driver, i, d2xx::kOpenByDescription);
        // tty and byIdLink stay empty when the driver lacks this function or the call fails, and
        // the converter is listed all the same.
        if (driver.ttyPaths) {
            std::array<char, 4096> tty{};
            std::array<char, 4096> link{};
            if (driver.ttyPaths(i, tty.data(), tty.size(), link.data(), link.size()) == d2xx::kOk) {
                converter.tty = tty.data();
                converter.byIdLink = link.data();
            }
        }
        // Comes after the serial number is filled in, because TryOpen chooses how to open by it.
        if (tryOpen) TryOpen(driver, converter);
        converters.push_back(std::move(converter));
    }
    return converters;
}

// The first match in index order wins. The result is "" for a malformed setting, for no match, and
// for a match that has no serial number.
std::string ChosenSerialNumber(const KesvarLibrary& library) {
    const char* setting = std::getenv("KESVAR_DEVICE");
    const std::string spec = setting ? setting : "";
    if (!spec.empty() && !IsDeviceSpec(spec)) return "";
    // Nothing is opened here, so asking does not disturb a converter that is in use.
    for (const Converter& converter : ListConverters(library.DriverModule(), /*tryOpen=*/false)) {
        if (Matches(converter, spec)) return converter.serialNumber;
    }
    return "";
}

// Goes from the setting to the wire: a malformed spec, nothing attached that matches, all matches
// busy, and last a converter that is there but silent.
std::string WhyNotOnLine(const KesvarLibrary& library) {
    const char* setting = std::getenv("KESVAR_DEVICE");
    const std::string spec = setting ? setting : "";
    const std::string shown = spec.empty() ? "the reader" : "the reader " + spec;
    if (!spec.empty() && !IsDeviceSpec(spec)) {
        return "KESVAR_DEVICE (or --device) \"" + spec + "\" names no device: the forms are " +
               kDeviceForms;
    }
    const std::vector<Converter> converters = ListConverters(library.DriverModule());
    // Points into converters, which must stay unchanged while these pointers are in use.
    std::vector<const Converter*> matching;
    for (const Converter& converter : converters) {
        if (Matches(converter, spec)) matching.push_back(&converter);
    }
    // Must come before the busy test: all_of is true for an empty list, and front() needs an
    // element.
    if (matching.empty()) {
        return "no reader on line: " +
               (spec.empty() ? std::string("no converter \"") + kReaderDescription + "\""
                             : "no converter " + spec) +
               " is attached (attached: " + Attached(converters) + ")";
    }
    // One match that is not busy is enough to rule this reason out, since busy converters then do
    // not explain the failure.
    const bool allBusy = std::all_of(matching.begin(), matching.end(), [](const Converter* c) {
        return c->state == Converter::State::Busy;
    });
    if (allBusy) {
        return shown + " is busy: another process has " + Name(*matching.front()) +
               " open (one process drives one reader; omr devices lists them all)";
    }
    // Tested after busy, so an emulated converter held by another process is still reported as
    // busy.
    if (library.Emulator()) return "the emulated reader did not come on line";
    return shown + " " + Name(*matching.front()) +
           " did not answer: is it connected and switched on?";
}

int RunDevices(bool systemDriver) {
    const KesvarLibrary library(systemDriver ? Driver::System : Driver::Emulated);
    if (!library.Ok()) return Fail(library.Error());
    const std::vector<Converter> converters = ListConverters(library.DriverModule());
    if (converters.empty()) {
        std::printf("no converter is attached\n");
        return kExitOk;
    }
    // The two tty columns are shown when at least one converter has a path.
    const bool tty = std::any_of(converters.begin(), converters.end(),
                                 [](const Converter& c) { return !c.tty.empty(); });
    // The starting widths are the lengths of the headings "serial number", "description" and
    // "tty"; longer values widen their column.
    std::size_t serialWidth = 13, descriptionWidth = 11, ttyWidth = 3;
    for (const Converter& c : converters) {
        serialWidth = std::max(serialWidth, c.serialNumber.size());
        descriptionWidth = std::max(descriptionWidth, c.description.size());
        ttyWidth = std::max(ttyWidth, c.tty.size());
    }
    std::string out = "index  " + Padded("serial number", serialWidth) + "  " +
                      Padded("description", descriptionWidth) + "  state";
    if (tty) out += "  " + Padded("tty", ttyWidth) + "  by-id link";
    out += "\n";
    bool anyBusy = false;
    for (const Converter& c : converters) {
        char index[16];
        // Five digits and two spaces, the same seven characters as the heading "index  ".
        std::snprintf(index, sizeof index, "%5u  ", static_cast<unsigned>(c.index));
        std::string line = index + Padded(c.serialNumber, serialWidth) + "  " +
                           Padded(c.description, descriptionWidth) + "  " + Padded(StateName(c), 5);
        // Empty trailing columns leave padding behind, which the loop below strips.
        if (tty) line += "  " + Padded(c.tty, ttyWidth) + "  " + c.byIdLink;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
        anyBusy = anyBusy || c.state == Converter::State::Busy;
    }
    std::fputs(out.c_str(), stdout);
    // The explanation of "busy" is printed only if the word occurs in the table.
    if (anyBusy) {
        std::printf(
            "busy: another process has the converter open; one process drives one reader\n");
    }
    // The --device form is offered for the system's driver only; with the emulated one the choice
    // goes through the environment.
    std::printf(systemDriver
                    ? "choose a reader with --device s:SERIAL (or KESVAR_DEVICE=s:SERIAL)\n"
                    : "choose a reader with KESVAR_DEVICE=s:SERIAL\n");
    return kExitOk;
}

}  // namespace omr
