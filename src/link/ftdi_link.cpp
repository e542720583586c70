/*
 * Binds the D2XX driver at run time and drives one converter through it, from search and opening
 * to port set-up and byte transfer. Connect parses the device setting, and Configure then
 * searches, opens and sets up the port in a fixed order; Reconnect runs the same path with the
 * stored choice and without the second reset and the settling wait. The open handle is the shared
 * state: a successful open sets it, Close clears it, and the transfer methods do nothing without
 * it. Driver calls go through CallDriver, so a missing function becomes a failed status that stops
 * the set-up. The transfer methods answer with byte counts instead, and callers compare these with
 * what they asked for.
 */
#include "link/ftdi_link.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "trace/trace.h"

namespace kesvar {

namespace {

// Calls a driver function through its table entry; a missing entry is reported by name
// and answered with status 1, as if the handle were invalid.
template <typename Function, typename... Args>
d2xx::Status CallDriver(Function function, const char* name, Args... args) {
    if (!function) {
        platform::ShowMessage(std::string(name) + " is not valid!");
        return d2xx::kInvalidHandle;
    }
    const d2xx::Status status = function(args...);
    // The status goes back unchanged, so this trace is where a failed transfer shows its driver
    // status: WriteBytes and ReadBytes drop it and return a count.
    if (status != d2xx::kOk && trace::On()) trace::DriverFailed(name, status);
    return status;
}

}  // namespace

FtdiLink::FtdiLink() { LoadDriver(); }

FtdiLink::~FtdiLink() {
    // The close must come before the unload: the table's entries point into the library's code,
    // and calling FT_Close after the unload would jump into unmapped memory.
    Close();
    platform::CloseLibrary(module);
    module = nullptr;
}

void FtdiLink::LoadDriver() {
    module = platform::OpenLibrary(platform::DriverLibraryName());
    if (trace::On()) trace::DriverLoaded(platform::DriverLibraryName(), module != nullptr);
    if (!module) return;  // no driver: every wrapper reports itself when it is called
    // The result feeds the && chain below, which makes the order of names matter. If FT_Purge is
    // missing, FT_SetTimeouts and the names after it are not looked up, and their wrappers report
    // them as not valid even if the library exports them.
    auto resolve = [this](const char* name, auto& entry) {
        void* address = platform::FindFunction(module, name);
        if (!address) {
            platform::ShowMessage(std::string("Error: Can't Find ") + name);
            return false;
        }
        // The cast takes its target from the entry itself, so each address gets the signature
        // declared for that table slot; nothing checks that the library's function really has it.
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
        return true;
    };
    // The lookup stops at the first missing name; later entries stay empty.
    resolve("FT_Write", functions.write) && resolve("FT_Read", functions.read) &&
        resolve("FT_Open", functions.open) && resolve("FT_OpenEx", functions.openEx) &&
        resolve("FT_ListDevices", functions.listDevices) && resolve("FT_Close", functions.close) &&
        resolve("FT_ResetDevice", functions.resetDevice) && resolve("FT_Purge", functions.purge) &&
        resolve("FT_SetTimeouts", functions.setTimeouts) &&
        resolve("FT_GetQueueStatus", functions.getQueueStatus) &&
        resolve("FT_SetDataCharacteristics", functions.setDataCharacteristics) &&
        resolve("FT_SetFlowControl", functions.setFlowControl) &&
        resolve("FT_SetBaudRate", functions.setBaudRate);
}

d2xx::Status FtdiLink::OpenEx(void* argument, d2xx::Dword flags) {
    d2xx::Handle opened = nullptr;
    const d2xx::Status status = CallDriver(functions.openEx, "FT_OpenEx", argument, flags, &opened);
    // The handle is taken over only on success, so a failed open leaves device as it was. A handle
    // already held would be overwritten here and lost, which is why FindDevice closes before any
    // opening.
    if (status == d2xx::kOk) device = opened;
    return status;
}

d2xx::Status FtdiLink::Open(int index) {
    d2xx::Handle opened = nullptr;
    const d2xx::Status status = CallDriver(functions.open, "FT_Open", index, &opened);
    if (status == d2xx::kOk) device = opened;
    return status;
}

d2xx::Status FtdiLink::ListDevices(void* first, void* second, d2xx::Dword flags) {
    return CallDriver(functions.listDevices, "FT_ListDevices", first, second, flags);
}

d2xx::Status FtdiLink::Close() {
    // Only an open handle goes to the driver: the link closes before every device search and
    // twice at unload, and a handle must never be closed twice.
    if (!device) return d2xx::kOk;
    const d2xx::Status status = CallDriver(functions.close, "FT_Close", device);
    // Once the driver has been asked, the handle is given up whatever status came back, so a
    // failed close is not tried again. With no FT_Close entry nothing was closed, and the handle
    // stays.
    if (functions.close) device = nullptr;
    return status;
}

d2xx::Status FtdiLink::Read(void* buffer, d2xx::Dword length, d2xx::Dword* received) {
    return CallDriver(functions.read, "FT_Read", device, buffer, length, received);
}

d2xx::Status FtdiLink::Write(const void* buffer, d2xx::Dword length, d2xx::Dword* written) {
    // The driver takes a plain void pointer even for data it only reads, hence the cast.
    return CallDriver(functions.write, "FT_Write", device, const_cast<void*>(buffer), length,
                      written);
}

d2xx::Status FtdiLink::ResetDevice() {
    return CallDriver(functions.resetDevice, "FT_ResetDevice", device);
}

d2xx::Status FtdiLink::Purge(d2xx::Dword mask) {
    return CallDriver(functions.purge, "FT_Purge", device, mask);
}

d2xx::Status FtdiLink::SetTimeouts(d2xx::Dword readMs, d2xx::Dword writeMs) {
    return CallDriver(functions.setTimeouts, "FT_SetTimeouts", device, readMs, writeMs);
}

d2xx::Status FtdiLink::SetDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits,
                                              std::uint8_t parity) {
    return CallDriver(functions.setDataCharacteristics, "FT_SetDataCharacteristics", device,
                      wordLength, stopBits, parity);
}

