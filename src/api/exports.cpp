// The 22 exports: each is a thin gate (-1 while the reader is not on line) in front of an
// operation of the reader state, and a barrier: no exception leaves an export.
#include <cstring>

#include "api/card_commands.h"
#include "api/library.h"
#include "kesvar.h"
#include "maintenance/firmware_download.h"
#include "maintenance/format_download.h"
#include "maintenance/test_commands.h"
#include "trace/trace.h"

using kesvar::TheOmrInfo;

namespace {

constexpr std::int32_t kOffline = KESVAR_OFFLINE;

bool Online() { return TheOmrInfo().online; }

// The barrier at the C boundary: callers are C, C# or Delphi code behind a stdcall frame, so
// an exception (an allocation that failed) must not unwind into them. It ends the call with
// result 0 and the code "10" (the command was not carried through); the next exchange finds
// host and reader in step again, reconnecting when bytes were left over.
// It also writes the trace's line of the call's last exchange, so that the line does not wait
// for the next call.
template <typename Operation>
std::int32_t Barrier(Operation operation) noexcept {
    std::int32_t result = KESVAR_FAILED;
    try {
        result = operation();
    } catch (...) {
        TheOmrInfo().error.SetCode(kesvar::OmrError::kTransmissionError);
    }
    if (kesvar::trace::On()) kesvar::trace::EndExchange();
    return result;
}

// The on-line gate in front of the barrier.
template <typename Operation>
std::int32_t Gated(Operation operation) noexcept {
    if (!Online()) return kOffline;
    return Barrier(operation);
}

// A text of at least four characters whose fourth character from the end is "." names a
// file with a three-character extension.
bool LooksLikeFileName(const char* text) {
    const std::size_t length = std::strlen(text);
    return length >= 4 && text[length - 4] == '.';
}

}  // namespace

extern "C" {

KESVAR_API std::int32_t KESVAR_CALL OmrInit(std::int32_t /*unused*/) {
    return Barrier([] { return TheOmrInfo().BringOnline(); });
}

KESVAR_API std::int32_t KESVAR_CALL OmrS(const char* command) {
    return Gated([&] {
        return TheOmrInfo().Send(command);
    });
}

KESVAR_API std::int32_t KESVAR_CALL OmrG(char* result) {
    return Gated([&] {
        return TheOmrInfo().Get(result);
    });
}

KESVAR_API std::int32_t KESVAR_CALL OmrClose(void) { return KESVAR_OK; }

KESVAR_API std::int32_t KESVAR_CALL OmrGetError(char* code) {
    return Barrier([&] {
        TheOmrInfo().error.CopyCode(code);
        return KESVAR_OK;
    });
}

KESVAR_API std::int32_t KESVAR_CALL OmrGetErrorStr(char* text) {
    return Barrier([&] {
        TheOmrInfo().error.CopyMessage(text);
        return KESVAR_OK;
    });
}

KESVAR_API std::int32_t KESVAR_CALL OmrSetTest(std::int32_t first, std::int32_t second) {
    return Gated([&] {
        return kesvar::SetTest(TheOmrInfo().framing, first, second);
    });
}

KESVAR_API std::int32_t KESVAR_CALL OmrGetValue(std::int32_t channel, std::int32_t* values) {
    return Gated([&] {
        return TheOmrInfo().GetValue(channel, values);
    });
}

KESVAR_API std::int32_t KESVAR_CALL OmrGetOriOrGray(std::int32_t channel, std::int32_t* values) {
    return Gated([&] {
        return TheOmrInfo().GetOriOrGray(channel, values);
    });
}

KESVAR_API std::int32_t KESVAR_CALL OmrGetCurve(std::int32_t /*unused*/, std::int32_t* values) {
    return Gated([&] {
        return TheOmrInfo().GetOriOrGray('A', values);
    });
}

KESVAR_API std::int32_t KESVAR_CALL ReadOneCard(std::int32_t first, std::int32_t second,
                                                char* result) {
    return Gated([&] {
        return kesvar::card_commands::ReadOneCard(first, second, result);
    });
}

KESVAR_API std::int32_t KESVAR_CALL DownLoadFormatFile(const char* nameOrText) {
    return Gated([&] {
        // A file name goes to the download whole, as "S name/" through OmrS would give it, but
        // without the cut at its first "/" (paths may hold "/").
        kesvar::OmrInfo& info = TheOmrInfo();
        if (LooksLikeFileName(nameOrText)) {
            return kesvar::DownLoadFormatFromFile(info.framing, info.cardFormat, nameOrText) != 0
                       ? KESVAR_OK
                       : KESVAR_FAILED;
        }
        return kesvar::DownLoadFormatText(info.framing, info.cardFormat, nameOrText);
    });
}

KESVAR_API std::int32_t KESVAR_CALL PassOneCard(std::int32_t first, std::int32_t second,
                                                char* buffer) {
    return Gated([&] {
        return kesvar::card_commands::PassOneCard(first, second, buffer);
    });
}

KESVAR_API std::int32_t KESVAR_CALL AdjustGrayInfo(std::int32_t first, std::int32_t second) {
    return Gated([&] {
        return kesvar::card_commands::AdjustGrayInfo(first, second);
    });
}

KESVAR_API std::int32_t KESVAR_CALL AdjustCardInfo(std::int32_t first, std::int32_t second) {
    return Gated([&] {
        return kesvar::card_commands::AdjustCardInfo(first, second);
    });
}

KESVAR_API std::int32_t KESVAR_CALL AdjustMota(std::int32_t value) {
    return Gated([&] {
        return kesvar::card_commands::AdjustMota(value);
    });
}

KESVAR_API std::int32_t KESVAR_CALL AdjustForeTime(std::int32_t value) {
    return Gated([&] {
        return kesvar::card_commands::AdjustForeTime(value);
    });
}

KESVAR_API std::int32_t KESVAR_CALL AdjustBehindTime(std::int32_t value) {
    return Gated([&] {
        return kesvar::card_commands::AdjustBehindTime(value);
    });
}

KESVAR_API std::int32_t KESVAR_CALL OmrGetSync(void) { return TheOmrInfo().cardFormat.syncCount; }

KESVAR_API std::int32_t KESVAR_CALL DownLoadToFlash(const char* path) {
    return Gated([&] {
        // The path goes to the download whole; only the "W" command of OmrS cuts at its "/".
        return kesvar::DownLoadToFlash(TheOmrInfo().framing, path);
    });
}

KESVAR_API std::int32_t KESVAR_CALL WriteVersion(const char* text) {
    return Gated([&] {
        return TheOmrInfo().WriteVersion(text);
    });
}

KESVAR_API std::int32_t KESVAR_CALL ReadVersion(char* version) {
    return Gated([&] {
        return TheOmrInfo().ReadVersion(version);
    });
}

}  // extern "C"
