// calibration_overlay.h - a needle's scale table drawn over its dial: the calibration picture.
//
//   CalibrationOverlay o{.dial = &dial, .needle = &needle, .pivot_x = 142, ...};
//   o.points.push_back({.x = 142, .y = 21, .angle = 0, .label = "0", .state = PointState::on_mark});
//   RgbaImage image = render_calibration_overlay(o, LabelFont::load());
//
// The dial is drawn as render draws it, at `scale`, on a margin of panel colour wide enough for
// the labels. The needle is drawn ghosted at every point's angle; each point is ringed (green on
// its mark, red off it, grey where the dial shows no mark) and labelled with its value outside
// the dial's rim of marks, on a leader line from the point; labels that would overlap are pushed
// further out along their direction. The pivot is a cross. A caption under the dial says what the
// colours mean. draw_calibration_on_frame draws the same over a live frame.
#pragma once

#include <string>
#include <vector>

#include "render/contact_sheet.h"

namespace panelhost {

enum class PointState { on_mark, off_mark, no_mark, other_mark };

struct OverlayPoint {
    int x = 0, y = 0;         // dial pixels
    double angle = 0;         // the needle's direction at this point's value
    std::string label;        // its value, as printed
    PointState state = PointState::no_mark;
};

struct CalibrationOverlay {
    const Bitmap8* dial = nullptr;    // the background, placed at its position
    int dial_x = 0, dial_y = 0;
    const Bitmap8* needle = nullptr;  // may be null: no needle drawn
    int needle_offset_x = 0, needle_offset_y = 0;
    int pivot_x = 0, pivot_y = 0;
    std::vector<OverlayPoint> points;
    std::string caption;              // first caption line (the needle's name); the key follows
    int scale = 2;
    GroundColour ground{false, Rgb8{0x5A, 0x64, 0x70}};
};

// An empty image when there is no dial or the scale is out of range (1 .. render_max_scale).
RgbaImage render_calibration_overlay(const CalibrationOverlay& overlay, const LabelFont& font);

// Where the centre of dial pixel (x, y) lies in render_calibration_overlay's picture.
void calibration_overlay_point(const CalibrationOverlay& overlay, int x, int y, double& canvas_x, double& canvas_y);

// The same ghosts, rings, labels and pivot cross drawn over a frame of the gauge at the overlay's
// scale (the dial at the frame's origin, as render draws it): what `view` shows on the live gauge.
// The overlay's caption and panel are not used.
void draw_calibration_on_frame(const CalibrationOverlay& overlay, const LabelFont& font, RgbaImage& frame);

}  // namespace panelhost
