// Framing: what almost every exchange with the reader shares. The reader echoes a command
// byte for byte, then accepts it ("EN", or 0xFC 0xFC for a test command) or refuses it with a
// two-digit error code. A reply that is none of these leaves host and reader out of step: the
// code "18" is recorded and the link reconnected. The protocol and maintenance operations
// take this part rather than the whole reader state.
#pragma once

#include <string_view>

#include "link/ftdi_link.h"
#include "protocol/omr_error.h"

namespace kesvar {

class Framing {
public:
    static constexpr std::string_view kAccepted = "EN";

    Framing(FtdiLink& overLink, OmrError& recordingTo) : link(overLink), error(recordingTo) {}

    // Resets the error state, writes the command and reads its echo and its reply: 255 when
    // the reader answers accepted, 0 otherwise (a refusal or a link fault is recorded).
    int Exchange(std::string_view command, std::string_view accepted = kAccepted);
    // The link is open; otherwise "08" is recorded (nothing goes to the driver).
    bool LinkOpen();
    // Writes a command and reads its echo: false, after recording "10" and reconnecting,
    // when the echo is short or differs from the command; "08" on a closed link.
    bool WriteEchoed(std::string_view command);
    // Reads a two-byte reply: the accepted pair gives 255; two digits are recorded as the
    // code and give 0 (the reader refused and is still in step); anything else is a garbled
    // reply, 0.
    int ReadReply(std::string_view accepted = kAccepted);
    // Reads a two-byte status: two digits are a refusal, recorded as the code (true);
    // anything else, nothing included, is not looked at (false).
    bool ReadRefusal();
    // A reply that is none of the forms the exchange expects: code "18", link reconnected.
    void ReportGarbledReply();

    FtdiLink& link;
    OmrError& error;
};

}  // namespace kesvar
