/*
 * Sends a command and checks the reader's answer in two stages, the echo first and the two-byte
 * reply second. Either stage records its failure in the shared error state. A wrong echo or
 * garbled reply also reconnects the link, while a two-digit refusal leaves it as it is.
 */
#include "protocol/framing.h"

#include "kesvar.h"
#include "protocol/text.h"

namespace kesvar {

int Framing::Exchange(std::string_view command, std::string_view accepted) {
    error.Reset();
    if (!WriteEchoed(command))
        return KESVAR_FAILED;  // the reply is not read: the link starts afresh
    return ReadReply(accepted);
}

bool Framing::LinkOpen() {
    if (link.IsOpen()) return true;
    error.SetCode(OmrError::kNotOnline);
    return false;
}

bool Framing::WriteEchoed(std::string_view command) {
    if (!LinkOpen()) return false;
    link.WriteBytes(command.data(), static_cast<int>(command.size()));
    if (!link.ReadsExactly(command)) {
        error.SetCode(OmrError::kTransmissionError);
        link.Reconnect();
        return false;
    }
    return true;
}

int Framing::ReadReply(std::string_view accepted) {
    char reply[3] = {};
    const int got = link.ReadBytes(reply, 2);
    // Digits are tested before the accepted text: with "EN" accepted, "18" records code 18, while
    // "E7" or a single byte falls through as garbled.
    if (got == 2 && IsTwoDigits(reply)) {
        error.SetCode(reply[0], reply[1]);  // refused: the reader is still in step
        return KESVAR_FAILED;
    }
    if (got == 2 && std::string_view(reply, 2) == accepted) return KESVAR_OK;
    ReportGarbledReply();
    return KESVAR_FAILED;
}

bool Framing::ReadRefusal() {
    char status[3] = {};
    // A short read and a pair that is not two digits both give false and set no error.
    if (link.ReadBytes(status, 2) != 2 || !IsTwoDigits(status)) return false;
    error.SetCode(status[0], status[1]);
    return true;
}

void Framing::ReportGarbledReply() {
    error.SetCode(OmrError::kFeedbackError);
    if (link.IsOpen()) link.Reconnect();  // a closed link is opened again only by OmrInit
}

}  // namespace kesvar
