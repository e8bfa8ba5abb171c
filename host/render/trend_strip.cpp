// trend_strip.cpp - the lanes, grid, traces, scales and time axis of a TrendStrip.
#include "render/trend_strip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace panelhost {

namespace {

constexpr Rgb8 background{24, 28, 34};
constexpr Rgb8 lane_line{60, 66, 76};
constexpr Rgb8 grid_line{44, 50, 58};
constexpr Rgb8 label_colour{220, 224, 230};
constexpr Rgb8 scale_colour{150, 156, 166};
constexpr int name_px = 12;   // a lane's name
constexpr int small_px = 10;  // its scale, its newest value, the time axis
constexpr int companion_gap = 6;  // between a companion's scale and the lane's own

// A value as a scale or the right edge shows it: whole from 10000 on ("20480"), else 4
// significant digits ("55.33"); "-" for no number.
std::string short_number(double v)
{
    if (!(v == v)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, std::fabs(v) >= 1e4 && std::fabs(v) < 1e9 ? "%.0f" : "%.4g", v);
    return text;
}

// Drops pixels outside the image, which lets the drawing code run past the edges without checks of
// its own.
void put(RgbaImage& image, int x, int y, Rgb8 c)
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::uint8_t* p = image.pixel(x, y);
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
}

// A vertical run of pixels from y0 to y1 (either order) in column x.
void column(RgbaImage& image, int x, int y0, int y1, Rgb8 c)
{
    if (y0 > y1) std::swap(y0, y1);
    for (int y = y0; y <= y1; ++y) put(image, x, y, c);
}

}  // namespace

TrendStrip::TrendStrip(std::vector<TrendSeries> series, int samples, int grid, double rate)
    : series_(std::move(series)), companions_(series_.size(), -1), capacity_(std::max(samples, 2)), grid_(std::max(grid, 1)),
      rate_(rate > 0 ? rate : 0)
{
}

void TrendStrip::set_companion(int lane, int companion)
{
    const int n = static_cast<int>(series_.size());
    if (lane < 0 || lane >= n) return;
    companions_[static_cast<std::size_t>(lane)] = companion >= 0 && companion < n && companion != lane ? companion : -1;
}

int TrendStrip::companion(int lane) const
{
    return lane >= 0 && lane < static_cast<int>(companions_.size()) ? companions_[static_cast<std::size_t>(lane)] : -1;
}

void TrendStrip::add(const std::vector<double>& values)
{
    history_.push_back(values);
    // Short samples are padded with NaN, drawn as gaps, and extra values are cut, so draw() can
    // index every series in every sample.
    history_.back().resize(series_.size(), std::nan(""));
    if (static_cast<int>(history_.size()) > capacity_) history_.pop_front();
    // Counts dropped samples too, so grid lines stay tied to sample numbers and scroll along with
    // the traces.
    ++added_;
}

void TrendStrip::clear()
{
    history_.clear();
    added_ = 0;
}

Rgb8 TrendStrip::colour(int k)
{
    static const Rgb8 colours[] = {{255, 196, 64}, {96, 200, 255}, {140, 230, 120}, {255, 120, 160}, {200, 160, 255}, {255, 255, 255}};
    // Colours repeat from the seventh series on; k must not be negative.
    return colours[k % 6];
}

Rgb8 TrendStrip::companion_colour(int k)
{
    // Two fifths of the trace's colour over the ground: plainly the same hue, plainly behind the
    // lane's own trace (and darker than any label or trace drawn full).
    const Rgb8 c = colour(k);
    auto mix = [](int over, int under) { return static_cast<std::uint8_t>((2 * over + 3 * under + 2) / 5); };
    return {mix(c.r, background.r), mix(c.g, background.g), mix(c.b, background.b)};
}

