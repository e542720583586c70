// The front end of the chain written out plainly from its formulas, one value at a time: the
// reference that the library's vector paths are checked against, value for value.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "barcode/code128/code128_reader.h"

#include "barcode/wave.h"

namespace kesvar::reference {

// x[i] = (3 x[i] + x[i-1] + x[i+1]) / 5 in increasing order, the new x[i-1] feeding in.
inline void SmoothWave(RawWave& x) {
    for (std::size_t i = 1; i + 1 < x.size(); ++i) x[i] = (3.0 * x[i] + x[i - 1] + x[i + 1]) / 5.0;
}

// The B-spline at t = k / factor rounded to float: the segment as the whole part of t (held
// within the last segment), control points padded with the extrapolated ends, the weights and
// the running sum rounded to float, products in double. Samples positions up to 2^24. The
// values are kept as doubles, apart from the library's own storage of them.
using PlainWave = std::vector<double>;

inline PlainWave InterpolateWave(const RawWave& source, int factor) {
    PlainWave fine;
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
template <typename Wave>
TurnList FindTurnPoints(const Wave& x) {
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

// Code 128's reduction of the turning points, each entry merged and removed one at a time.
namespace code128 {

template <typename Wave>
double At(const Wave& wave, double entry) {
    return wave[static_cast<std::size_t>(entry)];
}

// The smallest swing above 3.0 between neighbouring entries, less half a level; never below
// 3.0. Small swings are noise on a flat stretch and do not count.
template <typename Wave>
double PlateauTolerance(const Wave& wave, const TurnList& turns) {
    constexpr double kNoiseSwing = 3.0;
    double smallest = 1e10;
    for (std::size_t i = 1; i < turns.size(); ++i) {
        const double swing = std::fabs(At(wave, turns[i]) - At(wave, turns[i - 1]));
        if (swing > kNoiseSwing && swing < smallest) smallest = swing;
    }
    const double tolerance = smallest - 0.5;
    return tolerance < kNoiseSwing ? kNoiseSwing : tolerance;
}

// Moves every entry to the middle of the stretch around it that stays within tolerance of
// its value, and drops the later entries that fall inside that stretch.
template <typename Wave>
void MergePlateaus(const Wave& wave, TurnList& turns, double tolerance) {
    for (std::size_t k = 0; k < turns.size(); ++k) {
        const auto idx = static_cast<std::size_t>(turns[k]);
        const double level = wave[idx];
        // Sample 0 is never part of a stretch that starts to the left of the entry.
        std::size_t left = idx;
        for (std::size_t i = idx; i > 1 && std::fabs(wave[i - 1] - level) <= tolerance; --i) {
            left = i - 1;
        }
        std::size_t right = idx;
        for (std::size_t j = idx + 1; j < wave.size() && std::fabs(wave[j] - level) <= tolerance;
             ++j) {
            right = j;
        }
        if (right == left) continue;
        turns[k] = static_cast<double>(left + right) * 0.5;
        std::size_t next = k + 1;
        while (next < turns.size() && turns[next] <= static_cast<double>(right)) ++next;
        turns.erase(turns.begin() + static_cast<std::ptrdiff_t>(k + 1),
                    turns.begin() + static_cast<std::ptrdiff_t>(next));
    }
}

// Drops entries at the end whose step into the symbol is the smaller (signed), the first end
// on a tie, until the list has the target length. Two entries are the least it can compare.
template <typename Wave>
void TrimToLength(const Wave& wave, TurnList& turns, std::int64_t target) {
    while (static_cast<std::int64_t>(turns.size()) > target && turns.size() >= 2) {
        const std::size_t last = turns.size() - 1;
        const double firstStep = At(wave, turns[1]) - At(wave, turns[0]);
        const double lastStep = At(wave, turns[last - 1]) - At(wave, turns[last]);
        if (lastStep < firstStep) {
            turns.pop_back();
        } else {
            turns.erase(turns.begin());
        }
    }
}

}  // namespace code128

template <typename Wave>
void ReduceTurnsCode128(const Wave& wave, TurnList& turns, int pairCount) {
    const double tolerance = code128::PlateauTolerance(wave, turns);
    code128::MergePlateaus(wave, turns, tolerance);
    code128::TrimToLength(wave, turns, Code128ElementCount(pairCount));
}

}  // namespace kesvar::reference
