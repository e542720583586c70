// The emulated D2XX driver and the reader behind it, as seen by tests and tools.
//
// The emulated driver (libftd2xx.so / Ftd2xx.dll) exports the D2XX functions that the
// library uses, over devices held in one process-wide Emulator. A program that links the
// emulated driver shares that Emulator with the library, which loads the same module at run
// time: it sets up devices and readers, injects faults, and reads the record of every driver
// call. Time is virtual: nothing in the emulator sleeps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kesvar_emulator/config.h"
#include "kesvar_emulator/mark_reader.h"
#include "kesvar_emulator/reader_model.h"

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

// One attached converter.
struct KESVAR_EMULATOR_API Device {
    std::string description = "FT232R USB UART";
    std::string serialNumber = EmulatorConfig::kDefaultSerialNumber;
    std::shared_ptr<ReaderModel> reader = std::make_shared<MarkReader>();
    bool open = false;
    std::string toHost;   // bytes the reader sent that the host has not read yet
    std::string written;  // every byte the host wrote, in order
    std::uint32_t readTimeoutMs = 0;
    std::uint32_t writeTimeoutMs = 0;
    std::uint32_t baudRate = 9600;
    std::uint8_t wordLength = 8, stopBits = 0, parity = 0;
    std::uint16_t flowControl = 0;
    std::uint64_t replyReadyNs = 0;      // virtual time from which the bytes of toHost can be read
    std::uint32_t readCountSurplus = 0;  // FT_Read reports this many bytes more than it delivers
};

class KESVAR_EMULATOR_API Emulator {
public:
    static Emulator& Instance();

    // One device "FT232R USB UART" with a MarkReader (an empty hopper, no faults), no
    // function faults, an empty record, time 0, wire time on. The environment is not read
    // here: it configures the emulator once, when the emulator is first used.
    void Reset();

    // Puts a MarkReader made from the settings behind the first device, and the trace.
    void Configure(const EmulatorConfig& config);
    // Attaches one converter "FT232R USB UART" per reader, with its serial number and a
    // MarkReader made from its settings; the trace and real time of the first.
    void Configure(const ReadersConfig& config);

    // Replaces the attached devices by one per description, each with a MarkReader; their
    // serial numbers are EMU00001, EMU00002, ... in order.
    void SetDevices(const std::vector<std::string>& descriptions);
    std::vector<Device>& Devices() { return devices; }
    Device& Primary() { return devices.at(0); }
    // Puts a reader behind the first device.
    void SetReader(std::shared_ptr<ReaderModel> reader);
    void UseScript(ScriptedReader::Script script);
    // The reader behind the first device, when it is a MarkReader; else null.
    MarkReader* Reader();
    // The MarkReader behind the first device that is open (the one a program chose), else
    // the first device's; null when that is no MarkReader.
    MarkReader* OpenReader();

    // The named driver function returns this status (without doing anything) from now on;
    // 0 removes the fault.
    void FailFunction(const std::string& function, std::uint32_t status);

    // Virtual time in microseconds (kept in nanoseconds).
    std::uint64_t NowUs() const { return nowNs / 1000; }
    std::uint64_t NowNs() const { return nowNs; }
    void AdvanceUs(std::uint64_t us) { nowNs += us * 1000; }
    void AdvanceMs(std::uint32_t ms) { nowNs += std::uint64_t{ms} * 1'000'000; }
    void AdvanceNs(std::uint64_t ns) { nowNs += ns; }
    // Time that a driver call costs: the wire, the reader's work, a read's time-out. It
    // advances the virtual clock and, in real time, passes for real as well.
    void Elapse(std::uint64_t ns);
    // Real time (KESVAR_EMU_REAL_TIME), for applications that test their own responsiveness;
    // off after Reset.
    void SetRealTime(bool on) { realTime = on; }

    // Wire time: every byte costs its bit times (start bit, data bits, parity bit, stop bits)
    // at the device's baud rate, when the host writes it and when the host reads it. At
    // 115200 baud, 8 data bits, even parity and 1 stop bit that is 11 bit times, 95.5 us.
    void SetWireTime(bool on) { wireTime = on; }
    std::uint64_t WireNs(const Device& device, std::size_t bytes) const;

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
    void ConfigureFromEnvironment();
    void ConfigureTrace(const EmulatorConfig& config);
    void Trace(const DriverCall& call) const;
    std::vector<Device> devices;
    std::map<std::string, std::uint32_t> faults;
    std::vector<DriverCall> calls;
    std::uint64_t nowNs = 0;
    bool wireTime = true;
    bool realTime = false;
    int staleHandleCalls = 0;
    std::FILE* trace = nullptr;
    std::map<std::uintptr_t, std::size_t> openHandles;
    std::uintptr_t nextHandle = 0x1000;
};

}  // namespace kesvar::emu