void TrendStrip::draw(RgbaImage& out, const LabelFont& font, int width, int height) const
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<std::size_t>(width) * height * 4, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(out, x, y, background);
    const int lanes = std::max(static_cast<int>(series_.size()), 1);
    const int axis = height > 2 * axis_height ? axis_height : 0;
    const int lane_h = (height - axis) / lanes;
    const int plot_left = std::min(label_width, width - 1);
    const int plot_right = std::max(plot_left + 1, width - value_width);  // one past the plot's last column
    const int plot_w = plot_right - plot_left;
    // Sample i of capacity_ (the oldest kept at the left once the strip is full) in its column.
    const double step = static_cast<double>(plot_w) / capacity_;
    auto x_of = [&](int age) {  // age 0: the newest sample, in the last `step` columns
        return plot_left + plot_w - static_cast<int>(std::lround((age + 1) * step));
    };
    const int kept = static_cast<int>(history_.size());
    const int lanes_bottom = lanes * lane_h;
    // The grid, and under the lanes its labels: the sample's number and its time, right to left,
    // each where it does not run into the one drawn to its right.
    int free_right = plot_right;
    for (int age = 0; age < capacity_; ++age) {
        const long long sample = added_ - 1 - age;
        if (sample < 0 || sample % grid_ != 0) continue;
        const int x = x_of(age);
        column(out, x, 0, lanes_bottom - 1, grid_line);
        if (!axis) continue;
        char text[48];
        if (rate_ > 0) std::snprintf(text, sizeof text, "%lld (%.3g s)", sample, sample / rate_);
        else std::snprintf(text, sizeof text, "%lld", sample);
        const int w = font.text_width(text, small_px);
        const int left = std::max(x - w / 2, plot_left);
        if (left + w + 6 > free_right) continue;
        column(out, x, lanes_bottom, lanes_bottom + 2, scale_colour);
        font.draw(out, left, lanes_bottom + 3, text, small_px, scale_colour);
        free_right = left;
    }
    if (axis) font.draw(out, 6, lanes_bottom + 3, rate_ > 0 ? "update (seconds)" : "update", small_px, scale_colour);
    for (int k = 0; k < static_cast<int>(series_.size()); ++k) {
        const int top = k * lane_h, bottom = top + lane_h - 1;
        for (int x = 0; x < width; ++x) put(out, x, bottom, lane_line);
        const TrendSeries& s = series_[k];
        const int with = companions_[static_cast<std::size_t>(k)];
        // The name, and the scale's ends beside the plot's edge; a companion's ends left of them,
        // in its colour, where they clear the name.
        const int name_y = top + std::max((lane_h - name_px) / 2, 0);
        font.draw(out, 6, name_y, s.name, name_px, label_colour);
        const int name_right = 6 + font.text_width(s.name, name_px);
        const std::string high = short_number(s.max), low = short_number(s.min);
        const int high_x = plot_left - 4 - font.text_width(high, small_px), low_x = plot_left - 4 - font.text_width(low, small_px);
        const int high_y = top + 1, low_y = std::max(top + 1, bottom - small_px - 1);
        font.draw(out, high_x, high_y, high, small_px, scale_colour);
        font.draw(out, low_x, low_y, low, small_px, scale_colour);
        if (with >= 0) {
            const TrendSeries& w = series_[static_cast<std::size_t>(with)];
            const std::string w_high = short_number(w.max), w_low = short_number(w.min);
            const int right = std::min(high_x, low_x) - companion_gap;
            for (const auto& [text, y] : {std::pair{w_high, high_y}, std::pair{w_low, low_y}}) {
                const int x = right - font.text_width(text, small_px);
                const bool beside_name = y + small_px > name_y && y < name_y + name_px;
                if (x >= (beside_name ? name_right + companion_gap : 0)) font.draw(out, x, y, text, small_px, colour(with));
            }
        }
        auto y_in = [&](const TrendSeries& range, double v) {
            const double span = range.max - range.min;
            const double f = std::clamp(span > 0 ? (v - range.min) / span : 0.5, 0.0, 1.0);
            return bottom - 2 - static_cast<int>(std::lround(f * (lane_h - 5)));
        };
        auto y_of = [&](double v) { return y_in(s, v); };
        // Series `j`'s samples as a trace in this lane, on the range of `range`.
        auto trace = [&](int j, const TrendSeries& range, Rgb8 c) {
            int previous_y = -1;
            for (int age = kept - 1; age >= 0; --age) {
                const double v = history_[kept - 1 - age][static_cast<std::size_t>(j)];
                if (!(v == v)) {  // not a number: a gap
                    previous_y = -1;
                    continue;
                }
                const int y = y_in(range, v);
                const int x = x_of(age);
                const int next_x = age > 0 ? x_of(age - 1) : x + static_cast<int>(std::ceil(step));
                if (previous_y >= 0) column(out, x, previous_y, y, c);
                for (int xx = x; xx < std::max(next_x, x + 1); ++xx) {
                    put(out, xx, y, c);
                    put(out, xx, y + 1, c);
                }
                previous_y = y;
            }
        };
        if (with >= 0) trace(with, series_[static_cast<std::size_t>(with)], companion_colour(with));
        trace(k, s, colour(k));
        // The newest value at the right edge, level with its trace (centred on it, kept in the lane).
        if (kept > 0 && plot_right + 4 < width) {
            const double v = history_.back()[k];
            const int middle = v == v ? y_of(v) : (top + bottom) / 2;
            const int y = std::clamp(middle - small_px / 2, top + 1, std::max(top + 1, bottom - small_px - 1));
            font.draw(out, plot_right + 4, y, short_number(v), small_px, label_colour);
        }
    }
}

}  // namespace panelhost
