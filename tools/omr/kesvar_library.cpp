/*
 * Loads the driver, the emulator's control module and the reader library at run time, and fills a
 * table of function pointers from the library's exports. The driver comes first and with global
 * symbols, so that modules loaded after it can resolve against them. Loading stops at the first
 * module that fails, and the reason stays in the error text, which is empty after a full load. The
 * error readers at the end call through the table, so they need a load that succeeded.
 */
#include "kesvar_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "kesvar.h"
#include "locations.h"
#include "reader_messages.h"
#include "text.h"

namespace omr {
namespace {

std::string LoadError() {
    // dlerror clears its text as it returns it, so it is called once, before another dl call can
    // replace the reason.
    const char* text = dlerror();
    return text ? text : "unknown reason";
}

std::string Missing(Part part) {
    return PartName(part) +
           " was not found beside omr nor in its build tree: build the project "
           "(cmake --build) or install it (cmake --install)";
}

// Modules stay loaded until the process ends: the library's reader state closes the device
// as the program ends, and the driver must still be there then.
void* Open(const std::string& path, int mode, std::string& error) {
    void* handle = dlopen(path.c_str(), mode);
    if (!handle) error = "cannot load " + path + ": " + LoadError();
    return handle;
}

// The session's driver; its device SPEC goes to the library as KESVAR_DEVICE, which the
// library reads when it connects.
Driver ApplySession(const Session& session) {
    // The 1 overwrites a value already in the environment; an empty SPEC leaves that value in
    // force.
    if (!session.deviceSpec.empty()) setenv("KESVAR_DEVICE", session.deviceSpec.c_str(), 1);
    return session.device ? Driver::System : Driver::Emulated;
}

}  // namespace

EmulatorModules OpenEmulator() {
    EmulatorModules modules;
    const std::string driver = Locate(Part::EmulatedDriver);
    const std::string control = Locate(Part::EmulatorControl);
    // Both modules are located before either is loaded, so a missing control module leaves no
    // driver loaded.
    if (driver.empty()) return {nullptr, Missing(Part::EmulatedDriver), nullptr};
    if (control.empty()) return {nullptr, Missing(Part::EmulatorControl), nullptr};
    modules.driver = Open(driver, RTLD_NOW | RTLD_GLOBAL, modules.error);
    if (!modules.driver) return modules;
    void* module = Open(control, RTLD_NOW | RTLD_LOCAL, modules.error);
    // The driver is already set here, so callers must test the error text, not the driver pointer.
    if (!module) return modules;
    using Entry = EmulatorControl* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, OMR_EMULATOR_CONTROL_ENTRY));
    if (!entry) return {nullptr, control + " has no entry " OMR_EMULATOR_CONTROL_ENTRY, nullptr};
    // The control object is a static inside the module: it is borrowed and must not be deleted.
    modules.control = entry();
    return modules;
}

// ApplySession runs as the argument, so KESVAR_DEVICE is set before any module is loaded.
KesvarLibrary::KesvarLibrary(const Session& session) : KesvarLibrary(ApplySession(session)) {}

KesvarLibrary::KesvarLibrary(Driver chosen) {
    if (chosen == Driver::Emulated) {
        EmulatorModules modules = OpenEmulator();
        if (!modules.error.empty()) {
            error = modules.error;
            return;
        }
        emulator = modules.control;
        driver = modules.driver;
    } else if (!(driver = dlopen("libftd2xx.so", RTLD_NOW | RTLD_GLOBAL))) {
        error = "no D2XX driver on this system (" + LoadError() +
                "): install FTDI's libftd2xx.so, or leave out --device to use the "
                "emulated reader";
        return;
    }
    const std::string path = Locate(Part::Library);
    if (path.empty()) {
        error = Missing(Part::Library);
        return;
    }
    // RTLD_NOW makes an unresolved symbol fail here with a message, not later at a call;
    // RTLD_LOCAL keeps the library's names out of the global scope, so they are reached through
    // dlsym.
    void* library = Open(path, RTLD_NOW | RTLD_LOCAL, error);
    if (library) LookUpExports(library);
}

bool KesvarLibrary::LookUpExports(void* library) {
    // Takes the pointer type from the table's field. Only the first missing name is reported,
    // though the lookups go on and leave null for each missing export.
    const auto find = [&](auto& function, const char* name) {
        void* address = dlsym(library, name);
        if (!address && error.empty()) error = std::string("the library has no export ") + name;
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
    };
// OMR_FIND(OmrS) becomes find(exports.OmrS, "OmrS"), so a field and its export must share one
// name.
#define OMR_FIND(name) find(exports.name, #name)
    OMR_FIND(OmrInit);
    OMR_FIND(OmrS);
    OMR_FIND(OmrG);
    OMR_FIND(OmrClose);
    OMR_FIND(OmrGetError);
    OMR_FIND(OmrGetErrorStr);
    OMR_FIND(OmrSetTest);
    OMR_FIND(OmrGetValue);
    OMR_FIND(OmrGetOriOrGray);
    OMR_FIND(OmrGetCurve);
    OMR_FIND(ReadOneCard);
    OMR_FIND(DownLoadFormatFile);
    OMR_FIND(PassOneCard);
    OMR_FIND(AdjustGrayInfo);
    OMR_FIND(AdjustCardInfo);
    OMR_FIND(AdjustMota);
    OMR_FIND(AdjustForeTime);
    OMR_FIND(AdjustBehindTime);
    OMR_FIND(OmrGetSync);
    OMR_FIND(DownLoadToFlash);
    OMR_FIND(WriteVersion);
    OMR_FIND(ReadVersion);
#undef OMR_FIND
    // Relies on the error text being empty on entry: an older error would also count as failure.
    return error.empty();
}

std::string KesvarLibrary::ErrorCode() const {
    // Zeroed beforehand and ended by hand afterwards, so the text is terminated even if the call
    // writes nothing or fills the buffer.
    char code[KESVAR_ERROR_CODE_SIZE] = {};
    exports.OmrGetError(code);
    code[KESVAR_ERROR_CODE_SIZE - 1] = '\0';
    return code;
}

std::string KesvarLibrary::ErrorMessage() const {
    char text[KESVAR_ERROR_TEXT_SIZE] = {};
    exports.OmrGetErrorStr(text);
    text[KESVAR_ERROR_TEXT_SIZE - 1] = '\0';
    return GbkToUtf8(text);
}

std::string KesvarLibrary::DescribeError() const {
    // Both calls clear the pending flag; the code stays, so the message is of the same code.
    const std::string code = ErrorCode();
    const std::string message = ErrorMessage();
    return DescribeReaderError(code, message);
}

}  // namespace omr
