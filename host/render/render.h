// render.h - panelhost's drawing code: turns one frame's placed elements into an RGBA image.
//
// The host's tree walk hands over the elements in drawing order (render/placement.h); this code
// draws the background, then every element above it, onto a canvas of the background's size
// filled with a panel colour (or left transparent), at an integer scale K.
//
//   FrameRenderer renderer;                       // keeps decoded bitmaps between frames
//   RenderOptions options{.canvas_width = 283, .canvas_height = 284};
//   RgbaImage image;
//   renderer.draw(placed, options, image);        // every frame; reuses image's storage
//   std::string error = render_write_png("rpm.png", image, options.ground.transparent);
//
// Geometry. Dial pixel (x, y) covers the square [x, x+1) x [y, y+1); its centre is
// (x + 0.5, y + 0.5). An element's bitmap is placed so that the centre of its image_offset pixel
// lies on the centre of its position pixel, and a needle turns about that point: its +x axis
// points at angle_degrees, clockwise from 12 o'clock, so 90 leaves it unturned. Every canvas
// pixel is inverse-mapped: the centre of canvas pixel (X, Y) at scale K is the dial point
// ((X + 0.5) / K, (Y + 0.5) / K), which is turned back into the element's bitmap.
//   - nearest: the canvas pixel takes the palette colour of the bitmap pixel containing that
//     point, unless it is palette entry 0. Unturned, bitmap pixel (x, y) therefore lands exactly
//     on dial pixel position - image_offset + (x, y), and each dial pixel becomes K x K.
//   - smooth (default): supersampled coverage, a box filter. The canvas pixel's square is
//     sampled at 16 points spread over it, each mapped back into the bitmap like the centre; the
//     mean of their premultiplied colours (entry 0 counting as alpha 0) is composited "over" what
//     lies beneath. A turned needle's edge blends into the dial without a dark fringe; an
//     unturned needle gives exactly the nearest result, at any scale.
// Non-turning elements (the background) are copied pixel for pixel in both modes.
//
// Palette entry 0 is never drawn. A needle whose angle is not a finite number is not drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmp8.h"
#include "render/placement.h"

namespace panelhost {

// An image of 8-bit RGBA pixels, top row first, 4 bytes per pixel, PREMULTIPLIED alpha: each
// colour channel is already multiplied by alpha / 255. Over an opaque panel every pixel has
// alpha 255, so the bytes are plain RGB(A). render_to_straight converts for output.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    std::uint8_t* pixel(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint8_t* pixel(int x, int y) const
    {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

enum class RenderSampling { smooth, nearest };

// What lies beneath the gauge: an opaque colour, or nothing (alpha 0).
struct GroundColour {
    bool transparent = true;
    Rgb8 rgb{0, 0, 0};
    bool operator==(const GroundColour&) const = default;
};

struct RenderOptions {
    int canvas_width = 0;   // dial pixels: the background bitmap's size
    int canvas_height = 0;
    GroundColour ground{};
    RenderSampling sampling = RenderSampling::smooth;
    int scale = 1;          // K: each dial pixel becomes K x K canvas pixels
};

constexpr int render_max_scale = 16;
constexpr std::int64_t render_max_canvas_pixels = std::int64_t{1} << 26;  // after scaling: 256 MB of RGBA

// Draws frames and keeps what it derives from each bitmap (its RGBA form, its opaque runs, the
// panel with the background already on it) between frames. The caches are keyed by the
// Bitmap8's address and contents' address: call forget() before the bitmaps a renderer has seen
// are freed or changed, or use a renderer per loaded module.
class FrameRenderer {
public:
    FrameRenderer();
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // Resizes `out` to (canvas_width * scale) x (canvas_height * scale) and draws the frame.
    // Options out of range (canvas not positive, scale outside 1 .. render_max_scale, more than
    // render_max_canvas_pixels after scaling) give an empty image; callers validate user input.
    void draw(const std::vector<PlacedElement>& elements, const RenderOptions& options, RgbaImage& out);
    RgbaImage draw(const std::vector<PlacedElement>& elements, const RenderOptions& options);

    void forget();

private:
    struct Caches;
    Caches* caches_;
};

// Straight (non-premultiplied) RGBA bytes of an image, for writing to a file.
std::vector<std::uint8_t> render_to_straight(const RgbaImage& image);
// The other way, in place: straight RGBA (as an image file holds it) premultiplied, rounded to
// the nearest, so that render_to_straight gives the file's bytes back exactly.
void render_from_straight(RgbaImage& image);

// PNG file bytes: RGBA when with_alpha, else RGB (alpha dropped; meant for opaque images).
std::vector<std::uint8_t> render_encode_png(const RgbaImage& image, bool with_alpha);

// Writes a PNG file. Returns "" or "FILE: what is wrong".
std::string render_write_png(const std::string& path, const RgbaImage& image, bool with_alpha);

// Parses a --panel value: "#RRGGBB" (hex digits in either case) or "transparent".
// Returns "" or what is wrong with the text.
std::string render_parse_ground(const std::string& text, GroundColour& out);

}  // namespace panelhost
