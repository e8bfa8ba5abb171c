// svg_plot.h - line and point plots as SVG text, with real axes and a legend.
//
//   SvgPlot plot{.title = "elem2: value to angle", .x_label = "value", .y_label = "angle (degrees)"};
//   plot.series.push_back({.name = "scale table", .points = {{0, 0}, {30, 81.4}}, .line = false});
//   std::string svg = render_svg_plot(plot);
//
// The plot area is a <g class="plot-area"> whose data-* attributes give its pixel box (left, right,
// top, bottom) and the data range it shows (x0, x1, y0, y1), so that a reader can turn every
// point's cx, cy back into data. Each series is a <g class="series"> with data-name; its points
// are <circle> elements (when `markers`), its line a <polyline> (when `line`), broken wherever
// `breaks` says (a wrap from 360 to 0 degrees is no line across the plot). Text is escaped.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace panelhost {

struct SvgSeries {
    std::string name;
    std::vector<std::pair<double, double>> points;
    std::string colour = "#1f77b4";
    bool line = true;
    bool markers = false;
    bool dashed = false;
    std::vector<std::size_t> breaks;  // no line from point i-1 to point i for each i listed
};

struct SvgPlot {
    std::string title;
    std::string x_label, y_label;
    std::vector<SvgSeries> series;
    // The data range; when x0 == x1 (or y0 == y1) it is taken from the points, with a margin.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    double y_tick = 0;  // 0: chosen from the range
    std::vector<std::string> notes;  // lines under the legend
    int width = 720, height = 440;
};

std::string render_svg_plot(const SvgPlot& plot);

}  // namespace panelhost
