/*
 * Converts between waveform samples and decimal text. Parsing reads a stream one character at a
 * time, gathers non-blank characters into a token and turns each finished token into a sample. The
 * first bad token or surplus sample ends the parse with an error, and samples read before it stay
 * in the result, so check Ok() first. Formatting goes the other way, from raw bytes to lines of
 * numbers.
 */
#include "waveform.h"

#include <algorithm>
#include <cctype>

#include "text.h"

namespace omr {
namespace {

// Longer than any sample value, leading zeros included, that SampleValue takes.
constexpr std::size_t kLongestToken = 8;

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// 0 to 255 written in decimal digits only; leading zeros allowed.
bool SampleValue(const std::string& token, double& value) {
    // The length cap also keeps the sum below within int: eight digits reach at most 99999999.
    if (token.empty() || token.size() > kLongestToken) return false;
    int number = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number > 255) return false;
    value = number;
    return true;
}

}  // namespace

ParsedWave ParseWave(std::istream& in) {
    ParsedWave wave;
    std::string token;
    int line = 1, tokenLine = 1;
    char c;
    // Ends the current token; an empty one counts as success, so runs of blanks are harmless.
    const auto take = [&]() {
        if (token.empty()) return true;
        double value = 0;
        if (!SampleValue(token, value)) {
            wave.error = "line " + std::to_string(tokenLine) + ": '" + EscapeBytes(token) +
                         "' is not a number from 0 to 255";
            return false;
        }
        if (wave.samples.size() == kMaxSamples) {
            wave.error = "more than " + std::to_string(kMaxSamples) +
                         " samples: a reader sends at most that many";
            return false;
        }
        wave.samples.push_back(value);
        token.clear();
        return true;
    };
    while (in.get(c)) {
        if (!IsBlank(c)) {
            if (token.empty()) tokenLine = line;
            token += c;
            // A token far longer than any number is refused at once: the input may not end.
            if (token.size() > kLongestToken && !take()) return wave;
            continue;
        }
        if (!take()) return wave;
        if (c == '\n') ++line;
    }
    // The last number may have no white space after it.
    if (!take()) return wave;
    if (wave.samples.empty()) wave.error = "no samples: the input holds no numbers";
    return wave;
}

std::string FormatWave(const std::string& bytes, std::size_t perLine) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
        // With perLine 20, i = 19 ends the first line; perLine must not be zero.
        out += (i + 1) % perLine == 0 || i + 1 == bytes.size() ? '\n' : ' ';
    }
    return out;
}

}  // namespace omr
