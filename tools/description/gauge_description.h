// gauge_description.h - a gauge described in one file (gauge.json), read and checked.
//
// The description names everything a round single-dial gauge is made of: the module's name,
// size and help id; the dial (its arc, value range, marks, numerals, label lines and colours);
// and one or more needles, each with its shape, its pivot, the part of the dial's scale it uses
// and what drives it (a host variable token mapped linearly onto the needle's values, clamped at
// both ends, or a callback in the gauge folder's own C++). docs/writing-a-gauge.md is the
// format's reference.
//
//   GaugeDescription d;
//   std::string error = read_gauge_description(path, text, d);   // "" or "PATH:LINE: what is wrong"
//
// Everything the dial is drawn with and the scale tables are computed from lives here, so that
// the bitmaps and the tables come from one set of numbers: mark_angle() is the one place that
// turns a dial value into a direction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "art_canvas.h"

namespace gauge_description {

constexpr int format_version = 1;
constexpr int max_needles = 8;
constexpr int min_size = 64, max_size = 1024;

struct Dial {
    double start_angle = 0, end_angle = 0;   // degrees clockwise from 12 o'clock, min at start
    double min = 0, max = 0;                 // the dial's values at the two ends of the arc
    double major_step = 0, minor_step = 0;   // minor_step 0: no minor marks
    double mark_radius = 0;                  // outer end of every mark, from the dial's centre
    double major_length = 0, major_width = 0;
    double minor_length = 0, minor_width = 0;
    double numeral_step = 0;                 // a numeral every this much (a multiple of major_step)
    double numeral_radius = 0;               // centre of each numeral's ink from the dial's centre
    double numeral_size = 0;                 // height of a numeral's ink in pixels
    std::vector<std::string> labels;         // 0 to 2 lines, Latin-1, below the centre
    double label_size = 0;                   // height of a label line's capitals in pixels
    double label_y = 0;                      // row of the first label line's top
    double bezel_width = 0;
    ArtColour face, marks, numerals, labels_colour, bezel;
    int numerals_line = 0, labels_line = 0;  // for refusals found while drawing
};

struct Needle {
    enum class Shape { pointer, bar };
    Shape shape = Shape::pointer;
    double length = 0;       // pivot to tip, pixels
    double tail = 0;         // pivot to the back end, pixels
    double width = 0;        // body width at the pivot, pixels
    ArtColour colour;
    int pivot_x = 0, pivot_y = 0;   // dial pixel the needle turns about
    double scale_from = 0, scale_to = 0;   // the dial values its scale table covers
    std::int32_t token = 0;          // the host variable that drives it
    double range_low = 0, range_high = 0;   // the token's range
    std::string callback;            // the folder's routine, or "" for the linear map
    double value_low = 0, value_high = 0;   // linear map: needle values at the range's ends
};

struct GaugeDescription {
    std::string path;
    std::string name, product;
    int size = 0;               // the dial is size x size pixels
    std::uint32_t help_id = 0;
    Dial dial;
    std::vector<Needle> needles;

    int centre() const { return size / 2; }   // the dial's centre pixel, both axes
    double face_radius() const { return size / 2.0 - 1.0 - dial.bezel_width; }
    // The direction of dial value v: the same for the marks, the numerals and the scale tables.
    double mark_angle(double v) const
    {
        return dial.start_angle + (v - dial.min) / (dial.max - dial.min) * (dial.end_angle - dial.start_angle);
    }
    // The number of `step`s in the range (a whole number: the reader checks it).
    int steps(double step) const;
};

// Reads and checks a description; "" or "PATH:LINE: what is wrong".
std::string read_gauge_description(const std::string& path, const std::string& text, GaugeDescription& out);

// One point of a needle's scale table: the dial pixel on the major mark of `value`.
struct ScalePoint {
    int x = 0, y = 0;
    double value = 0;
};
// The scale table of needle k: a point on every major mark from its scale's start to its end.
std::vector<ScalePoint> scale_points(const GaugeDescription& d, const Needle& n);

// Needle bitmaps: the pivot's pixel in the bitmap (the element's image_offset) and the size.
int needle_pivot_x(const Needle& n);
int needle_pivot_y(const Needle& n);
int needle_bitmap_width(const Needle& n);
int needle_bitmap_height(const Needle& n);

// The records and routines of the gauge (C++ source) and what the frame learns of it.
std::string gauge_records_source(const GaugeDescription& d);
std::string gauge_identity_header(const GaugeDescription& d);

}  // namespace gauge_description
