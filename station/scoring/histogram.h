// The histogram of a batch's totals, as bins and as a PNG drawn with cairo.
#pragma once

#include <string>
#include <vector>

#include "scores.h"

namespace kesvar::station {

struct HistogramBin {
    double from = 0;  // the bin holds the totals from `from` up to, not including, `to`
    double to = 0;
    int count = 0;
};

// Bins of a width of 1, 2 or 5 times a power of ten (at most 25 bins) over what a sheet
// can score, widened to every total given. The highest total has a bin of its own
// beginning with it when it falls on a bin's edge (with whole points: one bar per score).
std::vector<HistogramBin> HistogramBins(const std::vector<double>& totals, ScoreRange range);

// Writes the histogram as a PNG of 800 x 400 pixels; the error when the file cannot be
// written, else "".
std::string WriteHistogramPng(const std::vector<HistogramBin>& bins, const std::string& title,
                              const std::string& path);
// The same PNG as bytes ("" when cairo cannot encode it).
std::string HistogramPng(const std::vector<HistogramBin>& bins, const std::string& title);

}  // namespace kesvar::station
