// Captured barcode waveforms as text: the raw samples as the reader sends them after "PR/",
// decimal numbers 0 to 255 separated by white space.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "kesvar.h"

namespace omr {

// The reader's sample count has four digits.
constexpr std::size_t kMaxSamples = KESVAR_MAX_SAMPLES;

struct ParsedWave {
    std::vector<double> samples;
    std::string error;  // "line 3: 'x7' is not a number from 0 to 255"

    bool Ok() const { return error.empty(); }
};

ParsedWave ParseWave(std::istream& in);

// The samples as text, count per line.
std::string FormatWave(const std::string& bytes, std::size_t perLine = 20);

}  // namespace omr
