// svg_plot.cpp - axes, ticks, series and legend written as SVG.
#include "render/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace panelhost {
namespace {

// Writes a coordinate with at most four decimals. The format puts in a decimal point, so stripping
// zeros stops there and keeps those of the whole part: 100.0000 becomes 100. Tiny negatives would
// end as "-0" and are turned into "0".
std::string num(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.4f", v);
    std::string s = b;
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Data and tick labels: up to 6 significant digits, no exponent for plain magnitudes.
std::string tick_text(double v)
{
    // Adding up steps can leave a tick a hair away from zero; it is labelled 0 rather than with an
    // exponent.
    if (std::fabs(v) < 1e-12) return "0";
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

// Makes text fit for both element content and double-quoted attributes, as series names are used
// in both.
std::string escaped(const std::string& s)
{
    std::string out;
    // Read as unsigned, bytes of 0x80 and above do not fall under the control character test, so
    // UTF-8 passes through unchanged. Tabs and newlines do become '?'.
    for (unsigned char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (c < 0x20 || c == 0x7F) out += '?';  // no control characters in XML 1.0 text
            else out += static_cast<char>(c);
        }
    }
    return out;
}

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks over the span.
double nice_step(double span, int count)
{
    // Written this way round, the test also catches a span that is not a number.
    if (!(span > 0)) return 1;
    const double raw = span / count;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    // Takes the first candidate not below the raw step, so the span holds at most `count` steps. A
    // span of 100 with count 8 has a raw step of 12.5 and a power of 10, which gives 20.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    // Reached only if rounding in the logarithm left the power of ten too low.
    return 10 * p;
}

// A range whose ends differ is used as given, without margin. Otherwise the finite values on this
// axis decide; a point whose other coordinate is not finite still counts here.
void data_range(const SvgPlot& plot, bool x_axis, double& lo, double& hi)
{
    lo = x_axis ? plot.x0 : plot.y0;
    hi = x_axis ? plot.x1 : plot.y1;
    if (lo != hi) return;
    bool any = false;
    for (const SvgSeries& s : plot.series)
        for (const auto& p : s.points) {
            const double v = x_axis ? p.first : p.second;
            if (!std::isfinite(v)) continue;
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    // Keeps the range from having zero width, which the pixel mapping divides by. A lone value 7
    // gives 6 to 8, and values from 0 to 100 give -5 to 105. With no finite points the given value
    // is widened by 1 each way.
    const double margin = hi > lo ? (hi - lo) * 0.05 : 1.0;
    lo -= margin;
    hi += margin;
}

}  // namespace

std::string render_svg_plot(const SvgPlot& plot)
{
    // The wide right margin holds the legend. At the default 720 x 440 the plot box runs from 78
    // to 520 across and from 44 to 382 down.
    const double left = 78, right = plot.width - 200, top = 44, bottom = plot.height - 58;
    double x0, x1, y0, y1;
    data_range(plot, true, x0, x1);
    data_range(plot, false, y0, y1);
    auto X = [&](double v) { return left + (v - x0) / (x1 - x0) * (right - left); };
    // SVG's y grows downward, so larger values are subtracted from the bottom edge.
    auto Y = [&](double v) { return bottom - (v - y0) / (y1 - y0) * (bottom - top); };

    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(plot.width) + "\" height=\"" +
         std::to_string(plot.height) + "\" viewBox=\"0 0 " + std::to_string(plot.width) + " " + std::to_string(plot.height) +
         "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n";
    s += "<title>" + escaped(plot.title) + "</title>\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    s += "<text x=\"" + num(left) + "\" y=\"24\" font-size=\"15\" font-weight=\"bold\">" + escaped(plot.title) + "</text>\n";

    // Grid, ticks and their labels.
    s += "<g class=\"axes\" stroke=\"#000000\" fill=\"none\">\n";
    s += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(right - left) + "\" height=\"" + num(bottom - top) + "\"/>\n";
    s += "</g>\n<g class=\"ticks\" font-size=\"11\">\n";
    const double xs = nice_step(x1 - x0, 8);
    // Starts at the first multiple of the step inside the range. The small tolerances keep a tick
    // that falls on either end from being lost to rounding. For -5 to 105 the step is 20 and the
    // ticks are 0, 20 and so on up to 100.
    for (double v = std::ceil(x0 / xs - 1e-9) * xs; v <= x1 + xs * 1e-9; v += xs) {
        s += "<line x1=\"" + num(X(v)) + "\" y1=\"" + num(top) + "\" x2=\"" + num(X(v)) + "\" y2=\"" + num(bottom) +
             "\" stroke=\"#dddddd\"/>\n";
        s += "<text x=\"" + num(X(v)) + "\" y=\"" + num(bottom + 16) + "\" text-anchor=\"middle\">" + tick_text(v) + "</text>\n";
    }
    const double ys = plot.y_tick > 0 ? plot.y_tick : nice_step(y1 - y0, 8);
    for (double v = std::ceil(y0 / ys - 1e-9) * ys; v <= y1 + ys * 1e-9; v += ys) {
        s += "<line x1=\"" + num(left) + "\" y1=\"" + num(Y(v)) + "\" x2=\"" + num(right) + "\" y2=\"" + num(Y(v)) +
             "\" stroke=\"#dddddd\"/>\n";
        // Text is placed by its baseline, so 4 pixels down roughly centres the label on its grid
        // line.
        s += "<text x=\"" + num(left - 6) + "\" y=\"" + num(Y(v) + 4) + "\" text-anchor=\"end\">" + tick_text(v) + "</text>\n";
    }
    s += "</g>\n";
    s += "<text x=\"" + num((left + right) / 2) + "\" y=\"" + num(bottom + 40) + "\" text-anchor=\"middle\">" + escaped(plot.x_label) +
         "</text>\n";
    // Moves the origin first and then turns about it, so the label reads upward at x = 20.
    s += "<text transform=\"translate(20," + num((top + bottom) / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
         escaped(plot.y_label) + "</text>\n";

    // The series, clipped to the plot area.
    s += "<clipPath id=\"area\"><rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(right - left) + "\" height=\"" +
         num(bottom - top) + "\"/></clipPath>\n";
    // The range attributes carry six significant digits, so data recovered from the pixels is only
    // that precise.
    s += "<g class=\"plot-area\" clip-path=\"url(#area)\" data-left=\"" + num(left) + "\" data-right=\"" + num(right) + "\" data-top=\"" +
         num(top) + "\" data-bottom=\"" + num(bottom) + "\" data-x0=\"" + tick_text(x0) + "\" data-x1=\"" + tick_text(x1) +
         "\" data-y0=\"" + tick_text(y0) + "\" data-y1=\"" + tick_text(y1) + "\">\n";
    // Later series are painted over earlier ones.
    for (const SvgSeries& series : plot.series) {
        s += "<g class=\"series\" data-name=\"" + escaped(series.name) + "\">\n";
        if (series.line && series.points.size() > 1) {
            std::string pts;
            // Ends the current run of points. Points are joined by spaces, so a space means at
            // least two of them; a run of one draws no line, and an empty run makes the call
            // harmless.
            auto flush = [&] {
                if (pts.find(' ') != std::string::npos)
                    s += "<polyline fill=\"none\" stroke=\"" + series.colour + "\" stroke-width=\"2\"" +
                         (series.dashed ? " stroke-dasharray=\"6 4\"" : "") + " points=\"" + pts + "\"/>\n";
                pts.clear();
            };
            for (std::size_t i = 0; i < series.points.size(); ++i) {
                const auto [x, y] = series.points[i];
                // Checked before the point is added, so point i opens the new run: with five
                // points and a break at 2, the lines are 0-1 and 2-3-4.
                if (std::find(series.breaks.begin(), series.breaks.end(), i) != series.breaks.end()) flush();
                // The line stops at a point that cannot be placed and is not bridged across it.
                if (!std::isfinite(x) || !std::isfinite(y)) { flush(); continue; }
                if (!pts.empty()) pts += ' ';
                pts += num(X(x)) + "," + num(Y(y));
            }
            flush();
        }
        // Markers ignore breaks, so a point left alone between two of them still shows if the
        // series has markers.
        if (series.markers)
            for (const auto& [x, y] : series.points)
                if (std::isfinite(x) && std::isfinite(y))
                    s += "<circle cx=\"" + num(X(x)) + "\" cy=\"" + num(Y(y)) + "\" r=\"" + (series.points.size() > 60 ? "1.8" : "3.5") + "\" fill=\"" + series.colour + "\"/>\n";
        s += "</g>\n";
    }
    s += "</g>\n";

    // The legend, beside the plot.
    double ly = top + 8;
    // Sits outside the plot-area group, so its sample circles are neither clipped nor mistaken for
    // data points.
    s += "<g class=\"legend\">\n";
    for (const SvgSeries& series : plot.series) {
        const double lx = right + 16;
        if (series.line)
            s += "<line x1=\"" + num(lx) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(lx + 24) + "\" y2=\"" + num(ly) + "\" stroke=\"" +
                 series.colour + "\" stroke-width=\"2\"" + (series.dashed ? " stroke-dasharray=\"6 4\"" : "") + "/>\n";
        if (series.markers)
            s += "<circle cx=\"" + num(lx + 12) + "\" cy=\"" + num(ly) + "\" r=\"" + (series.points.size() > 60 ? "1.8" : "3.5") + "\" fill=\"" + series.colour + "\"/>\n";
        s += "<text x=\"" + num(lx + 30) + "\" y=\"" + num(ly + 4) + "\">" + escaped(series.name) + "</text>\n";
        ly += 20;
    }
    // Notes carry on from the height the series entries reached, in tighter steps of 16 pixels.
    for (const std::string& note : plot.notes) {
        s += "<text x=\"" + num(right + 16) + "\" y=\"" + num(ly + 4) + "\" font-size=\"11\" fill=\"#444444\">" + escaped(note) + "</text>\n";
        ly += 16;
    }
    s += "</g>\n</svg>\n";
    return s;
}

}  // namespace panelhost
