// calibration_overlay.cpp - the dial, its needle ghosted at each scale point, markers and labels.
#include "render/calibration_overlay.h"

#include <algorithm>
#include <cmath>

namespace panelhost {
namespace {

// Draws a needle's calibration points over its dial, either as a separate picture with margin,
// caption and key or straight onto an existing frame. Both public drawing functions check their
// input and then hand over to annotate, which paints ghosts, pivot cross, leaders, label boxes and
// point rings in that order, so later items lie on top. The small shape helpers all end in dot,
// which clips to the image and changes colour but not alpha. The dial must therefore be in the
// image before annotate runs.
constexpr double pi = 3.14159265358979323846;
constexpr Rgb8 pivot_colour{0, 220, 255};
constexpr Rgb8 label_colour{255, 255, 255};
constexpr Rgb8 leader_colour{235, 235, 150};

Rgb8 state_colour(PointState s)
{
    // The switch has no default, so a compiler's switch warning can report a state added later;
    // no_mark leaves the switch and gets the grey below.
    switch (s) {
    case PointState::on_mark: return {60, 230, 90};
    case PointState::off_mark: return {255, 60, 60};
    case PointState::other_mark: return {255, 165, 0};
    case PointState::no_mark: break;
    }
    return {190, 190, 190};
}

// Premultiplied `src` over `out` at (left, top), its alpha scaled by `opacity` (0 .. 1).
void composite(const RgbaImage& src, int left, int top, double opacity, RgbaImage& out)
{
    // Opacity becomes a factor out of 256, so 1.0 gives 256 and `s * 256 >> 8` returns the source
    // unchanged, while the ghosts' 0.42 gives 108.
    const int o = static_cast<int>(std::lround(opacity * 256));
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const int ox = left + x, oy = top + y;
            if (ox < 0 || oy < 0 || ox >= out.width || oy >= out.height) continue;
            const std::uint8_t* s = src.pixel(x, y);
            if (s[3] == 0) continue;
            std::uint8_t* d = out.pixel(ox, oy);
            const int a = s[3] * o >> 8;
            // Source channels are already multiplied by alpha, so they are only scaled by opacity.
            // At opacity 0.42 an opaque pixel has a = 255 * 108 >> 8 = 107, and 148/255 of the
            // destination stays. No channel of a premultiplied source exceeds its alpha, so the
            // sum stays within 255.
            for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>((s[c] * o >> 8) + d[c] * (255 - a) / 255);
        }
}

// A dot of `colour` at (x, y), `radius` across, with coverage blended over an opaque image.
void dot(RgbaImage& out, double x, double y, double radius, Rgb8 colour, double alpha = 1.0)
{
    for (int py = static_cast<int>(y - radius - 1); py <= static_cast<int>(y + radius + 1); ++py)
        for (int px = static_cast<int>(x - radius - 1); px <= static_cast<int>(x + radius + 1); ++px) {
            if (px < 0 || py < 0 || px >= out.width || py >= out.height) continue;
            const double d = std::hypot(px + 0.5 - x, py + 0.5 - y);
            // Coverage falls from 1 to 0 over the one pixel around the rim, which smooths the
            // edge. With radius 2, a pixel centre 1.5 away is fully covered, one 2 away is half
            // covered and one 2.5 away is untouched.
            const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0) * alpha;
            if (cover <= 0) continue;
            std::uint8_t* p = out.pixel(px, py);
            const std::uint8_t rgb[3] = {colour.r, colour.g, colour.b};
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround(p[c] + (rgb[c] - p[c]) * cover));
        }
}

// A line of round dots, `width` across.
void line(RgbaImage& out, double x0, double y0, double x1, double y1, double width, Rgb8 colour)
{
    const double length = std::hypot(x1 - x0, y1 - y0);
    // Dots sit about half a pixel apart: a length of 10 gives 20 steps and 21 dots. Their 0.6
    // alpha builds up where they overlap. The minimum of one step keeps the division below valid
    // when both ends coincide.
    const int steps = std::max(1, static_cast<int>(length * 2));
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        dot(out, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, colour, 0.6);
    }
}

// A ring of `radius` about (x, y).
void ring(RgbaImage& out, double x, double y, double radius, double width, Rgb8 colour)
{
    // The circumference is about 6.28 radii, so 8 steps per pixel of radius put the dots roughly
    // 0.8 pixel apart. Small rings still get 16. The loop stops before `steps`, since that dot
    // would fall on the first one.
    const int steps = std::max(16, static_cast<int>(radius * 8));
    for (int i = 0; i < steps; ++i) {
        const double a = 2 * pi * i / steps;
        dot(out, x + radius * std::cos(a), y + radius * std::sin(a), width / 2, colour, 0.9);
    }
}

