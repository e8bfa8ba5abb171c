// trend_strip.h - a strip chart of the last seconds of several series on one time axis: the
// view's trend of each needle's value and each slider's value, so that a delay line shows as a lag.
//
//   TrendStrip strip({{"elem2 value", 0, 100}, {"206 slider", 0, 20480}}, 300, 30, 30.0);   // 10 s at 30 Hz
//   strip.add({55.0, 9011.2});          // one sample per update, one value per series
//   strip.draw(image, font, 600, 2 * 34 + TrendStrip::axis_height);
//
// Each series has its own lane, one above the other: at its left its name and its scale (the top
// of its range at the lane's top, the bottom at its bottom, in the series' own units: a needle's
// values, a token's host units); then the plot, the range's ends mapped to the lane's bottom and
// top; at the right edge the newest value. A lane may show a companion series too (a needle's lane
// the token that moves the needle): its trace dim under the lane's own, on its own range, and that
// range's ends in its colour left of the lane's scale, so the lane reads in both units:
//
//   elem2 value     20480 100 |        ____/""""""     (the token's 20480 and the needle's 100 at the top)
//                       0   0 |_______/                 (both ranges' bottoms at the bottom)
//
// The newest value at the right edge is the lane's own series'. The newest sample is at the plot's right edge and each
// sample takes the same width, so every lane shares the time axis. A value outside the range is
// drawn at the nearer end; a value that is no number leaves a gap (and "-" at the right edge).
// Vertical grid lines mark every `grid` samples counted from the first; under the lanes the time
// axis labels them with the sample's number (updates since the strip began) and, given the
// updates' rate, its time in seconds.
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
    // `rate`: updates a second, for the time axis's seconds (0: updates only).
    TrendStrip(std::vector<TrendSeries> series, int samples, int grid = 30, double rate = 0);

    // Lane `lane` also shows series `companion` (its trace and range); -1 or an index out of range
    // (or the lane itself) shows none.
    void set_companion(int lane, int companion);
    int companion(int lane) const;

    // One sample for every series, in their order (missing values are gaps).
    void add(const std::vector<double>& values);
    void clear();
    int samples_kept() const { return static_cast<int>(history_.size()); }
    int capacity() const { return capacity_; }
    const std::vector<TrendSeries>& series() const { return series_; }

    // Draws the strip, width x height pixels (at least 1 x 1), into `out` (opaque): the lanes
    // share height - axis_height, the time axis takes the rest.
    void draw(RgbaImage& out, const LabelFont& font, int width, int height) const;

    // Where the plot lies in a drawn strip: columns [label_width, width - value_width) hold the
    // samples; the names and scales are left of it, the newest values right of it, the time axis
    // in the last axis_height rows.
    static constexpr int label_width = 150;
    static constexpr int value_width = 64;
    static constexpr int axis_height = 14;
    // The pixel colour of series k's trace, and of its trace as another lane's companion.
    static Rgb8 colour(int k);
    static Rgb8 companion_colour(int k);

private:
    std::vector<TrendSeries> series_;
    std::vector<int> companions_;  // per lane: the companion series, or -1
    int capacity_;
    int grid_;
    double rate_;
    long long added_ = 0;  // samples ever added: the grid stays put while the strip scrolls
    std::deque<std::vector<double>> history_;
};

}  // namespace panelhost
