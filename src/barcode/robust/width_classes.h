// Narrow and wide elements measured against the group they belong to (a Code 39 character,
// the five bars or five spaces of an Interleaved 2 of 5 digit): the widest are the wide
// ones, and every element must lie near the mean of its own class. Whether the two means lie
// apart by a ratio the symbologies allow is for the caller to check, on widths freed of the
// ink spread.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

namespace kesvar::robust {

// Wide to narrow: the symbologies print 2 to 3; a scan's blur and ink spread widen the span.
constexpr double kMinWideRatio = 1.7;
constexpr double kMaxWideRatio = 3.6;
// How far an element may lie from its class mean, as a share of the distance between the
// narrow and the wide mean.
constexpr double kClassTolerance = 0.33;

// The wide elements of a pattern text ("1" wide) as bits, element j in bit j.
constexpr unsigned MaskOf(std::string_view pattern) {
    unsigned mask = 0;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
        if (pattern[j] == '1') mask |= 1u << j;
    }
    return mask;
}

inline bool RatioAllowed(double narrow, double wide) {
    return narrow > 0 && wide >= kMinWideRatio * narrow && wide <= kMaxWideRatio * narrow;
}

struct WidthClasses {
    unsigned wideMask = 0;  // bit j set: element j is wide
    double narrow = 0;      // the class means
    double wide = 0;
    bool valid = false;

    // Whether a width of another element fits the class given, within the tolerance.
    bool Fits(double width, bool isWide, double tolerance = kClassTolerance) const {
        const double position = (width - narrow) / (wide - narrow);
        return std::fabs(position - (isWide ? 1.0 : 0.0)) <= tolerance;
    }
};

// The wideCount widest of the widths as bits, the earlier of two equal widths first: a search
// for the widest of the rest, wideCount times. (A single pass keeping the widest in order, a
// rank of every width by all the others and searches without branches all took longer on the
// widths of scans.)
template <std::size_t N>
unsigned WidestBySearch(const std::array<double, N>& widths, std::size_t wideCount) {
    unsigned mask = 0;
    for (std::size_t k = 0; k < wideCount; ++k) {
        std::size_t widest = N;
        for (std::size_t j = 0; j < N; ++j) {
            if ((mask >> j & 1u) == 0 && (widest == N || widths[j] > widths[widest])) widest = j;
        }
        mask |= 1u << widest;
    }
    return mask;
}

// What WidestBySearch gives, mostly without its searches, whose branches follow the widths:
// where exactly wideCount widths lie above their mean, each of them is wider than every other
// width (none of which is above it, nor is any not a number, as the mean then would be none and
// no width above it), so they are the widest, which the searches mark in any order. Elsewhere
// the searches.
template <std::size_t N>
unsigned WidestMask(const std::array<double, N>& widths, std::size_t wideCount) {
    std::array<double, 2> sums{};  // in two halves, which need not wait for each other
    for (std::size_t j = 0; j < N; ++j) sums[j % 2] += widths[j];
    const double mean = (sums[0] + sums[1]) / static_cast<double>(N);
    unsigned above = 0;
    std::size_t count = 0;
    for (std::size_t j = 0; j < N; ++j) {
        const bool wide = widths[j] > mean;
        above |= static_cast<unsigned>(wide) << j;
        count += wide ? 1 : 0;
    }
    return count == wideCount ? above : WidestBySearch(widths, wideCount);
}

// Whether the elements of the mask are wider than every other one (and all are numbers): then
// they are the widest that WidestMask marks, whatever their order.
template <std::size_t N>
bool WidestAre(const std::array<double, N>& widths, unsigned mask) {
    double narrowestMarked = std::numeric_limits<double>::infinity();
    double widestOther = -std::numeric_limits<double>::infinity();
    bool numbers = true;
    for (std::size_t j = 0; j < N; ++j) {
        numbers = numbers && !std::isnan(widths[j]);
        if ((mask >> j & 1u) != 0) {
            narrowestMarked = std::min(narrowestMarked, widths[j]);
        } else {
            widestOther = std::max(widestOther, widths[j]);
        }
    }
    return numbers && narrowestMarked > widestOther;
}

// The classes of widths whose wide ones the mask gives.
template <std::size_t N>
WidthClasses CheckedClasses(const std::array<double, N>& widths, unsigned wideMask,
                            std::size_t wideCount) {
    WidthClasses classes;
    classes.wideMask = wideMask;
    for (std::size_t j = 0; j < N; ++j) {
        ((wideMask >> j & 1u) != 0 ? classes.wide : classes.narrow) += widths[j];
    }
    classes.wide /= static_cast<double>(wideCount);
    classes.narrow /= static_cast<double>(N - wideCount);
    if (!(classes.narrow > 0 && classes.wide > classes.narrow)) return classes;
    for (std::size_t j = 0; j < N; ++j) {
        if (!classes.Fits(widths[j], (wideMask >> j & 1u) != 0)) return classes;
    }
    classes.valid = true;
    return classes;
}

// Marks the wideCount widest of the widths as wide and checks the classes.
template <std::size_t N>
WidthClasses ClassifyWidths(const std::array<double, N>& widths, std::size_t wideCount) {
    return CheckedClasses(widths, WidestMask(widths, wideCount), wideCount);
}

// The value of rank n / 2 (counted from 0, in increasing order) of at most kSortedValues
// values, every one above zero, sorted by insertion into a copy on the stack. Values above zero
// that compare equal are one number to the bit (no NaN, no zero of either sign), so it is the
// value every selection gives.
constexpr std::size_t kSortedValues = 16;
inline double MiddleOfPositives(const double* values, std::size_t n) {
    std::array<double, kSortedValues> sorted;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        std::size_t j = i;
        for (; j > 0 && sorted[j - 1] > v; --j) sorted[j] = sorted[j - 1];
        sorted[j] = v;
    }
    return sorted[n / 2];
}

// The median of a few values (the upper one of the two middle values). Up to kSortedValues
// values all above zero (the narrow means the readers take, nearly always) by
// MiddleOfPositives, which took less time than the library's selection on so few; other values
// selected in a copy, on the stack for up to kStackValues values, else in one kept per thread.
constexpr std::size_t kStackValues = 64;
template <typename Values>
double Median(const Values& values) {
    const std::size_t n = std::size(values);
    if (n > 0 && n <= kSortedValues) {
        bool positive = true;
        for (const double v : values) positive &= v > 0;
        if (positive) return MiddleOfPositives(std::data(values), n);
    }
    const auto select = [](double* first, double* last) {
        double* middle = first + (last - first) / 2;
        std::nth_element(first, middle, last);
        return *middle;
    };
    if (n <= kStackValues) {
        std::array<double, kStackValues> copy;
        std::copy(values.begin(), values.end(), copy.begin());
        return select(copy.data(), copy.data() + n);
    }
    static thread_local std::vector<double> copy;
    copy.assign(values.begin(), values.end());
    return select(copy.data(), copy.data() + copy.size());
}

// How far a character's narrow width (Code 39) or a digit's of one kind (Interleaved 2 of 5)
// may lie from the symbol's median of them, as a share of it.
constexpr double kPitchDrift = 0.3;

// Whether every narrow width lies within kPitchDrift of their median: one module throughout.
template <typename Values>
bool SteadyPitch(const Values& narrows, double median) {
    for (const double n : narrows) {
        if (std::fabs(n / median - 1) > kPitchDrift) return false;
    }
    return true;
}

}  // namespace kesvar::robust
