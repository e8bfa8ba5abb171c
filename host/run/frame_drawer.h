// frame_drawer.h - the host's drawing hook: each element_list_plot becomes a frame in an RGBA buffer.
//
//   Session session;  session.open(path);
//   FrameDrawer drawer(session.host(), {.ground = panel, .sampling = RenderSampling::nearest});
//   session.run(plan);                 // every gauge_draw draws a frame
//   drawer.frame();                    // the frame of the last draw call
//
// The frame buffer takes the size of the background bitmap (the root element's), times the
// scale, or the width asked for and the height of the dial's aspect. One FrameDrawer serves one lifecycle of one module: its renderer keeps what it derived
// from the host's images, which element_list_kill frees.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "render/draw_settings.h"
#include "render/render.h"
#include "render/resample.h"
#include "services/host_services.h"

namespace panelhost {

class FrameDrawer {
public:
    FrameDrawer(HostServices& host, const DrawSettings& settings);
    ~FrameDrawer();
    FrameDrawer(const FrameDrawer&) = delete;
    FrameDrawer& operator=(const FrameDrawer&) = delete;

    // The frame of the last draw call (empty before the first), and how many were drawn.
    const RgbaImage& frame() const { return frame_; }
    int frames_drawn() const { return frames_; }
    // The placed elements of the last draw call; their bitmaps live until element_list_kill.
    const std::vector<PlacedElement>& placed() const { return placed_; }
    const DrawSettings& settings() const { return settings_; }
    // Why the last draw call gave no frame (a background too large to draw at this scale), or "".
    const std::string& problem() const { return problem_; }

    // Called after each frame is drawn, with the frame; null for none.
    std::function<void(const RgbaImage&)> on_frame;

private:
    void draw(const std::vector<PlacedElement>& placed);

    HostServices& host_;
    DrawSettings settings_;
    FrameRenderer renderer_;
    RgbaImage frame_;
    RgbaImage unscaled_;  // the frame at the whole scale, before resampling to a width
    RgbaImage previous_;  // the one before it, to find what changed
    std::vector<AreaResampler::RowSpan> changed_;
    AreaResampler resampler_;
    std::vector<PlacedElement> placed_;
    std::string problem_;
    int frames_ = 0;
};

// Options of a frame for these placed elements: the canvas is the first element's bitmap.
RenderOptions frame_options(const std::vector<PlacedElement>& placed, const DrawSettings& settings);

}  // namespace panelhost
