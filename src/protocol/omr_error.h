// OmrError: the last two-digit error code, whether it has been collected, and the GBK
// message of every code from 00 to 20.
#pragma once

#include <array>
#include <string_view>

#include "kesvar.h"

namespace kesvar {

class OmrError {
public:
    static constexpr int kMessageCount = 21;
    // The codes that the library records itself.
    static constexpr std::string_view kNoError = "00";
    static constexpr std::string_view kParameterError = KESVAR_CODE_PARAMETER;
    static constexpr std::string_view kNotOnline = KESVAR_CODE_NOT_ONLINE;
    static constexpr std::string_view kTransmissionError = KESVAR_CODE_TRANSMISSION;
    static constexpr std::string_view kFeedbackError = KESVAR_CODE_FEEDBACK;

    OmrError() { Reset(); }

    // Code "00", nothing pending.
    void Reset();
    // Records a code (two characters) as pending.
    void SetCode(char first, char second);
    void SetCode(std::string_view twoCharacters) { SetCode(twoCharacters[0], twoCharacters[1]); }
    // Collects the code: its two characters and a zero into a buffer of at least 3 bytes.
    void CopyCode(char* buffer);
    // Collects the message of the code with a zero into a buffer of at least 24 bytes; a code
    // without a message (above 20) gives the empty text.
    void CopyMessage(char* buffer);

    // The message of a code, empty for a code without one.
    static std::string_view Message(int code);

    std::string_view Code() const { return {code.data(), 2}; }
    bool HasError() const { return hasError; }
    // Marks the code collected and keeps it.
    void MarkCollected() { hasError = false; }

private:
    int CodeValue() const;

    std::array<char, 3> code{};
    bool hasError = false;
};

}  // namespace kesvar
