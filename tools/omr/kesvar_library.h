// The library as omr uses it: opened at run time with the D2XX driver chosen first, its 22
// exports looked up by name.
//
// The library loads "libftd2xx.so" when it is itself loaded, by the loader's ordinary
// search. To run it on the emulated reader, omr opens the emulated driver by its path
// before it opens the library: the loader then finds a library of that name (its soname)
// already loaded and hands the library that one. With --device nothing is opened first and
// the library finds the system's driver. This keeps the choice inside the process: no
// search path to set and no second start of the program.
//
// The library opens the converter that KESVAR_DEVICE names, when it connects; a session's
// --device SPEC sets it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "commands.h"
#include "emulator_control.h"

namespace omr {

struct Exports {
    int32_t (*OmrInit)(int32_t);
    int32_t (*OmrS)(const char*);
    int32_t (*OmrG)(char*);
    int32_t (*OmrClose)();
    int32_t (*OmrGetError)(char*);
    int32_t (*OmrGetErrorStr)(char*);
    int32_t (*OmrSetTest)(int32_t, int32_t);
    int32_t (*OmrGetValue)(int32_t, int32_t*);
    int32_t (*OmrGetOriOrGray)(int32_t, int32_t*);
    int32_t (*OmrGetCurve)(int32_t, int32_t*);
    int32_t (*ReadOneCard)(int32_t, int32_t, char*);
    int32_t (*DownLoadFormatFile)(const char*);
    int32_t (*PassOneCard)(int32_t, int32_t, char*);
    int32_t (*AdjustGrayInfo)(int32_t, int32_t);
    int32_t (*AdjustCardInfo)(int32_t, int32_t);
    int32_t (*AdjustMota)(int32_t);
    int32_t (*AdjustForeTime)(int32_t);
    int32_t (*AdjustBehindTime)(int32_t);
    int32_t (*OmrGetSync)();
    int32_t (*DownLoadToFlash)(const char*);
    int32_t (*WriteVersion)(const char*);
    int32_t (*ReadVersion)(char*);
};

enum class Driver { Emulated, System };

// The emulated driver and its control module, without the library (for synth).
struct EmulatorModules {
    EmulatorControl* control = nullptr;
    std::string error;       // what is missing, and what to do
    void* driver = nullptr;  // the emulated driver's module
};
EmulatorModules OpenEmulator();

class KesvarLibrary {
public:
    // Opens the driver (Emulated) and the library; error() tells what failed.
    explicit KesvarLibrary(Driver driver);
    // The session's driver; its device SPEC, if any, becomes KESVAR_DEVICE.
    explicit KesvarLibrary(const Session& session);

    bool Ok() const { return error.empty(); }
    const std::string& Error() const { return error; }
    const Exports& Api() const { return exports; }
    // Null with the system's driver.
    EmulatorControl* Emulator() const { return emulator; }
    // The D2XX driver's module, to list its converters; null when none was opened.
    void* DriverModule() const { return driver; }

    // The last error code and its message (in UTF-8).
    std::string ErrorCode() const;
    std::string ErrorMessage() const;
    // "reader error 16: no paper (无纸)".
    std::string DescribeError() const;

private:
    bool LookUpExports(void* library);

    Exports exports{};
    EmulatorControl* emulator = nullptr;
    void* driver = nullptr;
    std::string error;
};

}  // namespace omr
