#include "protocol/omr_info.h"

#include <climits>
#include <cstring>

namespace kesvar {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsTwoDigits(const char* reply) { return IsDigit(reply[0]) && IsDigit(reply[1]); }

int DecimalValue(std::string_view text) {
    std::size_t i = 0;
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

int SampleBlock::Count() const {
    if (bytes.size() < 4) return 0;
    return DecimalValue(std::string_view(reinterpret_cast<const char*>(bytes.data()), 4));
}

int ExtractNumbers(std::string_view text, int* values, int maxValues, int maxDigits) {
    int count = 0;
    long long value = 0;
    int digits = 0;
    bool betweenNumbers = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (betweenNumbers) {
            if (!IsDigit(c)) continue;
            betweenNumbers = false;
            value = 0;
            digits = 0;
        }
        if (digits >= maxDigits) return -1;  // the values stored so far stay stored
        value = value * 10 + (c - '0');
        ++digits;
        const bool ends = i + 1 == text.size() || !IsDigit(text[i + 1]);
        if (ends) {
            if (count < maxValues) values[count] = static_cast<int>(value);
            ++count;
            betweenNumbers = true;
        }
    }
    return count;
}

OmrInfo::OmrInfo() : link(std::make_unique<FtdiLink>()) { cardData[0] = '\0'; }

OmrInfo::~OmrInfo() { Release(); }

void OmrInfo::Release() {
    sensorDataA.reset();
    sensorDataB.reset();
    if (online && link) {
        link->Close();
        online = false;
    }
    link.reset();  // closes the device once more (a no-op now) and unloads the driver
}

char OmrInfo::PreParse(std::string_view command) {
    std::size_t start = 0;
    while (start < command.size() && command[start] == ' ') ++start;
    if (start == command.size()) return 'e';
    const char c = command[start];

    if (c == 'r' || IsDigit(c)) {  // a card-read command
        std::array<int, 2> numbers{};
        if (ExtractNumbers(command, numbers.data(), 2, 5) == 0) {
            statusReplyPending = true;
        } else {
            statusReplyPending = false;
            readArgs = numbers;
            cardReadPending = true;
        }
        return c;
    }

    if (c == 'I') {              // a test command: the first number is the sub-command
        std::array<int, 5> n{};  // arguments the command does not carry are taken as 0
        if (ExtractNumbers(command, n.data(), 5, 5) == 0) {
            error.SetCode("06");
            return 'e';
        }
        switch (n[0]) {
            case 0:
                i0Pending = true;
                i0Args = {n[1], n[2]};
                break;
            case 1:
            case 2:
                i12Pending = true;
                i12Sub = n[0];
                i12Args = {n[1], n[2], n[3], n[4]};
                break;
            case 3:
                i3Pending = true;
                break;
            case 4:
                i4Pending = true;
                break;
            case 5:
                i5Pending = true;
                i5Args = {n[1], n[2]};
                break;
            case 6:
                i6Pending = true;
                i6Arg = n[1];
                break;
            default:
                break;
        }
        return 'I';
    }
    return c;
}

}  // namespace kesvar
