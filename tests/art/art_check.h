// art_check.h - measuring finished gauge bitmaps: the library of art_check and art_mutate.
//
// The checker reads bitmaps back exactly as a host gets them (from the BMP files or from a
// module's resources) and measures them against the gauge's description: it never looks at how
// they were drawn. Each check is one row of a report: a label, what was expected, what was seen,
// and whether that passes. The measurements here serve every gauge; each gauge's own checks are
// in its file (rpm_checks.cpp, fuel_press_checks.cpp), listed by art_check's `gauges` table.
//
//   ArtReport r;
//   r.check("dial: width", "283", std::to_string(b.width), b.width == 283);
//   int failed = r.print(stdout);
//
// Measurements share the artwork's units: pixel (x,y) is centred on the point (x,y), angles are
// degrees clockwise from up about a named centre, radii are distances to pixel centres.
#pragma once

#include "bmp8.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class ArtReport {
public:
    void check(std::string label, std::string expected, std::string seen, bool pass)
    {
        rows_.push_back({std::move(label), std::move(expected), std::move(seen), pass});
    }
    // Prints every row and a summary line; returns the number of failed rows.
    int print(std::FILE* out, const std::string& title) const;

private:
    struct Row {
        std::string label, expected, seen;
        bool pass;
    };
    std::vector<Row> rows_;
};

struct ArtXY {
    double x = 0, y = 0;
};
struct ArtRect {
    int left = 0, top = 0, right = -1, bottom = -1;   // both ends included
    bool empty() const { return right < left || bottom < top; }
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    ArtRect grown(int by) const { return {left - by, top - by, right + by, bottom + by}; }
};
// Whether a seen box is there and each edge lies within `tolerance` px of the wanted one.
bool art_box_near(const ArtRect& seen, const ArtRect& want, int tolerance);

// The mean colour of some pixels, and how many of them have each colour.
struct ArtMean {
    double r = 0, g = 0, b = 0;
    int count = 0;
    std::map<std::uint32_t, int> colours;   // key 0xRRGGBB
    // The part of the pixels that have one of these colours (0 if there are none).
    double share(std::initializer_list<Rgb8> of) const;
};
class ArtMeanSum {
public:
    void add(Rgb8 c);
    ArtMean mean() const;

private:
    double r_ = 0, g_ = 0, b_ = 0;
    ArtMean m_;
};

// A bitmap as the host shows it: a pixel is transparent (entry 0) or shows its palette colour.
class ArtImage {
public:
    explicit ArtImage(const Bitmap8& b) : b_(b) {}
    const Bitmap8& bitmap() const { return b_; }
    int width() const { return b_.width; }
    int height() const { return b_.height; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < b_.width && y < b_.height; }
    bool visible(int x, int y) const { return inside(x, y) && b_.at(x, y) != 0; }
    Rgb8 colour(int x, int y) const { return inside(x, y) ? b_.palette[b_.at(x, y)] : Rgb8{0, 0, 0}; }
    // Luminance as shown: 0 where nothing is drawn.
    double lum(int x, int y) const
    {
        if (!visible(x, y)) return 0;
        const Rgb8 c = colour(x, y);
        return (c.r + c.g + c.b) / 3.0;
    }
    // A needle's grey (its palette is the grey ramp), 0 where nothing is drawn.
    int grey(int x, int y) const { return visible(x, y) ? colour(x, y).r : 0; }
    // First and last visible column of row y (-1 if none), and how many pixels are visible.
    int first_visible(int y) const;
    int last_visible(int y) const;
    int visible_in_row(int y) const;

private:
    const Bitmap8& b_;
};

// Geometry helpers, as in the artwork.
double art_radius(ArtXY centre, double x, double y);
double art_check_angle(ArtXY centre, double x, double y);   // 0 <= a < 360
double art_check_angle_diff(double a, double b);             // signed, -180..180
bool art_check_in_sweep(double angle, double from, double to);   // clockwise from..to
// Distance of (x,y) along the ray from `centre` at `angle`, and across it (positive clockwise).
void art_along_across(ArtXY centre, double angle, double x, double y, double& along, double& across);
// The same ray with its sine and cosine worked out once, for the many pixels a check measures
// against one mark (the same figures as art_along_across).
struct ArtAxis {
    ArtAxis(ArtXY centre, double angle);
    void along_across(double x, double y, double& along, double& across) const;

