// trend_strip.h - a strip chart of the last seconds of several series on one time axis: the
// view's trend of each needle's value and each slider's value, so that a delay line shows as a lag.
//
//   TrendStrip strip({{"elem2 value", 0, 100}, {"206 slider", 0, 20480}}, 300);   // 300 samples: 10 s at 30 Hz
//   strip.add({55.0, 9011.2});          // one sample per update, one value per series
//   strip.draw(image, font, 600, 4 * 34);
//
// Each series has its own lane, one above the other, with its name at the lane's left and its
// range's ends mapped to the lane's bottom and top; the newest sample is at the right edge and
// each sample takes the same width, so every lane shares the time axis, in updates. A value
// outside the range is drawn at the nearer end; a value that is no number leaves a gap. Vertical
// grid lines mark every `grid` samples counted from the first.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "render/contact_sheet.h"
#include "render/render.h"

namespace panelhost {

struct TrendSeries {
    std::string name;
    double min = 0;
    double max = 1;
};

class TrendStrip {
public:
    TrendStrip(std::vector<TrendSeries> series, int samples, int grid = 30);

    // One sample for every series, in their order (missing values are gaps).
    void add(const std::vector<double>& values);
    void clear();
    int samples_kept() const { return static_cast<int>(history_.size()); }
    int capacity() const { return capacity_; }
    const std::vector<TrendSeries>& series() const { return series_; }

    // Draws the strip, width x height pixels (at least 1 x 1), into `out` (opaque).
    void draw(RgbaImage& out, const LabelFont& font, int width, int height) const;

    // Where the plot lies in a drawn strip: columns [plot_left, width) hold the samples.
    static constexpr int label_width = 150;
    // The pixel colour of series k's trace.
    static Rgb8 colour(int k);

private:
    std::vector<TrendSeries> series_;
    int capacity_;
    int grid_;
    long long added_ = 0;  // samples ever added: the grid stays put while the strip scrolls
    std::deque<std::vector<double>> history_;
};

}  // namespace panelhost
