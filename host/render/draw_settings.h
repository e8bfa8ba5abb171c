// draw_settings.h - how a frame is drawn: what lies beneath the gauge, how needles are sampled,
// and the scale of the canvas. Every drawing command, the benchmarks and the view take one.
//
//   DrawSettings s;                                   // panel {}, smooth, 1x
//   render_parse_ground(default_ground_text, s.ground);  // the neutral panel grey
//   s.scale = 2;                                      // each dial pixel becomes 2 x 2
//   s.width = 150;                                    // or: the frame 150 pixels wide
#pragma once

#include "render/render.h"

namespace panelhost {

struct DrawSettings {
    GroundColour ground{};
    RenderSampling sampling = RenderSampling::smooth;
    int scale = 1;
    // When positive: the frame is this many pixels wide, its height following the dial's aspect
    // (render/resample.h); a whole multiple of the dial's width is drawn at that scale, any
    // other width at the next whole scale above, then area-averaged to it. `scale` is unused.
    int width = 0;
};

// The whole scale a frame of these settings is rendered at, for a dial `dial_width` wide.
int draw_scale(const DrawSettings& settings, int dial_width);

// The panel colour panelhost draws on unless told otherwise: a neutral panel grey.
inline constexpr const char* default_ground_text = "#5A6470";

}  // namespace panelhost
