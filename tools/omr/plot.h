// Charts as PNG files (cairo): sample values over their index, for a person to look at.
#pragma once

#include <string>
#include <vector>

namespace omr {

struct PlotSeries {
    enum class Style { Line, Points, Bars };
    std::string label;
    std::vector<double> x, y;
    Style style = Style::Line;
    double red = 0, green = 0, blue = 0;
};

struct Plot {
    std::string title;
    std::string xLabel;
    std::string yLabel = "reflectance";
    double yMin = 0, yMax = 255;
    std::vector<PlotSeries> series;
};

// "" when the file was written, else why not.
std::string WritePlot(const std::string& path, const Plot& plot);

}  // namespace omr