    ArtXY centre;
    double sin_a, cos_a;
};

// Formatting.
std::string art_fmt(double v, int decimals = 1);
std::string art_fmt(Rgb8 c);
std::string art_fmt(const ArtMean& m);
std::string art_fmt(const ArtRect& r);   // "columns a-b, rows c-d"

// Mean colour (and colour counts) of the visible pixels for which `take(x, y)` holds.
ArtMean art_mean(const ArtImage& img, const std::function<bool(int x, int y)>& take);
bool art_mean_near(const ArtMean& m, Rgb8 expected, double tolerance);

// The bounding box of pixels within `search` whose luminance reaches `threshold` and for which
// `take` holds (if given).
ArtRect art_ink_box(const ArtImage& img, ArtRect search, double threshold,
                    const std::function<bool(int x, int y)>& take = nullptr);

// Header fields of a DIB (resource form) checked against the gauge bitmap form; adds rows
// under `name`.
void art_check_dib_form(ArtReport& r, const std::string& name, const std::vector<std::uint8_t>& dib, int width, int height);
// The same for a BMP file: its 14-byte file header, then the DIB.
void art_check_bmp_file_form(ArtReport& r, const std::string& name, const std::vector<std::uint8_t>& file, int width,
                             int height);

// Palette rules every gauge bitmap follows: entry 0 is (0,0,0); no visible pixel uses an entry
// holding (0,0,0); the darkest visible colour is one of `darkest`.
void art_check_palette_rules(ArtReport& r, const std::string& name, const ArtImage& img, const std::vector<Rgb8>& darkest);
// The last of those rules on its own.
void art_check_darkest_shade(ArtReport& r, const std::string& name, const ArtImage& img, const std::vector<Rgb8>& darkest);
// The needle palette: entry i is (i,i,i) for every i.
void art_check_grey_ramp(ArtReport& r, const std::string& name, const Bitmap8& b);

// One radial mark measured about a pivot, against the luminance of what lies around it and the
// mark's own core. A pixel's coverage by the mark is its luminance from the background's (0) to
// the core's (1); coverage below `faint` is the background's own grain and counts as nothing.
struct ArtMarkSpec {
    double angle, r_in, r_out, width;
};
struct ArtMarkSeen {
    double angle = 0, r_in = 0, r_out = 0, width = 0;
    bool found = false;
};
struct ArtMarkLight {
    std::function<double(int x, int y)> background_lum;
    double mark_lum;
    double faint = 0.15;
    double reach = 2.5;   // how far beyond half the mark's width it is looked for, px
};
ArtMarkSeen art_measure_mark(const ArtImage& img, ArtXY pivot, const ArtMarkSpec& spec, const ArtMarkLight& light);
// Adds the rows for one mark: angle within angle_tol, radii within 1 px, width within 0.75 px.
void art_check_mark(ArtReport& r, const std::string& name, const ArtMarkSpec& spec, const ArtMarkSeen& seen, double angle_tol);

// Width of the first run of pixels at or above threshold met walking along row y from x in
// direction dx (+1 or -1), within `limit` pixels.
int art_stroke_run(const ArtImage& img, int x, int y, int dx, double threshold, int limit);

// Median stroke width of the ink (luminance at or above threshold) in a box: for each ink pixel
// the shorter of its horizontal and vertical ink runs.
int art_stroke_width(const ArtImage& img, const ArtRect& box, double threshold);

// Per gauge: the files it ships, their resource identifiers, and its checks.
struct ArtGaugeBitmap {
    std::string file;   // name in the art directory
    int resource_id;
    int width, height;
};
struct ArtGaugeChecks {
    std::string name;   // as given on the command line, e.g. "rpm"
    std::vector<ArtGaugeBitmap> bitmaps;
    // bitmaps[i] decoded, in the order listed
    std::function<void(ArtReport&, const std::vector<Bitmap8>&)> check;
};
ArtGaugeChecks art_rpm_checks();
ArtGaugeChecks art_fuel_press_checks();
