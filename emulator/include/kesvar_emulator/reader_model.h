// The device on the other end of the emulated link, and a reader scripted by a test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// The device on the other end of the link. It receives the bytes that the host writes and
// appends the bytes that it sends back.
class KESVAR_EMULATOR_API ReaderModel {
public:
    virtual ~ReaderModel();
    virtual void Receive(std::string_view fromHost, std::string& toHost) = 0;

    // The host waits for bytes that have not come: the line has been idle since the last
    // byte. A reader that acts on a pause in the byte stream appends its answer here.
    virtual void Idle(std::string& toHost);

    // The reader's working time since it was last asked, in microseconds: its answer is
    // ready that long after the host's bytes arrived.
    virtual std::uint64_t TakeBusyUs();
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

}  // namespace kesvar::emu
