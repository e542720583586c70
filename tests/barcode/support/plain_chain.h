// The front end of the chain written out plainly from its formulas, one value at a time: the
// reference that the library's vector paths are checked against, value for value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "barcode/wave.h"

namespace kesvar::reference {

// x[i] = (3 x[i] + x[i-1] + x[i+1]) / 5 in increasing order, the new x[i-1] feeding in.
inline void SmoothWave(RawWave& x) {
    for (std::size_t i = 1; i + 1 < x.size(); ++i) x[i] = (3.0 * x[i] + x[i - 1] + x[i + 1]) / 5.0;
}

// The B-spline at t = k / factor rounded to float: the segment as the whole part of t (held
// within the last segment), control points padded with the extrapolated ends, the weights and
// the running sum rounded to float, products in double. Samples positions up to 2^24.
inline FineWave InterpolateWave(const RawWave& source, int factor) {
    FineWave fine;
    const int n = static_cast<int>(source.size());
    if (n < 2 || factor < 1) return fine;
    std::vector<float> y(source.begin(), source.end());
    auto at = [&](int i) -> double {
        if (i < 0) return 2.0 * y[0] - y[1];
        if (i >= n) return 2.0 * y[n - 1] - y[n - 2];
        return y[static_cast<std::size_t>(i)];
    };
    for (long long k = 0; k <= static_cast<long long>(factor) * (n - 1); ++k) {
        const float t = static_cast<float>(static_cast<double>(k) / factor);
        const int lower = t < 1.0f ? 0 : std::min(static_cast<int>(t), n - 2);
        const double u = static_cast<float>(static_cast<double>(t) - lower);
        const double weights[4] = {
            static_cast<float>((u * (u * (3.0 - u) - 3.0) + 1.0) / 6.0),
            static_cast<float>((u * u * (3.0 * u - 6.0) + 4.0) / 6.0),
            static_cast<float>((u * (u * (3.0 - 3.0 * u) + 3.0) + 1.0) / 6.0),
            static_cast<float>(u * u * u / 6.0)};
        float sum = 0.0f;
        for (int j = 0; j < 4; ++j) sum = static_cast<float>(sum + weights[j] * at(lower - 1 + j));
        fine.push_back(sum);
    }
    return fine;
}

// 0, every position where the direction changes (the end of a plateau), the last index; the
// first change between neighbours sets the direction.
inline TurnList FindTurnPoints(const FineWave& x) {
    TurnList turns;
    const std::size_t n = x.size();
    if (n == 0) return turns;
    std::size_t i = 1;
    while (i < n && x[i - 1] == x[i]) ++i;
    bool rising = i < n && x[i - 1] < x[i];
    turns.push_back(0.0);
    for (std::size_t j = i + 1; j < n; ++j) {
        if (x[j - 1] < x[j] && !rising) {
            turns.push_back(static_cast<double>(j - 1));
            rising = true;
        } else if (x[j - 1] > x[j] && rising) {
            turns.push_back(static_cast<double>(j - 1));
            rising = false;
        }
    }
    if (n > 1) turns.push_back(static_cast<double>(n - 1));
    return turns;
}

}  // namespace kesvar::reference
