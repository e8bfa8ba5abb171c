// The SVG plot writer: text from a module or a user is escaped, a series breaks where asked (a
// wrap past 360 degrees draws no line across the plot), and the plot area's data-* attributes
// turn every point's position back into its data.
#include <gtest/gtest.h>

#include "render/svg_plot.h"

#include <regex>
#include <string>

using namespace panelhost;

namespace {

// Counts overlapping occurrences too, since each search resumes one character past the start of
// the last hit. Returns 0 when the text is absent, which the "no raw title" rows rely on.
int count(const std::string& s, const std::string& what)
{
    int n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(SvgPlot, EscapesTextAndBreaksLines)
{
    SvgPlot plot{.title = "gauge <a> & \"b\"\x01", .x_label = "x", .y_label = "y"};
    SvgSeries line{.name = "n<1>"};
    // The values run 0, 40, ... 320 and then fall back to 0 at i = 9. That wrap is not listed in
    // breaks, and the test expects just two polylines, so a piece ends where breaks says and not
    // where the data jumps.
    for (int i = 0; i < 10; ++i) line.points.push_back({i, i * 40 % 360});
    line.breaks = {5};  // no line from the fifth point to the sixth
    plot.series = {line};
    const std::string svg = render_svg_plot(plot);
    const struct { const char* label; std::string text; int expected; } cases[] = {
        {"escaped title", "gauge &lt;a&gt; &amp; &quot;b&quot;?", 2},  // <title> and the heading
        {"no raw title", "gauge <a>", 0},
        {"no control character", "\x01", 0},
        {"escaped series name", "data-name=\"n&lt;1&gt;\"", 1},
        {"two pieces of line", "<polyline", 2},
        {"one plot area", "class=\"plot-area\"", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(count(svg, c.text), c.expected) << c.label << ": '" << c.text << "' in\n" << svg;
}

TEST(SvgPlot, PointsReadBackThroughThePlotArea)
{
    // Both ranges are wider than the data in x and start below zero, so an inverse that forgot to
    // add x0 would be caught.
    SvgPlot plot{.title = "t", .x_label = "x", .y_label = "y", .x0 = -10, .x1 = 110, .y0 = 0, .y1 = 360};
    SvgSeries points{.name = "p", .line = false, .markers = true};
    points.points = {{0, 0}, {30, 81.4}, {60, 162.31}, {100, 269.53}};
    plot.series = {points};
    const std::string svg = render_svg_plot(plot);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex("data-left=\"([^\"]+)\" data-right=\"([^\"]+)\" data-top=\"([^\"]+)\" "
                                                     "data-bottom=\"([^\"]+)\" data-x0=\"([^\"]+)\" data-x1=\"([^\"]+)\" "
                                                     "data-y0=\"([^\"]+)\" data-y1=\"([^\"]+)\"")))
        << svg;
    // Order of v: left, right, top, bottom in drawing units, then x0, x1, y0, y1 in data units.
    double v[8];
    for (int i = 0; i < 8; ++i) v[i] = std::stod(m[i + 1]);
    EXPECT_EQ(v[4], -10);
    EXPECT_EQ(v[7], 360);
    std::size_t k = 0;
    const std::regex circle("<circle cx=\"([^\"]+)\" cy=\"([^\"]+)\"");
    const std::size_t area = svg.find("class=\"plot-area\"");
    // Cut before the legend, so that a marker drawn there is not taken for a data point.
    const std::string body = svg.substr(area, svg.find("class=\"legend\"") - area);
    for (auto it = std::sregex_iterator(body.begin(), body.end(), circle); it != std::sregex_iterator(); ++it, ++k) {
        // Stops before points[k] could be read past its end; too few circles are caught by the
        // count after the loop.
        ASSERT_LT(k, points.points.size());
        // A linear inverse: the point with x = 30 should lie (30 + 10) / 120, a third of the way
        // from left to right. For y the distance is taken from the bottom edge, because SVG's y
        // grows downward.
        const double x = v[4] + (std::stod((*it)[1]) - v[0]) / (v[1] - v[0]) * (v[5] - v[4]);
        const double y = v[6] + (v[3] - std::stod((*it)[2])) / (v[3] - v[2]) * (v[7] - v[6]);
        EXPECT_NEAR(x, points.points[k].first, 1e-3) << "point " << k;
        EXPECT_NEAR(y, points.points[k].second, 1e-2) << "point " << k;
    }
    EXPECT_EQ(k, points.points.size()) << "every point drawn once in the plot area";
}

}  // namespace
