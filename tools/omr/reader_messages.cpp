/*
 * Turns a two-digit reader code into its English text and joins code, text and the library's
 * message into one line; a code without an English text still gets a line, with that part left
 * out.
 */
#include "reader_messages.h"

#include <array>

namespace omr {
namespace {

// Indexed by the code's value; the same rendering as the table of docs/api.md.
constexpr std::array<const char*, 21> kEnglish = {
    "no error",
    "no card format",
    "sensor A: data overflow",
    "double sheet",
    "sensor A: format mark error",
    "sensor A: timing-mark line error",
    "command parameter error",
    "sensor A: paper jam (sync signal)",
    "communication error (not on line)",
    "sensor A: sync-mark count out of range",
    "transmission error",
    "sensors A and B: readings do not match",
    "sensor B: overflow",
    "sensor B: format mark error",
    "data missed while reading",
    "sensor B: timing-mark line error",
    "no paper",
    "sensor B: paper jam (sync signal)",
    "feedback signal error",
    "sensor B: sync-mark count exceeded",
    "the optical head needs adjusting",
};

// Compares with the ASCII digits directly, so the locale and negative char values play no part.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const char* EnglishMessage(std::string_view code) {
    if (code.size() != 2 || !IsDigit(code[0]) || !IsDigit(code[1])) return nullptr;
    // "17" gives 1 * 10 + 7 = 17, the index into kEnglish. "21" to "99" pass the digit test but
    // lie past the 21 entries and give null.
    const auto value = static_cast<std::size_t>((code[0] - '0') * 10 + (code[1] - '0'));
    return value < kEnglish.size() ? kEnglish[value] : nullptr;
}

std::string DescribeReaderError(const std::string& code, const std::string& message) {
    std::string text = "reader error " + code;
    if (const char* english = EnglishMessage(code)) text += std::string(": ") + english;
    if (!message.empty()) text += " (" + message + ")";
    return text;
}

}  // namespace omr
