/*
 * Draws a chart into an image in memory and writes it as a PNG. WritePlot derives one Frame from
 * the data, and the axes and series place their points through it, so they agree on the scale. The
 * order of drawing is the order of layers: grid first, then the series clipped to the plot area,
 * then the legend. Colour, font and line width persist in the cairo context between calls; the
 * legend relies on the font face that DrawAxes selected.
 */
#include "plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace omr {
namespace {

constexpr int kWidth = 1200, kHeight = 480;
// Margins in pixels around the plot area, which is left with 1200 - 70 - 20 = 1110 by 480 - 40 -
// 50 = 390.
constexpr double kLeft = 70, kRight = 20, kTop = 40, kBottom = 50;

// Maps data to pixels. Both ranges must have a span above zero, or X and Y divide by zero; FrameOf
// ensures it for x, while y comes from the plot as given.
struct Frame {
    double xMin, xMax, yMin, yMax;
    double X(double x) const {
        return kLeft + (x - xMin) / (xMax - xMin) * (kWidth - kLeft - kRight);
    }
    // Cairo's y grows downwards, hence the subtraction: with a range of 0 to 255, 0 lands at 430
    // and 255 at 40.
    double Y(double y) const {
        return kHeight - kBottom - (y - yMin) / (yMax - yMin) * (kHeight - kTop - kBottom);
    }
};

Frame FrameOf(const Plot& plot) {
    Frame frame{0, 1, plot.yMin, plot.yMax};
    // Until the first value is seen the range is only the placeholder 0 to 1; without this flag,
    // data from 50 to 90 would be drawn from 0.
    bool any = false;
    for (const PlotSeries& series : plot.series) {
        for (const double x : series.x) {
            frame.xMin = any ? std::min(frame.xMin, x) : x;
            frame.xMax = any ? std::max(frame.xMax, x) : x;
            any = true;
        }
    }
    // A single point, or equal x values, would give a span of zero.
    if (frame.xMax <= frame.xMin) frame.xMax = frame.xMin + 1;
    return frame;
}

// A tick spacing of 1, 2 or 5 times a power of ten that gives about count ticks.
double TickStep(double span, int count) {
    // For a span of 255 and a count of 5, raw is 51 and power 10; 10, 20 and 50 are too small, so
    // the step is 100. The span must be above zero for the logarithm.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) return factor * power;
    }
    return 10 * power;
}

// alignX is the share of the text's width that lies left of x: 0 starts there, 0.5 centres, 1 ends
// there. y is the baseline.
void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - extents.width * alignX, y);
    cairo_show_text(cr, text.c_str());
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void DrawAxes(cairo_t* cr, const Frame& frame, const Plot& plot) {
    cairo_set_line_width(cr, 1);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    const double xStep = TickStep(frame.xMax - frame.xMin, 10);
    // Starts at the first multiple of the step inside the range: from 130 with a step of 50, at
    // 150.
    for (double x = std::ceil(frame.xMin / xStep) * xStep; x <= frame.xMax; x += xStep) {
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
        cairo_move_to(cr, frame.X(x), kTop);
        cairo_line_to(cr, frame.X(x), kHeight - kBottom);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        Text(cr, frame.X(x), kHeight - kBottom + 16, Number(x), 0.5);
    }
    const double yStep = TickStep(frame.yMax - frame.yMin, 5);
    for (double y = std::ceil(frame.yMin / yStep) * yStep; y <= frame.yMax; y += yStep) {
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
        cairo_move_to(cr, kLeft, frame.Y(y));
        cairo_line_to(cr, kWidth - kRight, frame.Y(y));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        Text(cr, kLeft - 6, frame.Y(y) + 4, Number(y), 1.0);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
    cairo_stroke(cr);
    Text(cr, (kLeft + kWidth - kRight) / 2, kHeight - 12, plot.xLabel, 0.5);
    // The rotation is undone by the restore; without it the title would be turned as well.
    cairo_save(cr);
    cairo_translate(cr, 18, (kTop + kHeight - kBottom) / 2);
    cairo_rotate(cr, -M_PI / 2);
    Text(cr, 0, 0, plot.yLabel, 0.5);
    cairo_restore(cr);
    cairo_set_font_size(cr, 15);
    Text(cr, kLeft, kTop - 14, plot.title, 0.0);
}

void DrawSeries(cairo_t* cr, const Frame& frame, const PlotSeries& series) {
    cairo_set_source_rgb(cr, series.red, series.green, series.blue);
    // Surplus values in the longer of the two lists are not drawn.
    const std::size_t n = std::min(series.x.size(), series.y.size());
    switch (series.style) {
        case PlotSeries::Style::Line:
            cairo_set_line_width(cr, 1.2);
            for (std::size_t i = 0; i < n; ++i) {
                if (i == 0)
                    cairo_move_to(cr, frame.X(series.x[i]), frame.Y(series.y[i]));
                else
                    cairo_line_to(cr, frame.X(series.x[i]), frame.Y(series.y[i]));
            }
            cairo_stroke(cr);
            break;
        case PlotSeries::Style::Points:
            for (std::size_t i = 0; i < n; ++i) {
                cairo_arc(cr, frame.X(series.x[i]), frame.Y(series.y[i]), 2.5, 0, 2 * M_PI);
                // Filling clears the path; otherwise cairo would join each circle to the next with
                // a line.
                cairo_fill(cr);
            }
            break;
        case PlotSeries::Style::Bars: {
            // A bar takes 70% of an even share of the width, at least one pixel: 100 bars are 7.77
            // wide each.
            const double width = std::max(
                1.0, (kWidth - kLeft - kRight) / std::max<double>(1, static_cast<double>(n)) * 0.7);
            for (std::size_t i = 0; i < n; ++i) {
                const double top = frame.Y(std::clamp(series.y[i], frame.yMin, frame.yMax));
                cairo_rectangle(cr, frame.X(series.x[i]) - width / 2, top, width,
                                frame.Y(frame.yMin) - top);
            }
            cairo_fill(cr);
            break;
        }
    }
}

void DrawLegend(cairo_t* cr, const Plot& plot) {
    cairo_set_font_size(cr, 12);
    double x = kWidth - kRight - 10;
    // Runs from right to left, so going backwards makes the labels read in series order.
    for (auto it = plot.series.rbegin(); it != plot.series.rend(); ++it) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, it->label.c_str(), &extents);
        x -= extents.width;
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_move_to(cr, x, kTop - 14);
        cairo_show_text(cr, it->label.c_str());
        cairo_set_source_rgb(cr, it->red, it->green, it->blue);
        cairo_rectangle(cr, x - 16, kTop - 23, 12, 10);
        cairo_fill(cr);
        x -= 32;
    }
}

}  // namespace

std::string WritePlot(const std::string& path, const Plot& plot) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const Frame frame = FrameOf(plot);
    DrawAxes(cr, frame, plot);
    cairo_save(cr);
    // The clip is undone after the series, because the legend lies above this rectangle and would
    // be cut off.
    cairo_rectangle(cr, kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
    cairo_clip(cr);
    for (const PlotSeries& series : plot.series) DrawSeries(cr, frame, series);
    cairo_restore(cr);
    DrawLegend(cr, plot);
    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    // Must come before the reset below, which expects that no cairo objects are still alive.
    cairo_surface_destroy(surface);
    // A plot is the last thing omr draws: cairo's font caches and fontconfig's configuration
    // are released now rather than left to the end of the process.
    cairo_debug_reset_static_data();
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) {
        return "cannot write the plot " + path + ": " + cairo_status_to_string(status);
    }
    return "";
}

}  // namespace omr
