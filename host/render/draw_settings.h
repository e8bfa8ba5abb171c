// draw_settings.h - how a frame is drawn: what lies beneath the gauge, how needles are sampled,
// and the scale of the canvas. Every drawing command, the benchmarks and the view take one.
//
//   DrawSettings s;                                   // panel {}, smooth, 1x
//   render_parse_panel(default_panel_text, s.panel);  // the neutral panel grey
//   s.scale = 2;                                      // each dial pixel becomes 2 x 2
#pragma once

#include "render/render.h"

namespace panelhost {

struct DrawSettings {
    PanelColour panel{};
    RenderSampling sampling = RenderSampling::smooth;
    int scale = 1;
};

// The panel colour panelhost draws on unless told otherwise: a neutral panel grey.
inline constexpr const char* default_panel_text = "#5A6470";

}  // namespace panelhost
