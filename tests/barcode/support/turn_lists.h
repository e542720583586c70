// Hand-made turning-point lists for the thinning tests: the wave holds the value of entry i at
// index i, so every swing is the difference of two listed values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "barcode/wave.h"

namespace kesvar::testing {

// The turning points 0, 1, ..., n - 1.
inline TurnList Indices(std::size_t n) {
    TurnList turns;
    for (std::size_t i = 0; i < n; ++i) turns.push_back(static_cast<double>(i));
    return turns;
}

// Peaks of 200 at the even entries, valleys of 40 at the odd ones.
inline FineWave Alternating(std::size_t n) {
    FineWave wave;
    for (std::size_t i = 0; i < n; ++i) wave.push_back(i % 2 == 0 ? 200.0 : 40.0);
    return wave;
}

// The entries first .. last without those in gone.
inline std::vector<double> Range(int first, int last, const std::vector<double>& gone = {}) {
    std::vector<double> kept;
    for (int e = first; e <= last; ++e) {
        if (std::find(gone.begin(), gone.end(), e) == gone.end()) kept.push_back(e);
    }
    return kept;
}

}  // namespace kesvar::testing
