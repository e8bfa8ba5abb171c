// frame_drawer.cpp - PanelHost's drawing hook wired to a FrameRenderer.
#include "run/frame_drawer.h"

namespace panelhost {

RenderOptions frame_options(const std::vector<PlacedElement>& placed, const DrawSettings& settings)
{
    RenderOptions options;
    if (!placed.empty() && placed.front().bitmap) {
        options.canvas_width = placed.front().bitmap->width;
        options.canvas_height = placed.front().bitmap->height;
    }
    options.panel = settings.panel;
    options.sampling = settings.sampling;
    options.scale = settings.scale;
    return options;
}

FrameDrawer::FrameDrawer(PanelHost& host, const DrawSettings& settings) : host_(host), settings_(settings)
{
    host_.draw = [this](const std::vector<PlacedElement>& placed) { draw(placed); };
}

FrameDrawer::~FrameDrawer() { host_.draw = nullptr; }

void FrameDrawer::draw(const std::vector<PlacedElement>& placed)
{
    placed_ = placed;
    const RenderOptions options = frame_options(placed, settings_);
    renderer_.draw(placed, options, frame_);
    problem_.clear();
    if (frame_.pixels.empty())
        problem_ = "cannot draw a " + std::to_string(options.canvas_width) + " x " + std::to_string(options.canvas_height) +
                   " background at scale " + std::to_string(options.scale) + " (more than " +
                   std::to_string(render_max_canvas_pixels) + " canvas pixels)";
    ++frames_;
    if (on_frame) on_frame(frame_);
}

}  // namespace panelhost
