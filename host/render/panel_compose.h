// panel_compose.h - a panel's picture: its background with each gauge's frame placed on it.
//
//   RgbaImage panel;
//   render_panel_ground(panel, 640, 300, background);     // a colour, or an image of that size
//   RgbaImage gauge;
//   std::string error = render_read_image("gauge.png", 4096 * 4096, gauge);   // straight RGBA
//   render_compose_over(panel, gauge, 20, 40);            // its top-left corner at (20, 40)
//
// The panel is opaque. Gauges arrive as their own render wrote them, with the panel left
// transparent: straight (not premultiplied) RGBA. Each is laid "over" in that form, channel by
// channel, with integers: out = (gauge * a + panel * (255 - a) + 127) / 255, a the gauge
// pixel's alpha. A gauge pixel of alpha 255 replaces the panel's, one of alpha 0 leaves it, so a
// panel holds each gauge's render pixel for pixel where the gauge is opaque. The part of a gauge
// outside the panel is cut off.
#pragma once

#include <cstdint>
#include <string>

#include "render/render.h"

namespace panelhost {

// An image file (PNG or BMP) as straight RGBA, at most `max_pixels` pixels. "" or
// "FILE: what is wrong".
std::string render_read_image(const std::string& path, std::int64_t max_pixels, RgbaImage& out);

// What a panel shows where no gauge is: a colour, or an image (straight RGBA, made opaque over
// black) of the panel's size.
struct PanelGround {
    Rgb8 colour{0, 0, 0};
    const RgbaImage* image = nullptr;
};

// Sizes `panel` to width x height and fills it with the ground; an image of another size is
// placed at the top-left corner over the colour.
void render_panel_ground(RgbaImage& panel, int width, int height, const PanelGround& ground);

// Lays a straight-RGBA image over the opaque panel with its top-left corner at (x, y).
void render_compose_over(RgbaImage& panel, const RgbaImage& gauge, int x, int y);

}  // namespace panelhost