d2xx::Status FtdiLink::SetFlowControl(std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) {
    return CallDriver(functions.setFlowControl, "FT_SetFlowControl", device, mode, xon, xoff);
}

d2xx::Status FtdiLink::SetBaudRate(d2xx::Dword baud) {
    return CallDriver(functions.setBaudRate, "FT_SetBaudRate", device, baud);
}

int FtdiLink::WriteBytes(const void* buffer, int length) {
    // The length is converted to an unsigned type below, where -1 would become 4294967295, so zero
    // and negative lengths must stop here.
    if (length <= 0 || !IsOpen()) return 0;
    d2xx::Dword written = 0;
    Write(buffer, static_cast<d2xx::Dword>(length), &written);  // the count tells the outcome
    // The clamp keeps the result within 0 to length whatever the driver reports, so a caller can
    // use it as an index or compare it with length.
    const int count =
        static_cast<int>(std::min<d2xx::Dword>(written, static_cast<d2xx::Dword>(length)));
    if (trace::On()) {
        // The whole buffer is traced along with the count that went out, so the trace also holds
        // the bytes that were not sent. ReadBytes does the reverse and passes only the bytes that
        // arrived, with the length asked for.
        trace::Sent({static_cast<const char*>(buffer), static_cast<std::size_t>(length)},
                    static_cast<std::size_t>(count));
    }
    return count;
}

int FtdiLink::ReadBytes(void* buffer, int length) {
    if (length <= 0 || !IsOpen()) return 0;
    d2xx::Dword received = 0;
    Read(buffer, static_cast<d2xx::Dword>(length), &received);
    const int count =
        static_cast<int>(std::min<d2xx::Dword>(received, static_cast<d2xx::Dword>(length)));
    if (trace::On()) {
        trace::Received({static_cast<const char*>(buffer), static_cast<std::size_t>(count)},
                        static_cast<std::size_t>(length));
    }
    return count;
}

bool FtdiLink::ReadsExactly(std::string_view expected) {
    std::string received(expected.size(), '\0');
    const int length = static_cast<int>(expected.size());
    // The length test comes first, so a short reply fails even where the zero filling would match
    // the expected text. An empty expected text gives 0 == 0 and is true without a driver call.
    return ReadBytes(received.data(), length) == length && received == expected;
}

