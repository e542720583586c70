/*
 * Holds the state of the emulated driver in one process-wide object: attached devices, open
 * handles, injected status faults, a virtual clock and the log of calls. A handle leads through
 * openHandles to an index in devices, and the device holds its reader and the bytes waiting for
 * the host. Record stamps a call with the current virtual time, so the time a call costs has to be
 * added before it is recorded. Reset, SetDevices and the Configure for several readers drop the
 * open handles along with the devices they pointed to.
 */
#include "kesvar_emulator/emulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kesvar::emu {

namespace {

std::string Printable(std::string_view bytes) {
    std::string out;
    // Unsigned, because a byte such as 0x80 held in a signed char would be passed on negative and
    // print as more than two hex digits.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            // Room for a backslash, "x", two hex digits and the terminating null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

// Status and time are left out of the text. The bytes "R" and 0x0D written to the device read
// FT_Write("R\x0D").
std::string DriverCall::Describe() const {
    if (function.empty()) return arguments;  // a note
    if (function == "FT_Write") return "FT_Write(\"" + Printable(data) + "\")";
    if (function == "FT_Read") return "FT_Read(" + arguments + ")=\"" + Printable(data) + "\"";
    return function + "(" + arguments + ")";
}

ReaderModel::~ReaderModel() = default;
// A reader that keeps these defaults adds no bytes while idle and reports no busy time.
void ReaderModel::Idle(std::string& /*toHost*/) {}
std::uint64_t ReaderModel::TakeBusyUs() { return 0; }

ScriptedReader::ScriptedReader(Script answer) : script(std::move(answer)) {}

void ScriptedReader::Receive(std::string_view fromHost, std::string& toHost) {
    toHost += script(fromHost);
}

Emulator& Emulator::Instance() {
    // Never destroyed: a program's own static objects (the library's reader state among
    // them) may still call driver functions while the program ends.
    static Emulator* const instance = new Emulator;
    return *instance;
}

Emulator::Emulator() {
    // Comes first so that the environment's settings land on a complete default state.
    Reset();
    ConfigureFromEnvironment();
}

void Emulator::ConfigureFromEnvironment() {
    const ReadersConfig config =
        ReadReadersConfig([](const char* name) { return std::getenv(name); });
    if (!config.Ok()) {
        // A half-configured reader would mislead: nothing is attached until it is fixed.
        std::fprintf(stderr, "kesvar emulated driver: %s\n", config.error.c_str());
        // Also removes the default device that Reset attached, so Reader() returns null and
        // Primary() throws until devices are set up again.
        devices.clear();
        return;
    }
    Configure(config);
}

namespace {

std::shared_ptr<MarkReader> MakeReader(const EmulatorConfig& config) {
    auto reader = std::make_shared<MarkReader>(config.reader);
    reader->LoadDeck(config.deck);
    for (const auto& fault : config.faults) reader->AddFault(fault);
    return reader;
}

}  // namespace

void Emulator::Configure(const EmulatorConfig& config) {
    // Needs at least one attached device, since SetReader goes through devices.at(0).
    SetReader(MakeReader(config));
    ConfigureTrace(config);
}

void Emulator::Configure(const ReadersConfig& config) {
    devices.clear();
    openHandles.clear();
    for (const EmulatorConfig& each : config.readers) {
        Device device;
        device.serialNumber = each.serialNumber;
        device.reader = MakeReader(each);
        devices.push_back(std::move(device));
    }
    // With no readers there is no front(), and the earlier trace and real-time settings stay in
    // force.
    if (!config.readers.empty()) ConfigureTrace(config.readers.front());
}

void Emulator::ConfigureTrace(const EmulatorConfig& config) {
    realTime = config.realTime;
    // stderr belongs to the process, so only a file opened here is closed.
    if (trace && trace != stderr) std::fclose(trace);
    trace = nullptr;
    if (config.trace == "-") {
        trace = stderr;
    } else if (!config.trace.empty()) {
        trace = std::fopen(config.trace.c_str(), "w");
        if (!trace) {
            std::fprintf(stderr, "kesvar emulated driver: KESVAR_EMU_TRACE: cannot write %s\n",
                         config.trace.c_str());
        }
    }
}

// The trace and nextHandle are left alone: tracing goes on, and a handle from before the reset
// can't match one given out later.
void Emulator::Reset() {
    devices.assign(1, Device{});
    faults.clear();
    calls.clear();
    nowNs = 0;
    wireTime = true;
    realTime = false;
    staleHandleCalls = 0;
    openHandles.clear();
}

void Emulator::SetDevices(const std::vector<std::string>& descriptions) {
    devices.clear();
    openHandles.clear();
    for (const auto& description : descriptions) {
        Device device;
        device.description = description;
        char serial[16];
        // size() + 1 is read before the push, so the first device gets EMU00001.
        std::snprintf(serial, sizeof serial, "EMU%05zu", devices.size() + 1);
        device.serialNumber = serial;
        devices.push_back(std::move(device));
    }
}

void Emulator::SetReader(std::shared_ptr<ReaderModel> reader) {
    Primary().reader = std::move(reader);
}

void Emulator::UseScript(ScriptedReader::Script script) {
    SetReader(std::make_shared<ScriptedReader>(std::move(script)));
}

MarkReader* Emulator::Reader() {
    // The empty check has to precede Primary(), which throws without devices.
    return devices.empty() ? nullptr : dynamic_cast<MarkReader*>(Primary().reader.get());
}

void Emulator::FailFunction(const std::string& function, std::uint32_t status) {
    // Zero is never stored, which lets FaultFor use 0 for "no fault".
    if (status == 0) {
        faults.erase(function);
    } else {
        faults[function] = status;
    }
}

std::vector<std::string> Emulator::DescribeCalls() const {
    std::vector<std::string> out;
    out.reserve(calls.size());
    for (const auto& call : calls) out.push_back(call.Describe());
    return out;
}

void Emulator::Note(const std::string& text) {
    DriverCall note;
    note.arguments = text;
    note.timeUs = NowUs();
    Trace(note);
    calls.push_back(std::move(note));
}

MarkReader* Emulator::OpenReader() {
    for (Device& device : devices) {
        // The first open device decides: if its reader is no MarkReader the result is null, and
        // later devices aren't tried.
        if (device.open) return dynamic_cast<MarkReader*>(device.reader.get());
    }
    return Reader();
}

Device* Emulator::DeviceFor(void* handle) {
    const auto found = openHandles.find(reinterpret_cast<std::uintptr_t>(handle));
    // The index is checked as well because Devices() lets callers shrink the list while handles
    // are open. The pointer returned is valid only until the list changes.
    if (found == openHandles.end() || found->second >= devices.size()) return nullptr;
    return &devices[found->second];
}

void* Emulator::OpenDevice(std::size_t index) {
    // The index isn't checked here; the caller must pass one below the number of devices.
    devices[index].open = true;
    // Unread bytes from an earlier session are dropped, while the record in written is kept.
    devices[index].toHost.clear();
    const std::uintptr_t token = nextHandle++;
    openHandles[token] = index;
    return reinterpret_cast<void*>(token);
}

bool Emulator::CloseHandle(void* handle) {
    const auto found = openHandles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == openHandles.end()) return false;
    if (found->second < devices.size()) devices[found->second].open = false;
    openHandles.erase(found);
    return true;
}

void Emulator::Record(DriverCall call) {
    call.timeUs = NowUs();
    // Traced before the push, which moves the strings out of call.
    Trace(call);
    calls.push_back(std::move(call));
}

void Emulator::Trace(const DriverCall& call) const {
    if (!trace) return;
    std::fprintf(trace, "%12.3f ms  %s\n", static_cast<double>(call.timeUs) / 1000.0,
                 call.Describe().c_str());
    // Flushed per call so that the lines reach the file even if the program ends abruptly.
    std::fflush(trace);
}

void Emulator::Elapse(std::uint64_t ns) {
    nowNs += ns;
    if (realTime && ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

std::uint64_t Emulator::WireNs(const Device& device, std::size_t bytes) const {
    if (!wireTime || device.baudRate == 0) return 0;
    // D2XX: stop bits 0 is one stop bit, 2 is two; parity 0 is none.
    const std::uint64_t bits =
        1u + device.wordLength + (device.parity != 0 ? 1u : 0u) + (device.stopBits == 2 ? 2u : 1u);
    // Multiplied before dividing, so the fraction is cut off only once. Ten bytes at 9600 baud
    // with 8 data bits, no parity and one stop bit take 10 * 10 * 1e9 / 9600 = 10416666 ns.
    return bytes * bits * 1'000'000'000ull / device.baudRate;
}

std::uint32_t Emulator::FaultFor(const std::string& function) const {
    const auto found = faults.find(function);
    return found == faults.end() ? 0 : found->second;
}

}  // namespace kesvar::emu
