// frame_drawer.cpp - HostServices's drawing hook wired to a FrameRenderer.
#include "run/frame_drawer.h"

#include "render/resample.h"

#include <algorithm>
#include <cstring>

namespace panelhost {

// Installs itself as a host's draw callback and turns each list of placed elements into an RGBA
// frame. frame_options takes the canvas from the first element's bitmap and derives the scale from
// it. draw() then either renders straight into frame_ or renders at a whole scale and resamples to
// the width asked for. That second path carries state between calls: the last unscaled frame, the
// resampler and frame_ itself must all stem from the preceding draw for a partial update to be
// right.
RenderOptions frame_options(const std::vector<PlacedElement>& placed, const DrawSettings& settings)
{
    RenderOptions options;
    if (!placed.empty() && placed.front().bitmap) {
        options.canvas_width = placed.front().bitmap->width;
        options.canvas_height = placed.front().bitmap->height;
    }
    options.ground = settings.ground;
    options.sampling = settings.sampling;
    // Must follow the canvas assignment, since the scale depends on the canvas width; without a
    // first bitmap it works from RenderOptions' own default.
    options.scale = draw_scale(settings, options.canvas_width);
    return options;
}


FrameDrawer::FrameDrawer(HostServices& host, const DrawSettings& settings) : host_(host), settings_(settings)
{
    // The callback captures this, so the drawer must stay at one address for as long as it is
    // hooked up.
    host_.draw = [this](const std::vector<PlacedElement>& placed) { draw(placed); };
}

// Unhooks the callback before the members go, or a later draw by the host would call into a
// destroyed object. The host must therefore outlive the drawer.
FrameDrawer::~FrameDrawer() { host_.draw = nullptr; }

namespace {

// Each row's span of pixels that differ between two images of one size.
void changed_spans(const RgbaImage& a, const RgbaImage& b, std::vector<AreaResampler::RowSpan>& spans)
{
    spans.assign(static_cast<std::size_t>(a.height), AreaResampler::RowSpan{});
    const std::size_t row_bytes = static_cast<std::size_t>(a.width) * 4;
    for (int y = 0; y < a.height; ++y) {
        const std::uint8_t* p = a.pixel(0, y);
        const std::uint8_t* q = b.pixel(0, y);
        // Equal rows keep the empty span {0, 0}. This test also guarantees that the two scans
        // below meet a differing pixel and stop inside the row.
        if (std::memcmp(p, q, row_bytes) == 0) continue;
        int left = 0, right = a.width;
        while (std::memcmp(p + left * 4, q + left * 4, 4) == 0) ++left;
        while (std::memcmp(p + (right - 1) * 4, q + (right - 1) * 4, 4) == 0) --right;
        // The right end is exclusive: if pixels 40 and 44 are the outermost that differ, the span
        // is {40, 45}, and unchanged pixels between them are included.
        spans[static_cast<std::size_t>(y)] = {left, right};
    }
}

}  // namespace

void FrameDrawer::draw(const std::vector<PlacedElement>& placed)
{
    placed_ = placed;
    const RenderOptions options = frame_options(placed, settings_);
    const int width = settings_.width;
    if (width > 0 && width != options.canvas_width * options.scale) {
        // The frame at the whole scale, then resampled where it changed since the last one (the
        // needles' paths; the dial stays): the same pixels as a whole resample, at a fraction of
        // its work.
        std::swap(unscaled_, previous_);
        // The swap has just moved the last frame into previous_, so drawing here overwrites only
        // the older one.
        renderer_.draw(placed, options, unscaled_);
        const int height = render_height_for_width(width, options.canvas_width, options.canvas_height);
        if (unscaled_.pixels.empty()) {
            frame_ = RgbaImage{};
        } else if (previous_.width != unscaled_.width || previous_.height != unscaled_.height) {
            resampler_.resample(unscaled_, width, height, frame_);
        } else {
            changed_spans(previous_, unscaled_, changed_);
            resampler_.resample_changed(unscaled_, width, height, changed_, frame_);
        }
    } else {
        renderer_.draw(placed, options, frame_);
    }
    problem_.clear();
    if (frame_.pixels.empty() && width > 0 && options.canvas_width > 0)
        problem_ = "cannot draw a " + std::to_string(options.canvas_width) + " x " + std::to_string(options.canvas_height) +
                   " background " + std::to_string(width) + " pixels wide (at most " + std::to_string(render_max_scale) +
                   " times its width and " + std::to_string(render_max_canvas_pixels) + " canvas pixels)";
    else if (frame_.pixels.empty())
        problem_ = "cannot draw a " + std::to_string(options.canvas_width) + " x " + std::to_string(options.canvas_height) +
                   " background at scale " + std::to_string(options.scale) + " (more than " +
                   std::to_string(render_max_canvas_pixels) + " canvas pixels)";
    // Failed draws count too, and on_frame then receives an empty frame, with problem_ already set
    // to explain it.
    ++frames_;
    if (on_frame) on_frame(frame_);
}

}  // namespace panelhost
