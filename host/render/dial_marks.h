// dial_marks.h - finds the printed mark on a dial nearest to a scale-table point, and every mark
// along an arc between two directions (for counting them).
//
// A mark is a radial stroke: along an arc about the pivot it is a short run of pixels that
// contrasts with what lies either side of it on that arc, and it sits at the same direction on
// several neighbouring arcs. The search samples arcs at the point's radius and a few pixels
// inside and outside it, over a window of directions about the point's:
//   - each arc's ground is the median of its samples (the face, or a ring the arc runs along), so
//     a ring is no stroke, and a stroke lighter or darker than it is;
//   - a stroke's edges are where its contrast falls to half its peak, so that an anti-aliased
//     edge counts as half a pixel on either side, and its width is that extent in pixels;
//   - a run wider than max_stroke_px (a numeral's bowl, a label, the hub's edge) is no stroke, and
//     a run seen on fewer than min_arcs neighbouring arcs (a numeral's crossbar, grain) is no mark.
// The point is then `offset` pixels off the stroke: its distance along the arc, at its own radius,
// from the stroke's edge nearest to it (0 when it lies on the stroke).
//
// Geometry: dial pixel (x, y) covers [x, x+1) x [y, y+1); pivots and points are the centres of
// their pixels; angles are degrees clockwise from 12 o'clock (model/scale.h's convention).
#pragma once

#include <vector>

#include "bmp8.h"

namespace panelhost {

// The dial's brightness (0 .. 255) with its transparent pixels (palette entry 0) marked.
struct DialPixels {
    int width = 0;
    int height = 0;
    int origin_x = 0;  // the dial pixel of the bitmap's top-left pixel (the background's position)
    int origin_y = 0;
    std::vector<float> luminance;  // width * height; negative: transparent
};

DialPixels dial_pixels(const Bitmap8& bitmap, int origin_x = 0, int origin_y = 0);

struct MarkSearch {
    double window_px = 20.0;      // how far along the arc either side of the point to look...
    double window_min_degrees = 8.0;   // ...but at least this many degrees
    double window_max_degrees = 40.0;  // ...and at most this many
    double arcs_inside_px = 6.0;  // arcs from this far inside the point's radius...
    double arcs_outside_px = 2.0; // ...to this far outside it, one a pixel
    int min_arcs = 4;             // a mark is seen on at least this many neighbouring arcs
    double max_stroke_px = 8.0;   // wider runs are no strokes
    double min_contrast = 32.0;   // levels of brightness a stroke's peak stands off its arc's ground
    double alignment_px = 1.5;    // a stroke's centre on one arc lies this near its centre on the next
};

struct MarkFinding {
    double radius = 0;             // the point's distance from the pivot, px
    double point_angle = 0;        // the point's direction, [0, 360)
    bool found = false;            // a mark within the window
    double mark_angle = 0;         // the mark's centre line, [0, 360)
    double width_px = 0;           // the stroke's width
    int arcs = 0;                  // on how many arcs it was seen
    double offset_px = 0;          // the point's distance from the stroke, along the arc at its radius
    double offset_degrees = 0;     // the same as an angle about the pivot
};

// pivot and point are dial pixels (their centres are used).
MarkFinding find_nearest_mark(const DialPixels& dial, int pivot_x, int pivot_y, int point_x, int point_y,
                              const MarkSearch& search = {});

struct DialMark {
    double angle = 0;      // the mark's centre line, [0, 360)
    double unwrapped = 0;  // the same, counted on from the search's start (so the list increases)
    double width_px = 0;   // the stroke's width
    int arcs = 0;          // on how many arcs it was seen
};

// Every mark at `radius` about the pivot (the same arcs and strokes as find_nearest_mark) whose
// centre lies from `from_degrees` clockwise through `span_degrees` (0 .. 720), or a little past
// either end (half the widest stroke and a pixel), in clockwise order; a span of a whole turn or more lists a
// mark once for each time the arc passes it. Nothing for a span out of range.
std::vector<DialMark> find_marks_along(const DialPixels& dial, int pivot_x, int pivot_y, double radius,
                                       double from_degrees, double span_degrees, const MarkSearch& search = {});

}  // namespace panelhost