void darken(RgbaImage& out, int x0, int y0, int x1, int y1)
{
    // The rectangle excludes x1 and y1 and is clipped here, so callers may pass one that reaches
    // past the image. Colours drop to two fifths (255 becomes 102) and alpha is kept.
    for (int y = std::max(0, y0); y < std::min(out.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(out.width, x1); ++x) {
            std::uint8_t* p = out.pixel(x, y);
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] * 2 / 5);
        }
}

struct Box {
    int x0, y0, x1, y1;
    // Boxes closer than `gap` count as overlapping. With gap 2, a box ending at x1 = 20 collides
    // with one starting at 21 but not with one starting at 22.
    bool overlaps(const Box& o, int gap) const { return x0 < o.x1 + gap && o.x0 < x1 + gap && y0 < o.y1 + gap && o.y0 < y1 + gap; }
};

// The needle ghosted at every point, the points ringed and labelled, the pivot crossed: over the
// dial drawn at (left, top) of `out`, at scale k.
void annotate(const CalibrationOverlay& ov, int left, int top, const LabelFont& font, RgbaImage& out)
{
    const int k = ov.scale;
    const int text = 7 * k + 4;  // label height
    if (ov.needle) {
        FrameRenderer renderer;
        // The canvas has the dial's size and scale, so a ghost laid at (left, top) lines up with
        // the dial already drawn there.
        const RenderOptions options{.canvas_width = ov.dial->width, .canvas_height = ov.dial->height, .ground = {}, .scale = k};
        for (const OverlayPoint& p : ov.points) {
            const PlacedElement needle{ov.needle, ov.pivot_x, ov.pivot_y, ov.needle_offset_x, ov.needle_offset_y, true, p.angle};
            // Ghosts are blended one after another, so they grow denser where they cross, as near
            // the pivot.
            composite(renderer.draw({needle}, options), left, top, 0.42, out);
        }
    }
    // Canvas coordinates of a dial point's centre.
    auto cx = [&](double x) { return left + (x + 0.5) * k; };
    // The half moves from a pixel's corner to its centre before scaling: at k = 2 and left = 0,
    // dial x 142 gives 285. calibration_overlay_point uses the same formula with the margin as
    // origin, so the two must change together.
    auto cy = [&](double y) { return top + (y + 0.5) * k; };
    const double px = cx(ov.pivot_x), py = cy(ov.pivot_y);
    line(out, px - 5 * k, py, px + 5 * k, py, 1.2 * k / 2 + 0.4, pivot_colour);
    line(out, px, py - 5 * k, px, py + 5 * k, 1.2 * k / 2 + 0.4, pivot_colour);

    // Labels: out along each point's direction, beyond the point, pushed on while they overlap.
    std::vector<Box> placed;
    for (const OverlayPoint& p : ov.points) {
        const double x = cx(p.x), y = cy(p.y);
        double dx = x - px, dy = y - py;
        // Dividing by the distance leaves a unit direction from pivot to point. A point on the
        // pivot itself has no direction, so its label goes straight up.
        const double r = std::hypot(dx, dy);
        if (r > 0) dx /= r, dy /= r;
        else dx = 0, dy = -1;
        // The box is 6 pixels wider and 2 higher than the text, which matches the offsets of 3 and
        // 1 used when the label is drawn.
        const int w = font.text_width(p.label, text) + 6;
        const int h = text + 2;
        // The first distance grows with the label's longer side: at k = 2 a box of 40 by 20 starts
        // with its centre 6 + 30 = 36 pixels from the point, and each further attempt adds 12.
        double reach = 3.0 * k + 0.75 * std::max(w, h);
        Box box{};
        // The attempts are limited because clamping at the image edge can stop a box from moving
        // any further. After the last one the box is used even if it still overlaps.
        for (int attempt = 0; attempt < 40; ++attempt, reach += h * 0.6) {
            const int bx = static_cast<int>(std::lround(x + dx * reach - w / 2.0));
            const int by = static_cast<int>(std::lround(y + dy * reach - h / 2.0));
            // The inner max keeps the upper bound from going below 0 when a label is larger than
            // the image, as std::clamp requires ordered bounds.
            box = {std::clamp(bx, 0, std::max(0, out.width - w)), std::clamp(by, 0, std::max(0, out.height - h)), 0, 0};
            box.x1 = box.x0 + w;
            box.y1 = box.y0 + h;
            if (std::none_of(placed.begin(), placed.end(), [&](const Box& b) { return b.overlaps(box, 2); })) break;
        }
        // Boxes are only tested against those placed before, so the order of the points decides
        // which label keeps its nearer position.
        placed.push_back(box);
        // The leader runs to the box's centre and is drawn first; darkening then dims its end and
        // the text goes over it.
        line(out, x, y, (box.x0 + box.x1) / 2.0, (box.y0 + box.y1) / 2.0, std::max(1.0, k * 0.6), leader_colour);
        darken(out, box.x0, box.y0, box.x1, box.y1);
        font.draw(out, box.x0 + 3, box.y0 + 1, p.label, text, label_colour);
        ring(out, x, y, 3.5 * k, std::max(1.5, 0.8 * k), state_colour(p.state));
        dot(out, x, y, 0.45 * k, state_colour(p.state));
    }
}

}  // namespace

