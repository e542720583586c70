// The emulated D2XX driver and the reader behind it, as seen by tests and tools.
//
// The emulated driver (libftd2xx.so / Ftd2xx.dll) exports the D2XX functions that the
// library uses, over devices held in one process-wide Emulator. A program that links the
// emulated driver shares that Emulator with the library, which loads the same module at run
// time: it sets up devices and readers, injects faults, and reads the record of every driver
// call. Time is virtual: nothing in the emulator sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#if defined(KESVAR_EMULATOR_BUILDING)
#define KESVAR_EMULATOR_API __declspec(dllexport)
#else
#define KESVAR_EMULATOR_API __declspec(dllimport)
#endif
#else
#define KESVAR_EMULATOR_API __attribute__((visibility("default")))
#endif

namespace kesvar::emu {

// One call of a driver function, as the emulated driver saw it.
struct KESVAR_EMULATOR_API DriverCall {
    std::string function;   // "FT_SetBaudRate"; notes made with Emulator::Note have "" here
    std::string arguments;  // "115200", "3000,3000", "\"FT232R USB UART\",2", "ptr,null,..."
    std::string data;       // bytes written by FT_Write or returned by FT_Read
    std::uint32_t status = 0;
    std::uint64_t timeUs = 0;  // virtual time when the call returned

    // "FT_SetBaudRate(115200)"; FT_Write and FT_Read show their bytes, printable ASCII as it
    // stands and other bytes as \xNN: FT_Write("R/"), FT_Read(2)="EN".
    std::string Describe() const;
};

// The device on the other end of the link. It receives the bytes that the host writes and
// appends the bytes that it sends back.
class KESVAR_EMULATOR_API ReaderModel {
public:
    virtual ~ReaderModel();
    virtual void Receive(std::string_view fromHost, std::string& toHost) = 0;
};

// A reader whose answer to each write of the host is computed by a test.
class KESVAR_EMULATOR_API ScriptedReader : public ReaderModel {
public:
    using Script = std::function<std::string(std::string_view written)>;
    explicit ScriptedReader(Script script);
    void Receive(std::string_view fromHost, std::string& toHost) override;

private:
    Script script;
};

// The behavioural model of the mark reader: it echoes every command and answers "EN".
class KESVAR_EMULATOR_API MarkReader : public ReaderModel {
public:
    void Receive(std::string_view fromHost, std::string& toHost) override;

protected:
    virtual void HandleCommand(const std::string& command, std::string& toHost);

private:
    std::string pending;  // bytes of a command whose "/" has not arrived yet
};

// One attached converter.
struct KESVAR_EMULATOR_API Device {
    std::string description = "FT232R USB UART";
    std::shared_ptr<ReaderModel> reader = std::make_shared<MarkReader>();
    bool open = false;
    std::string toHost;    // bytes the reader sent that the host has not read yet
    std::string written;   // every byte the host wrote, in order
    std::uint32_t readTimeoutMs = 0;
    std::uint32_t writeTimeoutMs = 0;
    std::uint32_t baudRate = 9600;
    std::uint8_t wordLength = 8, stopBits = 0, parity = 0;
    std::uint16_t flowControl = 0;
};

class KESVAR_EMULATOR_API Emulator {
public:
    static Emulator& Instance();

    // One device "FT232R USB UART" with a MarkReader, no faults, an empty record, time 0.
    void Reset();

    // Replaces the attached devices by one per description, each with a MarkReader.
    void SetDevices(const std::vector<std::string>& descriptions);
    std::vector<Device>& Devices() { return devices; }
    Device& Primary() { return devices.at(0); }
    // Puts a reader behind the first device.
    void SetReader(std::shared_ptr<ReaderModel> reader);
    void UseScript(ScriptedReader::Script script);

    // The named driver function returns this status (without doing anything) from now on;
    // 0 removes the fault.
    void FailFunction(const std::string& function, std::uint32_t status);

    // Virtual time in microseconds.
    std::uint64_t NowUs() const { return nowUs; }
    void AdvanceUs(std::uint64_t us) { nowUs += us; }
    void AdvanceMs(std::uint32_t ms) { nowUs += std::uint64_t{ms} * 1000; }

    // The record of driver calls, with notes (for example the library's waits) in place.
    const std::vector<DriverCall>& Calls() const { return calls; }
    std::vector<std::string> DescribeCalls() const;
    void ClearCalls() { calls.clear(); }
    void Note(const std::string& text);
    // Calls that were handed a handle that was not open (never expected from the library).
    int StaleHandleCalls() const { return staleHandleCalls; }

    // Used by the driver functions. Handles are tokens: each open gives a new one, and a
    // closed handle is never valid again.
    Device* DeviceFor(void* handle);
    void* OpenDevice(std::size_t index);
    bool CloseHandle(void* handle);
    void Record(DriverCall call);
    std::uint32_t FaultFor(const std::string& function) const;
    void CountStaleHandle() { ++staleHandleCalls; }

private:
    Emulator();
    std::vector<Device> devices;
    std::map<std::string, std::uint32_t> faults;
    std::vector<DriverCall> calls;
    std::uint64_t nowUs = 0;
    int staleHandleCalls = 0;
    std::map<std::uintptr_t, std::size_t> openHandles;
    std::uintptr_t nextHandle = 0x1000;
};

}  // namespace kesvar::emu
