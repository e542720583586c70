// The 22 exports: each is a thin gate (-1 while the reader is not on line) in front of an
// operation of the reader state.
#include <cstring>

#include "api/card_commands.h"
#include "api/library.h"
#include "kesvar.h"
#include "trace/trace.h"

using kesvar::TheOmrInfo;

namespace {

constexpr std::int32_t kOffline = KESVAR_OFFLINE;

bool Online() { return TheOmrInfo().online; }

// Writes the trace's line of the last exchange when an export that talks to the reader
// returns, so that the line does not wait for the next call.
struct EndOfCall {
    EndOfCall() = default;
    EndOfCall(const EndOfCall&) = delete;
    EndOfCall& operator=(const EndOfCall&) = delete;
    ~EndOfCall() {
        if (kesvar::trace::On()) kesvar::trace::EndExchange();
    }
};

// A text of at least four characters whose fourth character from the end is "." names a
// file with a three-character extension.
bool LooksLikeFileName(const char* text) {
    const std::size_t length = std::strlen(text);
    return length >= 4 && text[length - 4] == '.';
}

}  // namespace

extern "C" {

KESVAR_API std::int32_t KESVAR_CALL OmrInit(std::int32_t /*unused*/) {
    const EndOfCall endOfCall;
    return TheOmrInfo().BringOnline();
}

KESVAR_API std::int32_t KESVAR_CALL OmrS(const char* command) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return TheOmrInfo().Send(command);
}

KESVAR_API std::int32_t KESVAR_CALL OmrG(char* result) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return TheOmrInfo().Get(result);
}

KESVAR_API std::int32_t KESVAR_CALL OmrClose(void) { return KESVAR_OK; }

KESVAR_API std::int32_t KESVAR_CALL OmrGetError(char* code) {
    TheOmrInfo().error.CopyCode(code);
    return KESVAR_OK;
}

KESVAR_API std::int32_t KESVAR_CALL OmrGetErrorStr(char* text) {
    TheOmrInfo().error.CopyMessage(text);
    return KESVAR_OK;
}

KESVAR_API std::int32_t KESVAR_CALL OmrSetTest(std::int32_t first, std::int32_t second) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return TheOmrInfo().SetTest(first, second);
}

KESVAR_API std::int32_t KESVAR_CALL OmrGetValue(std::int32_t channel, std::int32_t* values) {
    if (!Online()) return kOffline;
    return TheOmrInfo().GetValue(channel, values);
}

KESVAR_API std::int32_t KESVAR_CALL OmrGetOriOrGray(std::int32_t channel, std::int32_t* values) {
    if (!Online()) return kOffline;
    return TheOmrInfo().GetOriOrGray(channel, values);
}

KESVAR_API std::int32_t KESVAR_CALL OmrGetCurve(std::int32_t unused, std::int32_t* values) {
    if (!Online()) return kOffline;
    return TheOmrInfo().GetCurve(unused, values);
}

KESVAR_API std::int32_t KESVAR_CALL ReadOneCard(std::int32_t first, std::int32_t second,
                                                char* result) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return kesvar::card_commands::ReadOneCard(first, second, result);
}

KESVAR_API std::int32_t KESVAR_CALL DownLoadFormatFile(const char* nameOrText) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    // A file name goes to the download whole, as "S name/" through OmrS would give it, but
    // without the cut at its first "/" (paths may hold "/").
    if (LooksLikeFileName(nameOrText)) {
        return TheOmrInfo().DownLoadFormatFromFile(nameOrText) != 0 ? KESVAR_OK : KESVAR_FAILED;
    }
    return TheOmrInfo().DownLoadFormatText(nameOrText);
}

KESVAR_API std::int32_t KESVAR_CALL PassOneCard(std::int32_t first, std::int32_t second,
                                                char* buffer) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return kesvar::card_commands::PassOneCard(first, second, buffer);
}

KESVAR_API std::int32_t KESVAR_CALL AdjustGrayInfo(std::int32_t first, std::int32_t second) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return kesvar::card_commands::AdjustGrayInfo(first, second);
}

KESVAR_API std::int32_t KESVAR_CALL AdjustCardInfo(std::int32_t first, std::int32_t second) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return kesvar::card_commands::AdjustCardInfo(first, second);
}

KESVAR_API std::int32_t KESVAR_CALL AdjustMota(std::int32_t value) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return kesvar::card_commands::AdjustMota(value);
}

KESVAR_API std::int32_t KESVAR_CALL AdjustForeTime(std::int32_t value) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return kesvar::card_commands::AdjustForeTime(value);
}

KESVAR_API std::int32_t KESVAR_CALL AdjustBehindTime(std::int32_t value) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return kesvar::card_commands::AdjustBehindTime(value);
}

KESVAR_API std::int32_t KESVAR_CALL OmrGetSync(void) { return TheOmrInfo().cardFormat.syncCount; }

KESVAR_API std::int32_t KESVAR_CALL DownLoadToFlash(const char* path) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    // The path goes to the download whole; only the "W" command of OmrS cuts at its "/".
    return TheOmrInfo().DownLoadToFlash(path);
}

KESVAR_API std::int32_t KESVAR_CALL WriteVersion(const char* text) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return TheOmrInfo().WriteVersion(text);
}

KESVAR_API std::int32_t KESVAR_CALL ReadVersion(char* version) {
    const EndOfCall endOfCall;
    if (!Online()) return kOffline;
    return TheOmrInfo().ReadVersion(version);
}

}  // extern "C"