void FtdiLink::SkipBytes(std::size_t count) {
    if (count == 0) return;
    std::vector<char> dropped(count);
    // The count is ignored: if fewer bytes arrive before the time-out, the caller is not told.
    ReadBytes(dropped.data(), static_cast<int>(count));
}

bool FtdiLink::FindDevice() {
    Close();  // every search starts from a closed device
    d2xx::Dword count = 0;
    if (ListDevices(&count, nullptr, d2xx::kListNumberOnly) != d2xx::kOk || count == 0) {
        return false;
    }
    if (ListDevices(&count, nullptr, d2xx::kListNumberOnly) != d2xx::kOk) return false;

    // One 64-byte description buffer per device and a null entry that ends the table. The
    // table always has room for 63 devices and grows with the count, so that a driver
    // listing more devices never writes past it.
    const std::size_t entries =
        std::max<std::size_t>(count, static_cast<std::size_t>(kMaxListedDevices));
    std::vector<std::array<char, 64>> descriptions(entries);
    std::vector<char*> table(entries + 1, nullptr);
    for (std::size_t i = 0; i < entries; ++i) table[i] = descriptions[i].data();

    d2xx::Dword listed = 0;
    if (ListDevices(table.data(), &listed, d2xx::kListAll | d2xx::kOpenByDescription) !=
        d2xx::kOk) {
        return false;
    }
    // The listing's own count decides, since a converter may have been unplugged after the earlier
    // queries.
    return listed > 0;
}

d2xx::Status FtdiLink::OpenByDescription() {
    return OpenEx(const_cast<char*>(kDescription), d2xx::kOpenByDescription);
}

d2xx::Status FtdiLink::OpenChosen() {
    switch (choice.by) {
        case DeviceChoice::By::ReaderDescription:
            // Leaves the switch for the shared return below, which opens by the fixed description.
            break;
        case DeviceChoice::By::SerialNumber:
            return OpenEx(choice.text.data(), d2xx::kOpenBySerialNumber);
        case DeviceChoice::By::Description:
            return OpenEx(choice.text.data(), d2xx::kOpenByDescription);
        case DeviceChoice::By::Index:
            return Open(static_cast<int>(choice.index));
    }
    return OpenByDescription();
}

// Only a status of device not found depends on the choice, so the other statuses are answered
// first and the switch can speak of what was looked for.
std::string FtdiLink::WhyNotOpened(d2xx::Status status) const {
    if (status == d2xx::kDeviceNotOpened) {
        return "the converter is in use by another program, or this user may not open it";
    }
    if (status != d2xx::kDeviceNotFound) {
        return "the converter could not be opened (status " + std::to_string(status) + ")";
    }
    switch (choice.by) {
        case DeviceChoice::By::SerialNumber:
            return "no converter with serial number " + trace::Render(choice.text) + " is attached";
        case DeviceChoice::By::Description:
            return "no free converter described " + trace::Render(choice.text) + " is attached";
        case DeviceChoice::By::Index:
            return "no converter with index " + std::to_string(choice.index) + " is attached";
        case DeviceChoice::By::ReaderDescription:
            break;
    }
    return "no free converter described \"" + std::string(kDescription) + "\" is attached";
}