// The panel margin around the dial in the picture, room for the labels.
int overlay_margin(int k) { return 3 * (7 * k + 4) + 8 * k; }

// Adds the margin that render_calibration_overlay puts around the dial: at scale 2 that is 3 * 18
// + 16 = 70, so dial x 142 lies at 355. The overlay is not checked here.
void calibration_overlay_point(const CalibrationOverlay& ov, int x, int y, double& canvas_x, double& canvas_y)
{
    canvas_x = overlay_margin(ov.scale) + (x + 0.5) * ov.scale;
    canvas_y = overlay_margin(ov.scale) + (y + 0.5) * ov.scale;
}

RgbaImage render_calibration_overlay(const CalibrationOverlay& ov, const LabelFont& font)
{
    const int k = ov.scale;
    if (!ov.dial || ov.dial->width <= 0 || ov.dial->height <= 0 || k < 1 || k > render_max_scale) return {};
    const int text = 7 * k + 4;       // label height
    const int margin = overlay_margin(k);
    const int caption_lines = 2;
    const int dial_w = ov.dial->width * k, dial_h = ov.dial->height * k;
    RgbaImage out;
    out.width = dial_w + 2 * margin;
    out.height = dial_h + 2 * margin + caption_lines * (text + 4);
    // The product is taken in 64 bits so that it cannot overflow before the comparison, and the
    // check comes before any pixels are allocated. Passing it also bounds the int pixel counter
    // below.
    if (static_cast<std::int64_t>(out.width) * out.height > render_max_canvas_pixels) return {};
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int i = 0; i < out.width * out.height; ++i) {
        std::uint8_t* p = out.pixels.data() + static_cast<std::size_t>(i) * 4;
        // The ground is filled opaque whatever its transparent flag says, because dot blends
        // colour alone and relies on an opaque image.
        p[0] = ov.ground.rgb.r, p[1] = ov.ground.rgb.g, p[2] = ov.ground.rgb.b, p[3] = 255;
    }
    FrameRenderer renderer;
    const RenderOptions options{.canvas_width = ov.dial->width, .canvas_height = ov.dial->height, .ground = {}, .scale = k};
    composite(renderer.draw({PlacedElement{ov.dial, ov.dial_x, ov.dial_y, 0, 0, false, 0}}, options), margin, margin, 1.0, out);
    annotate(ov, margin, margin, font, out);

    // The caption and the key.
    int y = margin + dial_h + margin / 2;
    if (!ov.caption.empty()) font.draw(out, margin / 2, y, ov.caption, text, label_colour);
    // The line advances even without a caption, so the key keeps its row and the picture's height
    // does not depend on the caption.
    y += text + 4;
    int x = margin / 2;
    const struct { PointState state; const char* text; } key[] = {
        {PointState::on_mark, "on its mark"}, {PointState::other_mark, "on another's"}, {PointState::off_mark, "off its mark"},
        {PointState::no_mark, "no mark found"}};
    for (const auto& entry : key) {
        ring(out, x + 3 * k, y + text / 2.0, 2.5 * k, std::max(1.0, 0.7 * k), state_colour(entry.state));
        // The ring is centred 3k in with radius 2.5k, so stepping 7k leaves a space before the
        // text: at k = 2 the radius ends at 11 and the text starts at 14.
        x += 7 * k;
        font.draw(out, x, y, entry.text, text, label_colour);
        x += font.text_width(entry.text, text) + 6 * k;
    }
    line(out, x, y + text / 2.0, x + 8 * k, y + text / 2.0, 1.2 * k / 2 + 0.4, pivot_colour);
    line(out, x + 4 * k, y + text / 2.0 - 4 * k, x + 4 * k, y + text / 2.0 + 4 * k, 1.2 * k / 2 + 0.4, pivot_colour);
    font.draw(out, x + 11 * k, y, "pivot", text, label_colour);
    return out;
}

void draw_calibration_on_frame(const CalibrationOverlay& overlay, const LabelFont& font, RgbaImage& frame)
{
    // Input that cannot be drawn leaves the frame as it was, with no error reported.
    if (!overlay.dial || overlay.scale < 1 || overlay.scale > render_max_scale || frame.pixels.empty()) return;
    // The origin is (0, 0) because a frame has no margin. Labels are clamped to the frame, so they
    // may end up over the dial.
    annotate(overlay, 0, 0, font, frame);
}

}  // namespace panelhost
