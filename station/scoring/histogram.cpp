/*
 * Sorts a batch's totals into bins of a round width and draws them with cairo as a bar chart, as a
 * PNG in a file or in a string. HistogramBins settles the edges and the counts. Both PNG functions
 * pass such bins to DrawHistogram, which paints background, bars, axes and title on a new surface;
 * they encode that surface and then destroy it. Bars and count labels are scaled by the same
 * number, the count of the fullest bin.
 */
#include "histogram.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kesvar::station {
namespace {

constexpr int kWidth = 800, kHeight = 400;
constexpr double kLeft = 60, kRight = 20, kTop = 40, kBottom = 50;
constexpr int kMostBins = 25;

// Takes the smallest step of 1, 2, 5 or 10 times a power of ten that is not below span / 25. A
// span of 300 gives raw 12 and power 10; 10 is too small, so the width is 20.
double BinWidth(double span) {
    // This also keeps a span of zero away from the logarithm. Beyond it raw is above 1, so the
    // widths are whole numbers.
    if (span <= kMostBins) return 1;
    const double raw = span / kMostBins;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) return factor * power;
    }
    // Reached when raw lies between 5 and 10 times the power: a span of 200 gives raw 8 and the
    // width 10.
    return 10 * power;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// alignX is the share of the text's width that lies left of x: 0.5 centres it, 1 ends it at x. The
// font size must be set before, since the extents are measured with it.
void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - extents.width * alignX, y);
    cairo_show_text(cr, text.c_str());
}

void DrawAxes(cairo_t* cr, const std::vector<HistogramBin>& bins, int most, double barWidth) {
    const double plotHeight = kHeight - kTop - kBottom;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, kLeft, kTop);
    cairo_line_to(cr, kLeft, kHeight - kBottom);
    cairo_line_to(cr, kWidth - kRight, kHeight - kBottom);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 12);
    // Whole division, at least 1 so that the loop advances. With most 23 the step is 4 and the
    // labels run 0, 4, ... 20, so the fullest count need not be labelled. most must not be 0, as
    // it divides below.
    const int step = std::max(1, most / 5);
    for (int count = 0; count <= most; count += step) {
        const double y = kHeight - kBottom - plotHeight * count / most;
        Text(cr, kLeft - 6, y + 4, std::to_string(count), 1.0);
    }
    // With 25 bins every second one is labelled, 13 in all, to keep the numbers apart.
    const std::size_t labelEvery = std::max<std::size_t>(1, bins.size() / 12);
    for (std::size_t i = 0; i < bins.size(); i += labelEvery) {
        Text(cr, kLeft + barWidth * (static_cast<double>(i) + 0.5), kHeight - kBottom + 16,
             Number(bins[i].from), 0.5);
    }
    Text(cr, (kLeft + kWidth - kRight) / 2, kHeight - 12, "total", 0.5);
    Text(cr, kLeft - 6, kTop - 12, "sheets", 0.5);
}

}  // namespace

std::vector<HistogramBin> HistogramBins(const std::vector<double>& totals, ScoreRange range) {
    double lowest = range.lowest, highest = range.highest;
    for (const double total : totals) {
        lowest = std::min(lowest, total);
        highest = std::max(highest, total);
    }
    const double width = BinWidth(highest - lowest);
    // The first edge is a multiple of the width. Lowest -3 and highest 97 give width 5, start -5
    // and floor(102 / 5) + 1 = 21 bins; the added one holds a highest total that falls on an edge.
    const double start = std::floor(lowest / width) * width;
    const auto count = static_cast<std::size_t>(std::floor((highest - start) / width)) + 1;
    std::vector<HistogramBin> bins;
    for (std::size_t i = 0; i < count; ++i) {
        const double from = start + width * static_cast<double>(i);
        bins.push_back({from, from + width, 0});
    }
    for (const double total : totals) {
        const auto i = std::min(count - 1, static_cast<std::size_t>(std::floor((total - start) / width)));
        ++bins[i].count;
    }
    return bins;
}

namespace {

// The histogram drawn on a surface of its own; the caller destroys it.
cairo_surface_t* DrawHistogram(const std::vector<HistogramBin>& bins, const std::string& title) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Starting at 1 keeps the divisions by most defined when every bin is empty.
    int most = 1;
    for (const HistogramBin& bin : bins) most = std::max(most, bin.count);
    const double barWidth = (kWidth - kLeft - kRight) / static_cast<double>(std::max<std::size_t>(1, bins.size()));
    const double plotHeight = kHeight - kTop - kBottom;
    cairo_set_source_rgb(cr, 0.22, 0.42, 0.69);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const double height = plotHeight * bins[i].count / most;
        // y grows downwards, so a bar starts at its top: with most 8, a count of 4 is 155 of the
        // 310 pixels high and starts at 350 - 155 = 195. One pixel is left free on either side.
        cairo_rectangle(cr, kLeft + barWidth * static_cast<double>(i) + 1, kHeight - kBottom - height,
                        barWidth - 2, height);
    }
    // Fills all bars at once and clears the path; otherwise the stroke in DrawAxes would outline
    // them too.
    cairo_fill(cr);
    DrawAxes(cr, bins, most, barWidth);
    cairo_set_font_size(cr, 14);
    Text(cr, kWidth / 2.0, 24, title, 0.5);
    cairo_destroy(cr);
    return surface;
}

// cairo may hand over the PNG in several pieces, so each is appended to the string behind closure.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string WriteHistogramPng(const std::vector<HistogramBin>& bins, const std::string& title,
                              const std::string& path) {
    cairo_surface_t* surface = DrawHistogram(bins, title);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    // Must come before the reset below: cairo expects none of its objects to be alive when its
    // static data is released.
    cairo_surface_destroy(surface);
    // cairo's font caches and fontconfig's configuration are released now rather than left
    // to the end of the process; the next drawing loads them again.
    cairo_debug_reset_static_data();
    // Comes after cairo's reset, because cairo's font caches hold fontconfig objects.
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) {
        return "cannot write " + path + ": " + cairo_status_to_string(status);
    }
    return {};
}

std::string HistogramPng(const std::vector<HistogramBin>& bins, const std::string& title) {
    cairo_surface_t* surface = DrawHistogram(bins, title);
    std::string png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, AppendBytes, &png);
    cairo_surface_destroy(surface);
    // After a failure the bytes gathered so far are dropped, so a caller gets a whole PNG or
    // nothing.
    return status == CAIRO_STATUS_SUCCESS ? png : std::string();
}

}  // namespace kesvar::station