// "0 "A5XK3RJT" "FT232R USB UART", 1 ...": index, serial number and description of each
// converter the driver lists, or "none".
std::string FtdiLink::DescribeAttached() {
    d2xx::Dword count = 0;
    if (ListDevices(&count, nullptr, d2xx::kListNumberOnly) != d2xx::kOk) return "not listed";
    if (count == 0) return "none";
    std::string out;
    const d2xx::Dword shown = std::min<d2xx::Dword>(count, kMaxListedDevices);
    for (d2xx::Dword i = 0; i < shown; ++i) {
        // Both texts in buffers of the description's size, ended by us whatever the driver
        // wrote: a serial number never needs more.
        std::array<char, d2xx::kDescriptionSize> serial{};
        std::array<char, d2xx::kDescriptionSize> description{};
        // For a listing by index the driver expects the number itself in the pointer argument, not
        // the address of a variable.
        void* index = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i));
        // The description is asked for only if the serial number was delivered; a failure of
        // either shows the converter as "(not listed)" and the loop goes on to the next.
        const bool listed =
            ListDevices(index, serial.data(), d2xx::kListByIndex | d2xx::kOpenBySerialNumber) ==
                d2xx::kOk &&
            ListDevices(index, description.data(), d2xx::kListByIndex | d2xx::kOpenByDescription) ==
                d2xx::kOk;
        serial.back() = description.back() = '\0';
        if (!out.empty()) out += ", ";
        out += std::to_string(i) + " ";
        out += listed ? trace::Render(serial.data()) + " " + trace::Render(description.data())
                      : "(not listed)";
    }
    // With 65 converters, indexes 0 to 62 are described and " and 2 more" follows.
    if (shown < count) out += " and " + std::to_string(count - shown) + " more";
    return out;
}

void FtdiLink::TraceChoice(const std::string& outcome, bool failed) {
    if (!trace::On()) return;
    std::string line = outcome;
    if (failed) {
        // The attached converters are queried only on this path, so a successful opening costs no
        // extra driver calls.
        line += std::string("; the forms are ") + DeviceChoice::kForms +
                "; attached: " + DescribeAttached();
    }
    trace::DeviceChosen(DeviceChoice::kSetting, setting, line);
}

bool FtdiLink::Configure(bool firstConnection) {
    // With the default choice the TraceChoice lines are left out, and only the result traced by
    // Connect or Reconnect remains.
    const bool chosen = !choice.IsDefault();
    if (!FindDevice()) {
        if (chosen) TraceChoice("no converter is attached", true);
        return false;
    }
    if (const d2xx::Status opened = OpenChosen(); opened != d2xx::kOk) {
        if (chosen) TraceChoice(WhyNotOpened(opened), true);
        return false;
    }
    if (chosen) TraceChoice("opened", false);
    if (ResetDevice() != d2xx::kOk) return false;
    // Drops received bytes still waiting in the driver, which would otherwise be read as the start
    // of the first reply.
    if (Purge(d2xx::kPurgeRx) != d2xx::kOk) return false;
    if (firstConnection && ResetDevice() != d2xx::kOk) return false;
    // This limit is what ends a short read: ReadBytes waits up to 3000 ms for the bytes it asked
    // for and then returns what came.
    if (SetTimeouts(kTimeoutMs, kTimeoutMs) != d2xx::kOk) return false;
    if (firstConnection) platform::Wait(kSettleMs);
    if (SetBaudRate(kBaudRate) != d2xx::kOk) return false;
    // With start and parity bits a byte takes 11 bits on the line, about 10,470 bytes a second at
    // 115200 baud. A block of 9999 samples needs just under one second, well within the read
    // time-out.
    if (SetDataCharacteristics(d2xx::kBits8, d2xx::kStopBits1, d2xx::kParityEven) != d2xx::kOk) {
        return false;
    }
    // Both characters are 0x11: the reader runs without flow control, so XOFF is never used.
    return SetFlowControl(d2xx::kFlowNone, 0x11, 0x11) == d2xx::kOk;
}

bool FtdiLink::Connect(std::string_view deviceSetting) {
    bool connected = false;
    if (const std::optional<DeviceChoice> parsed = ParseDeviceChoice(deviceSetting)) {
        choice = *parsed;
        // Must be stored before Configure runs, because TraceChoice prints it. The parsed choice
        // is kept for Reconnect, which has no setting of its own.
        setting = deviceSetting;
        connected = Configure(true);
    } else {
        Close();  // as every search does: nothing stays open from an earlier connection
        setting = deviceSetting;
        // The choice is not touched on this path, so a later Reconnect still goes by the last
        // well-formed setting, or by the default if there was none.
        TraceChoice("not a device setting", true);
    }
    if (trace::On()) trace::Connected(true, connected);
    return connected;
}

bool FtdiLink::Reconnect() {
    const bool connected = Configure(false);
    if (trace::On()) trace::Connected(false, connected);
    return connected;
}

}  // namespace kesvar
