#include <cstdio>

#include "kesvar_emulator/emulator.h"

namespace kesvar::emu {

namespace {

std::string Printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

std::string DriverCall::Describe() const {
    if (function.empty()) return arguments;  // a note
    if (function == "FT_Write") return "FT_Write(\"" + Printable(data) + "\")";
    if (function == "FT_Read") return "FT_Read(" + arguments + ")=\"" + Printable(data) + "\"";
    return function + "(" + arguments + ")";
}

ReaderModel::~ReaderModel() = default;

ScriptedReader::ScriptedReader(Script answer) : script(std::move(answer)) {}

void ScriptedReader::Receive(std::string_view fromHost, std::string& toHost) {
    toHost += script(fromHost);
}

void MarkReader::Receive(std::string_view fromHost, std::string& toHost) {
    for (char c : fromHost) {
        pending += c;
        if (c == '/') {
            const std::string command = std::move(pending);
            pending.clear();
            HandleCommand(command, toHost);
        }
    }
}

void MarkReader::HandleCommand(const std::string& command, std::string& toHost) {
    toHost += command;  // the echo
    toHost += "EN";
}

Emulator& Emulator::Instance() {
    static Emulator instance;
    return instance;
}

Emulator::Emulator() { Reset(); }

void Emulator::Reset() {
    devices.assign(1, Device{});
    faults.clear();
    calls.clear();
    nowUs = 0;
    staleHandleCalls = 0;
    openHandles.clear();
}

void Emulator::SetDevices(const std::vector<std::string>& descriptions) {
    devices.clear();
    openHandles.clear();
    for (const auto& description : descriptions) {
        Device device;
        device.description = description;
        devices.push_back(std::move(device));
    }
}

void Emulator::SetReader(std::shared_ptr<ReaderModel> reader) {
    Primary().reader = std::move(reader);
}

void Emulator::UseScript(ScriptedReader::Script script) {
    SetReader(std::make_shared<ScriptedReader>(std::move(script)));
}

void Emulator::FailFunction(const std::string& function, std::uint32_t status) {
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
    note.timeUs = nowUs;
    calls.push_back(std::move(note));
}

Device* Emulator::DeviceFor(void* handle) {
    const auto found = openHandles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == openHandles.end() || found->second >= devices.size()) return nullptr;
    return &devices[found->second];
}

void* Emulator::OpenDevice(std::size_t index) {
    devices[index].open = true;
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
    call.timeUs = nowUs;
    calls.push_back(std::move(call));
}

std::uint32_t Emulator::FaultFor(const std::string& function) const {
    const auto found = faults.find(function);
    return found == faults.end() ? 0 : found->second;
}

}  // namespace kesvar::emu
