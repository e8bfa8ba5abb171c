// trend_strip.cpp - the lanes, grid and traces of a TrendStrip.
#include "render/trend_strip.h"

#include <algorithm>
#include <cmath>

namespace panelhost {

namespace {

constexpr Rgb8 background{24, 28, 34};
constexpr Rgb8 lane_line{60, 66, 76};
constexpr Rgb8 grid_line{44, 50, 58};
constexpr Rgb8 label_colour{220, 224, 230};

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

// The lower bounds keep draw() from dividing by a zero capacity or grid.
TrendStrip::TrendStrip(std::vector<TrendSeries> series, int samples, int grid)
    : series_(std::move(series)), capacity_(std::max(samples, 2)), grid_(std::max(grid, 1))
{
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
    // With no series there is still one lane to divide by. Rows left over by the division stay
    // below the last lane: height 100 with 3 lanes gives 33 each and one spare.
    const int lane_h = height / lanes;
    const int plot_left = std::min(label_width, width - 1);
    const int plot_w = width - plot_left;
    // Sample i of capacity_ (the oldest kept at the left once the strip is full) in its column.
    const double step = static_cast<double>(plot_w) / capacity_;
    auto x_of = [&](int age) {  // age 0: the newest sample, in the last `step` columns
        // With 300 plot columns and 100 samples the step is 3: age 0 starts at offset 297, age 99
        // at 0.
        return plot_left + plot_w - static_cast<int>(std::lround((age + 1) * step));
    };
    const int kept = static_cast<int>(history_.size());
    for (int age = 0; age < capacity_; ++age) {
        const long long sample = added_ - 1 - age;
        // After 25 samples with a grid of 10 the newest is number 24, so lines fall at ages 4, 14
        // and 24.
        if (sample >= 0 && sample % grid_ == 0) column(out, x_of(age), 0, height - 1, grid_line);
    }
    for (int k = 0; k < static_cast<int>(series_.size()); ++k) {
        const int top = k * lane_h, bottom = top + lane_h - 1;
        for (int x = 0; x < width; ++x) put(out, x, bottom, lane_line);
        font.draw(out, 6, top + std::max((lane_h - 14) / 2, 0), series_[k].name, 14, label_colour);
        const TrendSeries& s = series_[k];
        const double span = s.max - s.min;
        int previous_y = -1;
        // Runs from oldest to newest, so previous_y is the level just to the left; -1 means there
        // is nothing to join to.
        for (int age = kept - 1; age >= 0; --age) {
            const double v = history_[kept - 1 - age][k];
            if (!(v == v)) {  // not a number: a gap
                previous_y = -1;
                continue;
            }
            double f = span > 0 ? (v - s.min) / span : 0.5;
            // Values beyond the series' range run flat along the lane's edge.
            f = std::clamp(f, 0.0, 1.0);
            // Leaves room for the two-pixel trace above the lane line. In a 40-pixel lane at top
            // 0, the minimum lands on row 37 and the maximum on row 2.
            const int y = bottom - 2 - static_cast<int>(std::lround(f * (lane_h - 5)));
            const int x = x_of(age);
            const int next_x = age > 0 ? x_of(age - 1) : x + static_cast<int>(std::ceil(step));
            if (previous_y >= 0) column(out, x, previous_y, y, colour(k));
            // Holds the level until the next sample's column, and for at least one column when
            // several samples share it.
            for (int xx = x; xx < std::max(next_x, x + 1); ++xx) {
                put(out, xx, y, colour(k));
                put(out, xx, y + 1, colour(k));
            }
            previous_y = y;
        }
    }
}

}  // namespace panelhost
