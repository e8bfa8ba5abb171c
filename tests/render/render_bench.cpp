// Frames per second of the drawing code alone, on bitmaps of the RPM gauge's sizes: a 283 x 284
// disc dial, a 119 x 13 main needle and a 36 x 12 vernier needle, both needles turning every
// frame. Prints one line per sampling mode, and one for the same frame resampled to 240 wide
// (area averaging, as a panel draws a gauge at a width between whole scales).
#include "render/render.h"
#include "render/resample.h"

#include <chrono>
#include <cstdio>

using namespace panelhost;

namespace {

// The disc has radius 141.5 and its centre at (141.5, 141.5). Pixels outside it, and the whole of
// the extra row 283, keep index 0, so the renderer meets undrawn pixels as well as drawn ones.
Bitmap8 disc_dial()
{
    Bitmap8 b;
    b.width = 283;
    b.height = 284;
    for (int i = 1; i < 256; ++i) b.palette[i] = Rgb8{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 60};
    b.pixels.assign(static_cast<std::size_t>(b.width) * b.height, 0);
    for (int y = 0; y < 283; ++y)
        for (int x = 0; x < 283; ++x) {
            const double dx = x + 0.5 - 141.5, dy = y + 0.5 - 141.5;
            // The remainder plus one lies in 1 to 200, so no pixel of the disc falls on index 0.
            // At x 0, y 141, dx is -141 and dy 0: 19881 is within 20022.25, and the index is 1 +
            // 1833 % 200 = 34.
            if (dx * dx + dy * dy <= 141.5 * 141.5) b.at(x, y) = static_cast<std::uint8_t>(1 + (x * 7 + y * 13) % 200);
        }
    return b;
}

Bitmap8 needle(int w, int h, int axis, int start)
{
    Bitmap8 b;
    b.width = w;
    b.height = h;
    for (int i = 0; i < 256; ++i) b.palette[i] = Rgb8{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
    b.pixels.assign(static_cast<std::size_t>(w) * h, 0);
    // A row ends 4 pixels sooner for each row it lies from the axis, which makes a pointed tip:
    // with w 119 and axis 6, row 6 runs to x 118 and rows 0 and 12 to x 94. Columns before start
    // stay index 0.
    for (int y = 0; y < h; ++y)
        for (int x = start; x < w - 4 * std::abs(y - axis); ++x) b.at(x, y) = 231;
    return b;
}

}  // namespace

int main()
{
    const Bitmap8 dial = disc_dial();
    const Bitmap8 main_needle = needle(119, 13, 6, 25);
    const Bitmap8 vernier = needle(36, 12, 5, 1);
    for (RenderSampling sampling : {RenderSampling::smooth, RenderSampling::nearest}) {
        // The renderer and the image are made before the clock starts and kept for the whole run,
        // so their construction is not in the figure.
        FrameRenderer renderer;
        RgbaImage image;
        const RenderOptions options{.canvas_width = 283, .canvas_height = 284,
                                    .ground = {.transparent = false, .rgb = {40, 40, 40}}, .sampling = sampling, .scale = 1};
        const int frames = 4000;
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            // Angles run on past 360 without being reduced: the last frame gives the main needle
            // 1479.63 degrees and the vernier ten times that.
            const double angle = f * 0.37;
            const std::vector<PlacedElement> placed{
                PlacedElement{.bitmap = &dial},
                PlacedElement{.bitmap = &vernier, .position_x = 90, .position_y = 88, .offset_x = 8, .offset_y = 5,
                              .rotated = true, .angle_degrees = angle * 10},
                PlacedElement{.bitmap = &main_needle, .position_x = 142, .position_y = 141, .offset_x = 0, .offset_y = 6,
                              .rotated = true, .angle_degrees = angle},
            };
            renderer.draw(placed, options, image);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("render_bench: RPM-sized frame, %s, 1x: %.0f frames per second\n",
                    sampling == RenderSampling::smooth ? "smooth" : "nearest", frames / seconds);
    }
    {
        // This frame has the dial and the main needle but no vernier, so the difference from the
        // smooth rate above is not the cost of resampling alone.
        FrameRenderer renderer;
        AreaResampler resampler;
        RgbaImage image, small;
        const RenderOptions options{.canvas_width = 283, .canvas_height = 284,
                                    .ground = {.transparent = false, .rgb = {40, 40, 40}}, .sampling = RenderSampling::smooth};
        const int frames = 2000;
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            const std::vector<PlacedElement> placed{
                PlacedElement{.bitmap = &dial},
                PlacedElement{.bitmap = &main_needle, .position_x = 142, .position_y = 141, .offset_x = 0, .offset_y = 6,
                              .rotated = true, .angle_degrees = f * 0.37},
            };
            renderer.draw(placed, options, image);
            // Height 241 keeps the proportions: 284 * 240 / 283 is about 240.8.
            resampler.resample(image, 240, 241, small);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("render_bench: RPM-sized frame, smooth, resampled to 240 x 241: %.0f frames per second\n", frames / seconds);
    }
    return 0;
}
