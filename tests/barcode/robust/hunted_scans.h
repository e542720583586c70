// Scans on which the robust reader once misread, made again from the hunt's settings: symbols
// without a check character whose samples were overwritten in part, printed with voids and spots,
// or read with a length shorter than printed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "barcode/wave.h"

namespace kesvar::test {

struct HuntedScan {
    const char* name;
    int type;
    int length;         // the length read
    const char* right;  // the printed text, or "" where the length read is not the printed one
    const char* wrong;  // what the reader once read
    RawWave wave;
};

std::vector<HuntedScan> HuntedScans();

}  // namespace kesvar::test
