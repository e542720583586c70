#include "api/card_commands.h"

#include <cstdio>

#include "api/library.h"
#include "kesvar.h"
#include "protocol/command_text.h"

namespace kesvar::card_commands {

namespace {

// A time command: the letter and the value, or the letter, the magnitude of a negative value
// and " S". The magnitude is taken in 64 bits, so that the most negative value has one too.
void FormatTime(char (&command)[kCommandBufferSize], char letter, std::int32_t value) {
    if (value >= 0) {
        std::snprintf(command, sizeof command, "%c %d/", letter, value);
    } else {
        std::snprintf(command, sizeof command, "%c %lld S/", letter,
                      -static_cast<long long>(value));
    }
}

// Sends a setting command; a refused or failed one is sent once more. The first result is
// the result.
std::int32_t SendWithRetry(const char* command) {
    const std::int32_t result = OmrS(command);
    if (result <= 0) OmrS(command);
    return result;
}

// The step after a failed first command of ReadOneCard or PassOneCard: the reason is handed
// to the caller's buffer as OmrG hands over a pending error code. Only a pending code is
// collected, so the step never sends anything to the reader.
void DeliverPendingError(char* buffer) {
    if (TheOmrInfo().error.HasError()) OmrG(buffer);
}

// Ends the card with "-/", which clears the error state; after a failed step the state that
// step left (its code, collected or not) is put back, so that OmrGetError gives the reason.
void EndCard(bool failed) {
    const OmrError afterStep = TheOmrInfo().error;
    OmrS("-/");
    if (failed) TheOmrInfo().error = afterStep;
}

}  // namespace

std::int32_t ReadOneCard(std::int32_t first, std::int32_t second, char* result) {
    if (OmrS("R/") <= 0) {
        DeliverPendingError(result);
        return 0;
    }
    // Held back: OmrG sends it and fetches the record. A command that cannot be sent (numbers
    // of more than five digits) leaves nothing to fetch, and the read fails with its code.
    std::int32_t received = 0;
    if (OmrS(CardReadCommand(first, second).c_str()) > 0) {
        received = OmrG(result);
    } else {
        result[0] = '\0';
    }
    EndCard(received <= 0);
    return received;
}

std::int32_t PassOneCard(std::int32_t first, std::int32_t second, char* buffer) {
    if (OmrSetTest(first, second) <= 0) return -1;
    const std::int32_t result = OmrS("I 3/");
    if (result <= 0) DeliverPendingError(buffer);
    EndCard(result <= 0);
    return result;
}

std::int32_t AdjustGrayInfo(std::int32_t first, std::int32_t second) {
    char command[kCommandBufferSize];
    std::snprintf(command, sizeof command, "J %02d %02d/", second, first);
    return OmrS(command);
}

std::int32_t AdjustCardInfo(std::int32_t first, std::int32_t second) {
    char command[kCommandBufferSize];
    std::snprintf(command, sizeof command, "J %03d %02d/", first, second);
    return OmrS(command);
}

std::int32_t AdjustMota(std::int32_t value) {
    char command[kCommandBufferSize];
    std::snprintf(command, sizeof command, "MO %d/", value);
    return SendWithRetry(command);
}

std::int32_t AdjustForeTime(std::int32_t value) {
    char command[kCommandBufferSize];
    FormatTime(command, 'm', value);
    return SendWithRetry(command);
}

std::int32_t AdjustBehindTime(std::int32_t value) {
    char command[kCommandBufferSize];
    FormatTime(command, 'M', value);
    return SendWithRetry(command);
}

}  // namespace kesvar::card_commands
