// Windows implementation of the platform layer: LoadLibraryA for the driver, Sleep for waits,
// an application-modal message box for messages, CreateFileA for whole-file reads, and code
// page 936 (GBK) for text. The only file of the library that includes <windows.h>.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/platform.h"

namespace kesvar::platform {

namespace {

constexpr UINT kGbkCodePage = 936;
constexpr wchar_t kReplacement = 0xFFFD;
constexpr wchar_t kMessageTitle[] = L"Kesvar";

// Appends the UTF-16 of one GBK character; false when the bytes are no GBK character.
bool AppendGbkCharacter(const char* bytes, int length, std::wstring& out) {
    wchar_t converted[2];
    const int count =
        MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes, length, converted, 2);
    if (count <= 0) return false;
    out.append(converted, static_cast<std::size_t>(count));
    return true;
}

// GBK to UTF-16, one character at a time, so that a byte which starts no character becomes
// U+FFFD and the text after it is still converted.
std::wstring GbkToWide(std::string_view gbk) {
    std::wstring out;
    out.reserve(gbk.size());
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto byte = static_cast<unsigned char>(gbk[i]);
        if (byte < 0x80) {
            out += static_cast<wchar_t>(byte);
            ++i;
        } else if (i + 1 < gbk.size() && IsDBCSLeadByteEx(kGbkCodePage, byte) &&
                   AppendGbkCharacter(gbk.data() + i, 2, out)) {
            i += 2;
        } else {
            if (!AppendGbkCharacter(gbk.data() + i, 1, out)) out += kReplacement;
            ++i;
        }
    }
    return out;
}

std::string WideToUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), needed, nullptr, nullptr);
    return out;
}

// Closes a file handle when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(HANDLE opened) : handle(opened) {}
    ~FileHandle() {
        if (Valid()) CloseHandle(handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool Valid() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle; }

private:
    HANDLE handle;
};

}  // namespace

const char* DriverLibraryName() { return "Ftd2xx.dll"; }

LibraryHandle OpenLibrary(const char* name) {
    return reinterpret_cast<LibraryHandle>(LoadLibraryA(name));
}

void* FindFunction(LibraryHandle library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

std::string Setting(const char* name) {
    // The size with the terminating zero when the buffer is too small; the length without it
    // when the value fitted; 0 when the variable is unset (or empty).
    std::string value(64, '\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(value.size());
        const DWORD got = GetEnvironmentVariableA(name, value.data(), size);
        if (got < size) {
            value.resize(got);
            return value;
        }
        value.assign(got, '\0');
    }
}

std::optional<std::string> ReadWholeFile(const char* path, bool denyWriters) {
    // Denying writers means sharing the file for reading only: the open fails while someone
    // has it open for writing, and nobody can open it for writing while it is read.
    const DWORD share = denyWriters ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    FileHandle file(CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.Valid()) return std::nullopt;
    std::string content;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file.Get(), &size) && size.QuadPart > 0) {
        content.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        content.append(chunk, got);
    }
    return content;
}

std::string GbkToUtf8(std::string_view gbk) { return WideToUtf8(GbkToWide(gbk)); }

namespace system {

void Wait(std::uint32_t milliseconds) { Sleep(milliseconds); }

void ShowMessage(std::string_view gbkText) {
    // The wide API shows the Chinese texts correctly whatever the system's language.
    const std::wstring text = GbkToWide(gbkText);
    MessageBoxW(nullptr, text.c_str(), kMessageTitle, MB_OK | MB_APPLMODAL);
}

}  // namespace system
}  // namespace kesvar::platform
