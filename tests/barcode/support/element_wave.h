// Hand-made waveforms of flat bars and spaces for the element measurements: every element a
// run of equal samples, so that its measured width follows from its run length alone.
#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "barcode/wave.h"

namespace kesvar::test {

struct ElementWave {
    FineWave wave;
    std::vector<int> middles;  // per element, the sample at (run length - 1) / 2 into its run

    // 0, the middles and the last index: the list that the turning-point search would give.
    TurnList Turns() const {
        TurnList turns{0.0};
        for (const int middle : middles) turns.push_back(middle);
        turns.push_back(static_cast<double>(wave.size() - 1));
        return turns;
    }
    // The middles alone: the list that the thinning leaves for the readers.
    TurnList Elements() const { return TurnList(middles.begin(), middles.end()); }
};

// Runs of the given lengths, bar first, bars at 40 and spaces at 200 (a swing of 160, so
// that the 30 % threshold is exactly 48), with quiet paper of `quiet` samples at both ends.
// Measured from its middle, an inner run of length L is L + 1 wide; a first run of length L
// is 2 x (L - (L - 1) / 2) wide, a last one 2 x ((L - 1) / 2) + 4.
inline ElementWave FlatElements(std::span<const int> lengths, int quiet = 8) {
    constexpr double kBar = 40.0;
    constexpr double kSpace = 200.0;
    ElementWave out;
    out.wave.assign(static_cast<std::size_t>(quiet), kSpace);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        out.middles.push_back(static_cast<int>(out.wave.size()) + (lengths[i] - 1) / 2);
        out.wave.insert(out.wave.end(), static_cast<std::size_t>(lengths[i]),
                        i % 2 == 0 ? kBar : kSpace);
    }
    out.wave.insert(out.wave.end(), static_cast<std::size_t>(quiet), kSpace);
    return out;
}

// The run lengths of element widths given in modules, samplesPerModule samples a module.
inline std::vector<int> RunLengths(std::span<const double> modules, int samplesPerModule) {
    std::vector<int> lengths;
    for (const double m : modules) {
        lengths.push_back(static_cast<int>(std::lround(m * samplesPerModule)));
    }
    return lengths;
}

}  // namespace kesvar::test
