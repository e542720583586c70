// The small layer that stands in for what the operating system provides: loading the D2XX
// driver at run time, waiting, the message box, reading a whole file and showing GBK text.
// One implementation file per platform; the rest of the library uses only this header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesvar::platform {

using LibraryHandle = void*;

// The file name of the D2XX driver library, found by the system's ordinary search.
const char* DriverLibraryName();

// Loads a library by name; nullptr when it cannot be loaded.
LibraryHandle OpenLibrary(const char* name);
// The address of a function of a loaded library; nullptr when it is not there.
void* FindFunction(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);

// The value of an environment variable of the process as it is now ("" when it is unset), so
// that a program may set it before the call that reads it. On Windows it is read from the
// process's environment block, which SetEnvironmentVariable and every C runtime's putenv
// change, not from this library's C runtime's copy of it.
std::string Setting(const char* name);

// Waits the given number of milliseconds (or hands the wait to the installed hook).
void Wait(std::uint32_t milliseconds);

// Shows an application-modal message with an OK button and returns when it was closed (or
// hands the text to the installed hook). The text is GBK, as the library stores it.
void ShowMessage(std::string_view gbkText);

// Writes a line of text and a line feed to the process's standard output and flushes it (or
// hands the line to the installed hook).
void WriteOutputLine(std::string_view line);

// Reads a whole file; nothing when it cannot be opened or read. With denyWriters the file is
// opened so that nobody may write to it while it is read, where the system offers that.
std::optional<std::string> ReadWholeFile(const char* path, bool denyWriters = false);

// Converts GBK text to UTF-8 for a person to read; bytes that are not GBK become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// Seams for tests: a wait that advances a virtual clock instead of sleeping, and recorders
// in place of the message box and the standard output line. An empty function restores the system's behaviour.
struct Hooks {
    std::function<void(std::uint32_t)> wait;
    std::function<void(std::string_view)> showMessage;
    std::function<void(std::string_view)> writeOutputLine = {};
};
void SetHooks(Hooks hooks);

namespace system {
// The system's own behaviour, implemented once per platform.
void Wait(std::uint32_t milliseconds);
void ShowMessage(std::string_view gbkText);
}  // namespace system

}  // namespace kesvar::platform
