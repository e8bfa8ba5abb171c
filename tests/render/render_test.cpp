// The drawing code on small purpose-built bitmaps: where turned and unturned needles land, that
// palette entry 0 is never drawn, that smooth sampling blends without a dark fringe, scaling,
// PNG output, animations of what changed, repeatability, panel colour parsing and contact sheets.
#include <gtest/gtest.h>

#include "render/contact_sheet.h"
#include "render/render.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "apng_reader.h"
#include "png_reader.h"
#include "render/png_writer.h"

using namespace panelhost;

namespace {

constexpr double pi = 3.14159265358979323846;

// One pixel's channels, held as int so that a failure message prints numbers; a std::uint8_t would
// be streamed as a character.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print both sides of a
// failed EXPECT_EQ on pixels.
std::ostream& operator<<(std::ostream& os, const Rgba& c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// The four bytes are returned as the renderer stores them, with colour premultiplied by alpha. For
// an opaque pixel that is the plain colour, so comparing with opaque() is exact; pixels of partial
// alpha need render_to_straight first.
Rgba at(const RgbaImage& image, int x, int y)
{
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

Rgba opaque(Rgb8 c) { return {c.r, c.g, c.b, 255}; }

// A bitmap filled with one palette index, whose palette holds `colour` there.
Bitmap8 solid(int w, int h, std::uint8_t index, Rgb8 colour)
{
    Bitmap8 b;
    b.width = w;
    b.height = h;
    b.palette[index] = colour;
    // With index 0 the bitmap draws nothing whatever colour is passed, which is how the Smooth
    // tests get an empty canvas of a given size.
    b.pixels.assign(static_cast<std::size_t>(w) * h, index);
    return b;
}

// A needle as the gauges draw one: a bar lying along +x from its pivot at (0, 1), 3 rows high.
Bitmap8 bar_needle(int length, Rgb8 colour)
{
    return solid(length, 3, 200, colour);
}

// The element holds a pointer to the bitmap, not a copy, so the bitmap must outlive each draw that
// uses the element. The same goes for needle_of.
PlacedElement background_of(const Bitmap8& b) { return PlacedElement{.bitmap = &b}; }

// Bitmap pixel (ox, oy) is the pivot and lands on canvas pixel (px, py). Angles are in degrees
// clockwise from 12 o'clock, and since the needle bitmaps lie along +x, 90 is the angle that
// leaves them unturned.
PlacedElement needle_of(const Bitmap8& b, int px, int py, int ox, int oy, double angle)
{
    return PlacedElement{.bitmap = &b, .position_x = px, .position_y = py, .offset_x = ox, .offset_y = oy,
                         .rotated = true, .angle_degrees = angle};
}

// The canvas takes its size from the given bitmap, in dial pixels; the drawn image is scale times
// that each way. The default ground is the transparent panel.
RenderOptions options_for(const Bitmap8& canvas, GroundColour ground = {}, RenderSampling sampling = RenderSampling::nearest,
                          int scale = 1)
{
    return RenderOptions{.canvas_width = canvas.width, .canvas_height = canvas.height, .ground = ground,
                         .sampling = sampling, .scale = scale};
}

const char* name_of(RenderSampling s) { return s == RenderSampling::smooth ? "smooth" : "nearest"; }

const Rgb8 dial_grey{40, 44, 48};
const Rgb8 needle_white{231, 231, 231};
// No dial or needle colour in these tests equals this one, so a pixel of exactly this colour means
// that the panel shows through.
const GroundColour magenta{.transparent = false, .rgb = {255, 0, 255}};

// The dial is one flat colour, so each pixel that differs from it belongs to the needle. Those
// pixels are projected on the ray for the case's angle, which gives their distance along it and to
// its side without relying on the renderer's own arithmetic.
TEST(Placement, TurnedBarNeedleEndsOnTheRayAtItsAngle)
{
    struct Case {
        const char* label;
        double angle;
        RenderSampling sampling;
        int scale;
    };
    const Case cases[] = {
        {"12 o'clock", 0, RenderSampling::nearest, 1},
        {"3 o'clock (unturned)", 90, RenderSampling::nearest, 1},
        {"6 o'clock", 180, RenderSampling::nearest, 1},
        {"9 o'clock", 270, RenderSampling::nearest, 1},
        {"odd angle 37", 37, RenderSampling::nearest, 1},
        {"odd angle 213.6", 213.6, RenderSampling::nearest, 1},
        {"negative angle -30 (= 330)", -30, RenderSampling::nearest, 1},
        {"odd angle 37, smooth", 37, RenderSampling::smooth, 1},
        {"odd angle 121.3, smooth", 121.3, RenderSampling::smooth, 1},
        {"odd angle 37, scale 3", 37, RenderSampling::nearest, 3},
        {"odd angle 300.5, smooth, scale 2", 300.5, RenderSampling::smooth, 2},
    };
    // Pixel 50 is the exact middle of 101, and the bar reaches 40 pixels from it, so no angle
    // brings the needle to the edge of the canvas, where clipping would shorten it.
    const Bitmap8 dial = solid(101, 101, 1, dial_grey);
    const int length = 41;
    const Bitmap8 bar = bar_needle(length, needle_white);
    FrameRenderer renderer;
    for (const Case& c : cases) {
        const RenderOptions options = options_for(dial, magenta, c.sampling, c.scale);
        const RgbaImage image = renderer.draw({background_of(dial), needle_of(bar, 50, 50, 0, 1, c.angle)}, options);
        ASSERT_EQ(image.width, 101 * c.scale) << c.label;
        // Pivot centre and direction in canvas pixels.
        const double k = c.scale;
        // Canvas pixel 50 spans 50 to 51, so its centre is at 50.5; at scale 3 that is 151.5 in
        // image pixels.
        const double pivot_x = 50.5 * k, pivot_y = 50.5 * k;
        // Canvas y grows downwards, hence the minus on the cosine: angle 0 gives (0, -1), which is
        // up, and 90 gives (1, 0), which is right.
        const double dir_x = std::sin(c.angle * pi / 180), dir_y = -std::cos(c.angle * pi / 180);
        struct Drawn {
            double along, side;
        };
        std::vector<Drawn> drawn;
        double far = -1;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                // The comparison is exact, so with smooth sampling a faintly blended edge pixel
                // counts as drawn too.
                if (at(image, x, y) == opaque(dial_grey)) continue;
                const double rx = x + 0.5 - pivot_x, ry = y + 0.5 - pivot_y;
                // The first value is the dot product with the ray's direction and the second the
                // distance across it. For angle 90 they come to rx and ry.
                drawn.push_back({rx * dir_x + ry * dir_y, -rx * dir_y + ry * dir_x});
                far = std::max(far, drawn.back().along);
            }
        // The far end: the drawn pixels within a dial pixel of the farthest; its centre line.
        double end_side = 0, worst_side = 0;
        int end_count = 0;
        for (const Drawn& d : drawn) {
            worst_side = std::max(worst_side, std::fabs(d.side));
            // The farthest pixel passes this test itself, so end_count is at least 1 once anything
            // is drawn. If nothing is drawn, far stays at -1 and the far end check below fails.
            if (d.along > far - k) end_side += d.side, ++end_count;
        }
        end_side /= end_count;
        // The far end pixel's centre is length - 1 dial pixels ahead of the pivot's centre.
        const double expected = (length - 1) * k;
        // The slack is one dial pixel plus half an image pixel for sampling at the tip: at scale 3
        // the far end is expected at 120, give or take 3.5.
        EXPECT_NEAR(far, expected, 1.0 * k + 0.5) << c.label << ": far end " << far << " px from the pivot";
        EXPECT_LE(std::fabs(end_side), 1.0 * k) << c.label << ": far end " << end_side << " px off the ray";
        // The bar's true edge is 1.5 dial pixels from its axis; the further one allows for edge
        // pixels that are partly covered or picked by rounding.
        EXPECT_LE(worst_side, 2.5 * k) << c.label << ": a 3-pixel bar reaches further than 1.5 px from its axis";
    }
}

// At a quarter turn the needle's pixel grid falls exactly on the canvas grid, so smooth sampling
// must copy pixels just as nearest does. Both modes are therefore held to exact colours, with no
// tolerance.
TEST(Placement, QuarterTurnsMoveEveryPixelExactly)
{
    // A needle whose every pixel is a different colour, so that a misplaced pixel shows.
    Bitmap8 needle;
    needle.width = 9;
    needle.height = 5;
    needle.pixels.resize(45);
    // Indices run from 1 to 45, so no pixel is the undrawn entry 0. Red climbs from 100 to 144
    // while green falls from 200 to 156, which makes each colour unique and different from the
    // dial's.
    for (int i = 0; i < 45; ++i) {
        needle.pixels[i] = static_cast<std::uint8_t>(i + 1);
        needle.palette[i + 1] = Rgb8{static_cast<std::uint8_t>(100 + i), static_cast<std::uint8_t>(200 - i), 7};
    }
    const Bitmap8 dial = solid(40, 40, 1, dial_grey);
    struct Case {
        const char* label;
        double angle;
        int ux, uy, vx, vy;  // canvas steps for bitmap +x and +y
    };
    // The last two cases repeat 90 and 180 from outside the range 0 to 360 and must give the same
    // steps, so angles have to be reduced by whole turns.
    const Case cases[] = {
        {"90: unturned", 90, 1, 0, 0, 1},
        {"180: +x points down", 180, 0, 1, -1, 0},
        {"270: +x points left", 270, -1, 0, 0, -1},
        {"0: +x points up", 0, 0, -1, 1, 0},
        {"450: a full turn more than 90", 450, 1, 0, 0, 1},
        {"-180: half a turn less than 0", -180, 0, 1, -1, 0},
    };
    for (RenderSampling sampling : {RenderSampling::nearest, RenderSampling::smooth}) {
        FrameRenderer renderer;
        for (const Case& c : cases) {
            const RgbaImage image =
                renderer.draw({background_of(dial), needle_of(needle, 20, 19, 2, 3, c.angle)}, options_for(dial, {}, sampling));
            int mismatches = 0;
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 9; ++x) {
                    // Steps are counted from the pivot, bitmap (2, 3), which sits on canvas (20,
                    // 19). At 180, bitmap (8, 4) is 6 along x and 1 along y, so cx is 20 - 1 = 19
                    // and cy is 19 + 6 = 25.
                    const int cx = 20 + (x - 2) * c.ux + (y - 3) * c.vx;
                    const int cy = 19 + (x - 2) * c.uy + (y - 3) * c.vy;
                    const Rgba seen = at(image, cx, cy), want = opaque(needle.palette[needle.at(x, y)]);
                    // The counter moves only on a mismatch, and it limits the output to three
                    // messages a case; one is enough to fail the test. The other pixel loops use
                    // the same form.
                    if (seen != want && mismatches++ < 3)
                        ADD_FAILURE() << c.label << ", " << name_of(sampling) << ": bitmap (" << x << "," << y
                                      << ") expected at canvas (" << cx << "," << cy << ") as " << want << ", saw " << seen;
                }
        }
    }
}

// The expected picture is worked out for the whole canvas, not just under the needle, so a pixel
// drawn where none belongs is caught as well as a missing one.
TEST(Placement, UnturnedNeedlePixelsLandAtPositionMinusOffset)
{
    // A needle with a pattern of transparent holes, placed whole and clipped at each edge.
    Bitmap8 needle = solid(7, 4, 9, Rgb8{250, 240, 230});
    needle.palette[10] = Rgb8{12, 200, 90};
    // Row 1 gets a second colour and three pixels become holes, so a needle that is shifted or
    // mirrored no longer matches the pattern.
    for (int x = 0; x < 7; ++x) needle.at(x, 1) = 10;
    needle.at(0, 0) = needle.at(6, 3) = needle.at(3, 2) = 0;
    const Bitmap8 dial = solid(30, 20, 1, dial_grey);
    struct Case {
        const char* label;
        int px, py, ox, oy;
    };
    // The bitmap's origin lands at position minus offset. In the left and top case that is (-3,
    // -2), which leaves columns 3 to 6 and rows 2 to 3 visible; in the right and bottom case it is
    // (27, 18), which leaves columns 0 to 2 and rows 0 to 1. An offset outside the bitmap is
    // valid: the last case starts at (15, 2).
    const Case cases[] = {
        {"inside", 12, 8, 3, 2},
        {"pivot at the bitmap origin", 5, 5, 0, 0},
        {"clipped at the left and top", 1, 0, 4, 2},
        {"clipped at the right and bottom", 28, 19, 1, 1},
        {"pivot outside the bitmap", 10, 10, -5, 8},
    };
    for (RenderSampling sampling : {RenderSampling::nearest, RenderSampling::smooth})
        for (const Case& c : cases) {
            FrameRenderer renderer;
            const RgbaImage image =
                renderer.draw({background_of(dial), needle_of(needle, c.px, c.py, c.ox, c.oy, 90)}, options_for(dial, {}, sampling));
            int mismatches = 0;
            for (int y = 0; y < dial.height; ++y)
                for (int x = 0; x < dial.width; ++x) {
                    // This maps a canvas pixel back to the needle. The range checks must come
                    // before needle.at, since most canvas pixels fall outside the bitmap.
                    const int nx = x - (c.px - c.ox), ny = y - (c.py - c.oy);
                    const bool on = nx >= 0 && nx < needle.width && ny >= 0 && ny < needle.height && needle.at(nx, ny) != 0;
                    const Rgba want = on ? opaque(needle.palette[needle.at(nx, ny)]) : opaque(dial_grey);
                    const Rgba seen = at(image, x, y);
                    if (seen != want && mismatches++ < 3)
                        ADD_FAILURE() << c.label << ", " << name_of(sampling) << ": canvas (" << x << "," << y
                                      << ") expected " << want << ", saw " << seen;
                }
        }
}

TEST(Transparency, EntryZeroIsNeverDrawn)
{
    // A background with transparent corners and a transparent bottom row, whose palette entry 0
    // is (deliberately) not black: the host must not draw entry 0 whatever colour it holds.
    Bitmap8 dial = solid(24, 20, 3, Rgb8{30, 30, 30});
    dial.palette[0] = Rgb8{0, 255, 0};
    for (int y = 0; y < dial.height; ++y)
        for (int x = 0; x < dial.width; ++x) {
            // Distances to the nearest side are added, which cuts each corner diagonally: in row
            // 0, x 0 to 3 are holes and x 4 is drawn. The vertical distance is measured to row 18,
            // because row 19 is transparent from end to end.
            const int dx = std::min(x, dial.width - 1 - x), dy = std::min(y, dial.height - 2 - y);
            if (dx + dy < 4 || y == dial.height - 1) dial.at(x, y) = 0;
        }
    Bitmap8 needle = bar_needle(9, Rgb8{220, 220, 220});
    needle.palette[0] = Rgb8{0, 255, 0};
    // The pivot (0, 1) goes to canvas (8, 10), so the bitmap starts at (8, 9) when unturned and
    // these two holes land on canvas (12, 9) and (12, 11).
    needle.at(4, 0) = needle.at(4, 2) = 0;
    struct Case {
        const char* label;
        GroundColour ground;
        RenderSampling sampling;
        double angle;
    };
    const GroundColour none{};
    const Case cases[] = {
        {"magenta panel, nearest", magenta, RenderSampling::nearest, 90},
        {"magenta panel, smooth", magenta, RenderSampling::smooth, 90},
        {"transparent panel, nearest", none, RenderSampling::nearest, 90},
        {"transparent panel, smooth", none, RenderSampling::smooth, 90},
        {"magenta panel, smooth, needle turned", magenta, RenderSampling::smooth, 250},
    };
    for (const Case& c : cases) {
        FrameRenderer renderer;
        const RgbaImage image = renderer.draw({background_of(dial), needle_of(needle, 8, 10, 0, 1, c.angle)}, options_for(dial, c.ground, c.sampling));
        // A transparent panel leaves all four channels at 0, colour included, as premultiplied
        // pixels require.
        const Rgba panel = c.ground.transparent ? Rgba{0, 0, 0, 0} : opaque(c.ground.rgb);
        int mismatches = 0;
        for (int y = 0; y < dial.height; ++y)
            for (int x = 0; x < dial.width; ++x) {
                const Rgba seen = at(image, x, y);
                const bool hole = dial.at(x, y) == 0;
                // This checks both directions at once: a hole in the dial must show the panel
                // exactly, and a pixel that is not a hole must not. It holds because the needle
                // lies over drawn dial pixels in each case, never across a dial hole.
                if (hole != (seen == panel) && mismatches++ < 3)
                    ADD_FAILURE() << c.label << ": canvas (" << x << "," << y << ") is " << seen << "; "
                                  << (hole ? "expected the panel " : "expected anything but the panel ") << panel;
                // Full green with no red can be told from the magenta panel, which has full red,
                // and from the greys of the dial and needle, so such a pixel can come only from
                // entry 0.
                if (seen.g == 255 && seen.r == 0 && mismatches++ < 3)
                    ADD_FAILURE() << c.label << ": canvas (" << x << "," << y << ") shows entry 0's colour";
            }
        // The needle's holes have known canvas positions only when it is unturned; at 250 degrees
        // they would fall between pixels and blend.
        if (c.angle == 90) {
            EXPECT_EQ(at(image, 12, 9), opaque(Rgb8{30, 30, 30})) << c.label << ": needle hole shows the dial";
            EXPECT_EQ(at(image, 12, 11), opaque(Rgb8{30, 30, 30})) << c.label << ": needle hole shows the dial";
        }
    }
}

TEST(Smooth, NoDarkFringeAndEdgesBlend)
{
    // A dial of light greys that vary from pixel to pixel, under a light needle: no pixel may come
    // out darker than both the dial beneath it and the needle.
    Bitmap8 dial;
    dial.width = 64;
    dial.height = 64;
    dial.pixels.resize(64 * 64);
    // Red runs from 228 to 252 and green from 233 to 254 over the four entries, so the dial is
    // light everywhere and a dark fringe would stand out.
    for (int i = 1; i <= 4; ++i) dial.palette[i] = Rgb8{static_cast<std::uint8_t>(220 + 8 * i), static_cast<std::uint8_t>(226 + 7 * i), 240};
    // Multiplying by 7 changes the index from one column to the next, and adding the row number
    // changes it from one row to the next. A renderer that blended with a neighbouring dial pixel
    // instead of the one beneath would thus use a different colour.
    for (int i = 0; i < 64 * 64; ++i) dial.pixels[i] = static_cast<std::uint8_t>(1 + (i * 7 + i / 64) % 4);
    struct Case {
        const char* label;
        Rgb8 needle;
    };
    const Case cases[] = {
        {"white needle", Rgb8{255, 255, 255}},
        {"light grey needle", Rgb8{231, 231, 231}},
        {"mid grey needle", Rgb8{120, 120, 120}},
    };
    // The dial drawn alone gives the colour beneath each pixel. It has no holes and is not turned,
    // so the sampling mode and the panel make no difference to this reference.
    const RgbaImage ground = FrameRenderer().draw({background_of(dial)}, options_for(dial));
    for (const Case& c : cases) {
        const Bitmap8 needle = bar_needle(25, c.needle);
        FrameRenderer renderer;
        int blended = 0, failures = 0;
        // This gives 27 angles, from 0 to 356.2, and after the first none of them is a quarter
        // turn, so the needle's edges cut across pixels.
        for (double angle = 0; angle < 360; angle += 13.7) {
            const RgbaImage image = renderer.draw({background_of(dial), needle_of(needle, 31, 32, 0, 1, angle)},
                                                  options_for(dial, magenta, RenderSampling::smooth));
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const Rgba seen = at(image, x, y), under = at(ground, x, y);
                    // A blend of two colours lies between them, so the lower of the two is the
                    // floor for each channel. Mixing in a transparent neighbour as if it were
                    // black would fall below it: over dial red 228 a white needle may give 228 to
                    // 255, never 200. The braces widen to int because std::min needs both
                    // arguments of one type.
                    const int floor_r = std::min(under.r, int{c.needle.r}), floor_g = std::min(under.g, int{c.needle.g});
                    if ((seen.r < floor_r || seen.g < floor_g || seen.a != 255) && failures++ < 3)
                        ADD_FAILURE() << c.label << " at " << angle << ": canvas (" << x << "," << y << ") is " << seen
                                      << ", darker than both the dial " << under << " and the needle";
                    // A pixel counts as blended when it is neither the dial's colour nor the
                    // needle's. Without this count a renderer that never blended would pass the
                    // floor check.
                    if (seen != under && seen != opaque(c.needle) && seen.r != under.r) ++blended;
                }
        }
        EXPECT_GT(blended, 0) << c.label << ": smooth sampling never blended an edge";
    }
}

TEST(Smooth, EdgesOverATransparentPanelKeepTheNeedleColour)
{
    // With nothing beneath, a partly covered pixel has partial alpha but the needle's own colour.
    const Bitmap8 canvas = solid(50, 50, 0, Rgb8{0, 0, 0});
    // This grey is far from both 0 and 255, so an edge colour pulled towards black or white would
    // show.
    const Rgb8 grey{180, 180, 180};
    const Bitmap8 needle = bar_needle(20, grey);
    const RgbaImage image = FrameRenderer().draw({background_of(canvas), needle_of(needle, 25, 25, 0, 1, 63.0)},
                                                 options_for(canvas, {}, RenderSampling::smooth));
    // The renderer's colours are premultiplied, so an edge pixel's stored grey is lower than 180.
    // Dividing alpha out again is what makes it comparable with the needle's own colour.
    const std::vector<std::uint8_t> straight = render_to_straight(image);
    int partial = 0;
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const int a = straight[i + 3];
        // A transparent pixel has no colour to compare, and the tolerance below divides by alpha,
        // so it must leave the loop here.
        if (a == 0) {
            EXPECT_EQ(straight[i], 0) << "a transparent pixel carries colour";
            continue;
        }
        if (a < 255) ++partial;
        // Premultiplied rounding (twice half a unit) leaves about 255 / a of error in straight colour.
        EXPECT_NEAR(straight[i], 180, 0.5 + 255.0 / a) << "pixel " << i / 4 << " alpha " << a;
    }
    EXPECT_GT(partial, 0) << "no edge pixel had partial alpha";
}

TEST(Smooth, CoverageKeepsTheNeedlesArea)
{
    // A box filter spreads a turned needle's pixels over the canvas without losing or adding any:
    // summed alpha is the needle's area, at every angle and scale, up to the sampling error along
    // its edges (well under a tenth of a pixel per unit of edge).
    const Bitmap8 canvas = solid(80, 80, 0, Rgb8{0, 0, 0});
    // The needle fits the canvas at each angle below: unturned it covers columns 40 to 79 of 80. A
    // longer one would be cut at the edge and lose area for a reason that has nothing to do with
    // sampling.
    const Bitmap8 needle = solid(40, 9, 200, Rgb8{255, 255, 255});
    const double needle_area = 40 * 9, perimeter = 2 * (40 + 9);
    struct Case {
        const char* label;
        double angle;
        int scale;
    };
    const Case cases[] = {
        {"unturned", 90, 1}, {"22.5", 22.5, 1}, {"45", 45, 1}, {"131.7", 131.7, 1}, {"308.2", 308.2, 1},
        {"45 at scale 2", 45, 2}, {"200.3 at scale 3", 200.3, 3},
    };
    for (const Case& c : cases) {
        const RgbaImage image = FrameRenderer().draw({background_of(canvas), needle_of(needle, 40, 40, 0, 4, c.angle)},
                                                     options_for(canvas, {}, RenderSampling::smooth, c.scale));
        double area = 0;
        // Starting at 3 and stepping by 4 visits the alpha bytes. Since nothing else is drawn,
        // alpha divided by 255 is the share of the pixel that the needle covers.
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) area += image.pixels[i] / 255.0;
        // One dial pixel is scale * scale image pixels, so at scale 3 a sum of about 3240 comes
        // back to 360.
        area /= c.scale * c.scale;
        // The perimeter is 98, so the sum may differ from 360 by 7.84.
        EXPECT_NEAR(area, needle_area, perimeter * 0.08) << c.label << ": covered area in dial pixels";
    }
}

TEST(Scale, EachDialPixelBecomesKByK)
{
    Bitmap8 dial = solid(21, 17, 1, dial_grey);
    dial.palette[2] = Rgb8{90, 10, 10};
    for (int x = 0; x < 21; ++x) dial.at(x, 5) = 2;
    // Two opposite corners become holes, so the panel's colour has to scale in the same way as
    // drawn pixels.
    dial.at(0, 0) = dial.at(20, 16) = 0;
    const Bitmap8 needle = bar_needle(8, needle_white);
    // The needle is unturned on purpose. A turned needle is sampled at the finer resolution, so
    // its edges would not be k by k blocks of the picture at scale 1.
    const std::vector<PlacedElement> frame{background_of(dial), needle_of(needle, 10, 8, 0, 1, 90)};
    for (RenderSampling sampling : {RenderSampling::nearest, RenderSampling::smooth}) {
        FrameRenderer renderer;
        const RgbaImage one = renderer.draw(frame, options_for(dial, magenta, sampling, 1));
        // The one renderer draws scale 1 and then each larger scale, so anything it keeps from one
        // scale must not leak into the next.
        for (int k : {2, 3, 5}) {
            const RgbaImage big = renderer.draw(frame, options_for(dial, magenta, sampling, k));
            ASSERT_EQ(big.width, 21 * k);
            ASSERT_EQ(big.height, 17 * k);
            int mismatches = 0;
            // Integer division finds the dial pixel behind an image pixel: at k 3, x 6, 7 and 8
            // all give 2.
            for (int y = 0; y < big.height; ++y)
                for (int x = 0; x < big.width; ++x)
                    if (at(big, x, y) != at(one, x / k, y / k) && mismatches++ < 3)
                        ADD_FAILURE() << name_of(sampling) << " scale " << k << ": canvas (" << x << "," << y << ") is "
                                      << at(big, x, y) << ", dial pixel (" << x / k << "," << y / k << ") is "
                                      << at(one, x / k, y / k);
        }
    }
}

// Options that cannot be drawn are reported by an image without pixels, not by an exception or a
// partial picture, so callers have to check for an empty one.
TEST(Options, OutOfRangeGiveAnEmptyImage)
{
    const Bitmap8 dial = solid(4, 4, 1, dial_grey);
    FrameRenderer renderer;
    for (int scale : {0, -1, render_max_scale + 1})
        EXPECT_TRUE(renderer.draw({background_of(dial)}, options_for(dial, {}, RenderSampling::smooth, scale)).pixels.empty())
            << "scale " << scale;
    EXPECT_TRUE(renderer.draw({background_of(dial)}, RenderOptions{}).pixels.empty()) << "zero canvas";
    // Scaled, the canvas would be 32768 x 32768, which is 1,073,741,824 pixels or 4 GiB of RGBA.
    // Each side alone is reasonable, so it is the product that has to be checked before memory is
    // taken.
    const RenderOptions huge{.canvas_width = 16384, .canvas_height = 16384, .scale = 2};
    EXPECT_TRUE(renderer.draw({background_of(dial)}, huge).pixels.empty()) << "canvas beyond the pixel limit";
}

TEST(Options, ElementsFarOffTheCanvasDrawNothing)
{
    const Bitmap8 dial = solid(10, 10, 1, dial_grey);
    const Bitmap8 bar = bar_needle(8, needle_white);
    // This is just within a 32-bit int, which ends at 2,147,483,647. Position minus offset is
    // -4,000,000,000 in the second case, and scale 3 takes the other positions to 6,000,000,000,
    // so placing an element has to be worked out in a wider type.
    const int far = 2'000'000'000;
    struct Case {
        const char* label;
        PlacedElement element;
    };
    const Case cases[] = {
        {"static image far right", PlacedElement{.bitmap = &dial, .position_x = far}},
        {"static image far up-left", PlacedElement{.bitmap = &dial, .position_x = -far, .position_y = -far, .offset_x = far}},
        {"needle far down", needle_of(bar, 5, far, 0, 1, 33)},
        {"needle with its pivot far outside its bitmap", needle_of(bar, 5, 5, -far, far, 120)},
    };
    for (RenderSampling sampling : {RenderSampling::nearest, RenderSampling::smooth})
        for (const Case& c : cases) {
            const RgbaImage image = FrameRenderer().draw({background_of(dial), c.element}, options_for(dial, {}, sampling, 3));
            // The same frame without the far element is the reference, so the test asks for
            // identical pixels and not just for a draw that returns.
            const RgbaImage plain = FrameRenderer().draw({background_of(dial)}, options_for(dial, {}, sampling, 3));
            EXPECT_EQ(image.pixels, plain.pixels) << c.label << ", " << name_of(sampling);
        }
}

// A frame with everything in it: holes in the dial, a turned needle with blended edges.
struct SampleFrame {
    // The members are declared before the elements that point to them are built, and elements()
    // hands out pointers to this object's own bitmaps. A SampleFrame must therefore stay alive and
    // in place while its frames are drawn.
    Bitmap8 dial = solid(40, 30, 1, dial_grey);
    Bitmap8 needle = bar_needle(15, needle_white);
    SampleFrame()
    {
        dial.at(0, 0) = dial.at(39, 29) = dial.at(5, 7) = 0;
    }
    std::vector<PlacedElement> elements(double angle) const
    {
        return {background_of(dial), needle_of(needle, 20, 15, 0, 1, angle)};
    }
};

// The written PNG is read by the tests' own decoder and compared byte for byte, so a mistake in
// the encoder cannot cancel itself out by being repeated in the reading.
TEST(Png, RoundTripThroughTheDecoder)
{
    const SampleFrame sample;
    struct Case {
        const char* label;
        GroundColour ground;
        bool with_alpha;
    };
    const Case cases[] = {
        {"transparent panel, RGBA", GroundColour{}, true},
        {"opaque panel, RGB", magenta, false},
        {"opaque panel, RGBA", magenta, true},
    };
    for (const Case& c : cases) {
        // Scale 2 and an odd angle give blended edges, so the pixels hold many different values
        // and not just the flat colours of the bitmaps.
        const RgbaImage image = FrameRenderer().draw(sample.elements(33.3), options_for(sample.dial, c.ground, RenderSampling::smooth, 2));
        const std::vector<std::uint8_t> png = render_encode_png(image, c.with_alpha);
        const PngImage read = decode_png(png);
        ASSERT_TRUE(read.ok) << c.label << ": " << read.error;
        const int w = read.width, h = read.height, channels = read.channels;
        const std::uint8_t* decoded = read.pixels.data();
        EXPECT_EQ(w, image.width) << c.label;
        EXPECT_EQ(h, image.height) << c.label;
        EXPECT_EQ(channels, c.with_alpha ? 4 : 3) << c.label;
        // PNG stores colour that is not premultiplied, so the decoded bytes are compared with the
        // straight form and not with image.pixels. The straight form has four channels even when
        // the file has three, hence the two strides in the comparison below.
        const std::vector<std::uint8_t> straight = render_to_straight(image);
        int mismatches = 0;
        for (int i = 0; i < w * h; ++i)
            for (int ch = 0; ch < channels; ++ch)
                if (decoded[i * channels + ch] != straight[i * 4 + ch] && mismatches++ < 3)
                    ADD_FAILURE() << c.label << ": pixel " << i << " channel " << ch << " decoded "
                                  << int{decoded[i * channels + ch]} << ", drawn " << int{straight[i * 4 + ch]};
    }
}

// An opaque 12 x 10 image of one grey, with the pixels of `marks` (x, y) white.
RgbaImage grey_with(std::vector<std::pair<int, int>> marks)
{
    RgbaImage image;
    image.width = 12;
    image.height = 10;
    // Filling with 255 sets the alpha bytes for good; the loops after it write three bytes a pixel
    // and leave alpha alone.
    image.pixels.assign(12 * 10 * 4, 255);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) std::memset(image.pixel(x, y), 90, 3);
    for (auto [x, y] : marks) std::memset(image.pixel(x, y), 255, 3);
    return image;
}

// How many pixels of a composed canvas differ from straight RGBA pixels, the canvas's taken as
// RGBA (alpha 255 where it has three channels).
int wrong_pixels(const ApngFrame& shown, const std::vector<std::uint8_t>& straight)
{
    int wrong = 0;
    for (std::size_t p = 0; p < straight.size() / 4; ++p) {
        // The reader's canvas may have three or four channels, so its stride comes from the frame,
        // while the straight pixels have a stride of four.
        const std::uint8_t* s = &shown.pixels[p * static_cast<std::size_t>(shown.channels)];
        const std::uint8_t alpha = shown.channels == 4 ? s[3] : 255;
        // The comparison adds 0 or 1, so a pixel counts once however many of its channels differ.
        wrong += std::memcmp(s, &straight[p * 4], 3) != 0 || alpha != straight[p * 4 + 3];
    }
    return wrong;
}

TEST(Apng, LaterFramesAreWhatChangedAndUnchangedOnesLengthenTheLast)
{
    // Each case animates `frames` (each compressed against the one before) at `delay`; the file,
    // read back and composed by the tests' own reader, holds the regions and delays expected and
    // shows every frame, tick by tick, as it was given.
    const RgbaImage a = grey_with({{1, 1}}), b = grey_with({{1, 1}, {7, 3}, {9, 6}}), c = grey_with({{1, 1}, {7, 3}});
    // One animation and what its file must hold. There can be fewer regions than frames, because a
    // repeated frame adds to the delay of the one before it instead of being written.
    struct Case {
        const char* label;
        std::vector<const RgbaImage*> frames;
        ApngDelay delay;
        std::vector<std::string> regions;     // per fcTL: "WxH at X,Y"
        std::vector<int> numerators;          // per fcTL
    };
    // A region is the bounding box of the changed pixels: from a to b, (7, 3) and (9, 6) turn
    // white, which gives 3x4 at 7,3, and from b to c only (9, 6) changes back. An fcTL delay
    // numerator has 16 bits, so two delays of 40000 cannot be joined and an unchanged frame
    // becomes a 1 x 1 region, while three of 21845 make exactly 65535 and still fit.
    const Case cases[] = {
        {"two changes", {&a, &b, &c}, {1, 30}, {"12x10 at 0,0", "3x4 at 7,3", "1x1 at 9,6"}, {1, 1, 1}},
        {"a pixel put back", {&a, &b, &a}, {1, 30}, {"12x10 at 0,0", "3x4 at 7,3", "3x4 at 7,3"}, {1, 1, 1}},
        {"repeats lengthen the last", {&a, &a, &b, &b, &b}, {1, 30}, {"12x10 at 0,0", "3x4 at 7,3"}, {2, 3}},
        {"past 65535 a 1 x 1 frame", {&a, &a, &a}, {40000, 1000}, {"12x10 at 0,0", "1x1 at 0,0", "1x1 at 0,0"},
         {40000, 40000, 40000}},
        {"up to 65535 still one frame", {&b, &b, &b}, {21845, 1000}, {"12x10 at 0,0"}, {65535}},
    };
    for (const Case& k : cases) {
        // The kinds are 0 for plain RGB, 1 for RGB with a colour key and 2 for RGBA. Regions and
        // delays must be the same for all three.
        for (int kind = 0; kind < 3; ++kind) {
            const bool with_alpha = kind == 2, keyed = kind == 1;
            const std::string label = std::string(k.label) + (with_alpha ? ", RGBA" : keyed ? ", RGB keyed" : ", RGB");
            // The key is chosen once, from the first frame, and passed with each later one, since
            // the builder refuses a frame that has a different key.
            const PngColourKey key = keyed ? png_choose_key(*k.frames[0]) : PngColourKey{};
            // The count given here is the number of frames that will be added, repeats included,
            // even where the file ends up with fewer.
            ApngBuilder movie(static_cast<std::uint32_t>(k.frames.size()), k.delay);
            for (std::size_t i = 0; i < k.frames.size(); ++i)
                ASSERT_TRUE(movie.add(png_compress_change(*k.frames[i], i ? k.frames[i - 1] : nullptr, with_alpha, key)))
                    << label << " frame " << i;
            const std::vector<std::uint8_t> file = movie.finish();
            const ApngRead read = apng_read(std::string(file.begin(), file.end()));
            ASSERT_EQ(read.error, "") << label;
            std::vector<std::string> regions;
            std::vector<int> numerators;
            for (const ApngFrame& f : read.frames) {
                regions.push_back(std::to_string(f.region.width) + "x" + std::to_string(f.region.height) + " at " +
                                  std::to_string(f.region.x) + "," + std::to_string(f.region.y));
                numerators.push_back(f.delay_numerator);
                EXPECT_EQ(f.delay_denominator, k.delay.denominator) << label;
            }
            EXPECT_EQ(regions, k.regions) << label;
            EXPECT_EQ(numerators, k.numerators) << label;
            std::string error;
            // One tick is one base delay, and its entry is the index of the file's frame on show
            // at that moment. For the case of repeats, numerators 2 and 3 give 0, 0, 1, 1, 1, one
            // entry for each frame that was added.
            const std::vector<int> ticks = apng_ticks(read, k.delay.numerator, k.delay.denominator, error);
            // This has to stop the case on failure, because the loop below uses the tick number as
            // an index into the given frames.
            ASSERT_EQ(ticks.size(), k.frames.size()) << label << ": " << error;
            for (std::size_t i = 0; i < ticks.size(); ++i) {
                const std::vector<std::uint8_t> straight = render_to_straight(*k.frames[i]);
                const ApngFrame& shown = read.frames[static_cast<std::size_t>(ticks[i])];
                EXPECT_EQ(wrong_pixels(shown, straight), 0) << label << ": tick " << i << " does not show frame " << i;
            }
        }
    }
}

// `image` with the pixel at x, y set to premultiplied RGBA.
RgbaImage with_pixel(RgbaImage image, int x, int y, std::array<std::uint8_t, 4> rgba)
{
    // The image was taken by value, so the frame passed in keeps its pixels and the variants can
    // be derived from one another.
    std::memcpy(image.pixel(x, y), rgba.data(), 4);
    return image;
}

// The key's colour as the bytes of an opaque pixel, for putting it into a frame through
// with_pixel.
std::array<std::uint8_t, 4> opaque(const PngColourKey& key) { return {key.red, key.green, key.blue, 255}; }

TEST(Apng, RegionsBlendOverUnlessAChangedPixelForbidsIt)
{
    // Each case animates `frames` as an animation's encoder does (the key chosen from frame 0 for
    // RGB); the file holds the blends and colour type expected, and the tests' reader, applying
    // tRNS and the blends as a decoder does, shows every frame as it was given.
    const RgbaImage a = grey_with({{1, 1}}), b = grey_with({{1, 1}, {7, 3}}), c = grey_with({{1, 1}, {7, 3}, {2, 8}});
    // Each case below starts with frame a, and the same image gives the same key, so this is the
    // key that the RGB cases use.
    const PngColourKey key = png_choose_key(a);
    // Here the pixel at (4, 4) changes from grey to the key's own colour. In a keyed region that
    // colour means transparent, so blending over would leave the old grey on show.
    const RgbaImage hit = with_pixel(b, 4, 4, opaque(key)), after_hit = with_pixel(hit, 10, 9, {255, 255, 255, 255});
    // The first variant is premultiplied, 40 at alpha 128, which is a straight grey of about 80.
    // Blended over what is there, neither it nor the fully transparent pixel would replace the old
    // opaque grey, so both need source.
    const RgbaImage half = with_pixel(b, 5, 5, {40, 40, 40, 128}), clear = with_pixel(b, 5, 5, {0, 0, 0, 0});
    struct Case {
        const char* label;
        std::vector<const RgbaImage*> frames;
        bool with_alpha;
        std::vector<int> blends;  // per fcTL: 0 source, 1 over
        int colour_type;
        bool keyed;
    };
    // Blending over keeps what is beneath a transparent pixel, so it can stand for unchanged
    // pixels as long as each changed pixel is opaque and not of the key's colour. One region that
    // breaks this in an RGB animation turns the whole file into RGBA, colour type 6, as a PNG has
    // a single colour type. Later regions may go back to over, as the last blend in those cases
    // shows.
    const Case cases[] = {
        {"RGB: over, the unchanged pixels the key", {&a, &b, &c}, false, {0, 1, 1}, 2, true},
        {"RGB: a changed pixel of the key's colour is source, and the file RGBA", {&a, &b, &hit, &after_hit}, false,
         {0, 1, 0, 1}, 6, false},
        {"RGB: the key's colour as the first change", {&a, &hit, &b}, false, {0, 0, 1}, 6, false},
        {"RGBA: opaque changes over", {&a, &b, &c}, true, {0, 1, 1}, 6, false},
        {"RGBA: a half-transparent changed pixel is source", {&a, &b, &half, &c}, true, {0, 1, 0, 1}, 6, false},
        {"RGBA: a changed pixel made transparent is source", {&a, &b, &clear, &c}, true, {0, 1, 0, 1}, 6, false},
    };
    for (const Case& k : cases) {
        const PngColourKey used = k.with_alpha ? PngColourKey{} : png_choose_key(*k.frames[0]);
        ApngBuilder movie(static_cast<std::uint32_t>(k.frames.size()), {1, 30});
        for (std::size_t i = 0; i < k.frames.size(); ++i)
            ASSERT_TRUE(movie.add(png_compress_change(*k.frames[i], i ? k.frames[i - 1] : nullptr, k.with_alpha, used)))
                << k.label << " frame " << i;
        const std::vector<std::uint8_t> file = movie.finish();
        const ApngRead read = apng_read(std::string(file.begin(), file.end()));
        ASSERT_EQ(read.error, "") << k.label;
        std::vector<int> blends;
        for (const ApngFrame& f : read.frames) blends.push_back(f.blend);
        EXPECT_EQ(blends, k.blends) << k.label;
        EXPECT_EQ(read.colour_type, k.colour_type) << k.label;
        EXPECT_EQ(read.keyed, k.keyed) << k.label;
        // True is expected just where RGB was asked for and the file still could not stay keyed
        // RGB. Asking for RGBA from the start does not count as a change.
        EXPECT_EQ(movie.made_rgba(), !k.with_alpha && !k.keyed) << k.label;
        ASSERT_EQ(read.frames.size(), k.frames.size()) << k.label;
        // Each frame here differs from the one before, so none is merged and the file's frame i is
        // the given frame i; ticks are not needed.
        for (std::size_t i = 0; i < k.frames.size(); ++i)
            EXPECT_EQ(wrong_pixels(read.frames[i], render_to_straight(*k.frames[i])), 0)
                << k.label << ": frame " << i << " is not shown as given";
        // A decoder without animation shows frame 0, opaque.
        const PngImage still = decode_png(file, 4);
        ASSERT_TRUE(still.ok) << k.label << ": " << still.error;
        EXPECT_EQ(still.pixels, render_to_straight(*k.frames[0])) << k.label << ": the default image";
    }
}

TEST(Apng, TheKeyIsAColourTheFirstFrameDoesNotShow)
{
    // The key is the first of its series that the first frame lacks: a frame holding the first
    // candidate (and then the second too) moves it on; the same frame always gives the same key.
    const RgbaImage grey = grey_with({});
    // The candidates are not written into the test. Each is found by asking for a key and then
    // painting it into the frame, so the test holds for whatever series the chooser goes through.
    const PngColourKey first = png_choose_key(grey);
    const RgbaImage with_first = with_pixel(grey, 3, 3, opaque(first));
    const PngColourKey second = png_choose_key(with_first);
    const RgbaImage with_both = with_pixel(with_first, 4, 4, opaque(second));
    struct Case {
        const char* label;
        const RgbaImage* image;
        std::vector<PngColourKey> not_key;
    };
    const Case cases[] = {
        {"a grey frame", &grey, {{true, 90, 90, 90}, {true, 255, 255, 255}}},
        {"the first candidate in the frame", &with_first, {first}},
        {"the first two candidates in the frame", &with_both, {first, second}},
    };
    for (const Case& c : cases) {
        const PngColourKey key = png_choose_key(*c.image);
        EXPECT_TRUE(key.set) << c.label;
        for (const PngColourKey& no : c.not_key)
            EXPECT_FALSE(key == no) << c.label << ": the key is " << int{no.red} << "," << int{no.green} << "," << int{no.blue}
                                    << ", a colour of the frame";
        // The choice must depend on the image alone: the key is part of each compressed frame, and
        // the builder refuses frames whose keys differ.
        EXPECT_TRUE(png_choose_key(*c.image) == key) << c.label << ": a second choice differs";
        // No pixel of the frame has the key's colour, so the frame is written whole and keyed.
        const PngImageData whole = png_compress_change(*c.image, nullptr, false, key);
        EXPECT_FALSE(whole.shows_key) << c.label;
        ApngBuilder movie(1, {1, 30});
        EXPECT_TRUE(movie.add(whole)) << c.label;
    }
}

TEST(Apng, AnUnchangedFrameAddsAtMostAFewDozenBytes)
{
    // The same two frames, then the second repeated: a repeat lengthens the last delay (no bytes),
    // or past 65535 units is a 1 x 1 frame (a 38-byte fcTL and an fdAT of under 32 bytes).
    const RgbaImage a = grey_with({{1, 1}}), b = grey_with({{1, 1}, {7, 3}, {9, 6}});
    struct Case {
        const char* label;
        ApngDelay delay;
        int repeats;
        std::size_t most_bytes_each;
    };
    const Case cases[] = {
        {"lengthened delays", {1, 30}, 8, 0},
        {"1 x 1 frames past 65535", {40000, 1000}, 3, 70},
    };
    for (const Case& c : cases) {
        for (bool with_alpha : {false, true}) {
            std::size_t sizes[2] = {};
            // The animation is built twice, without and with the repeats, so the difference in
            // size is the cost of the repeats alone and does not depend on how well the two real
            // frames compress.
            for (int repeats : {0, c.repeats}) {
                const PngColourKey key = with_alpha ? PngColourKey{} : png_choose_key(a);
                ApngBuilder movie(static_cast<std::uint32_t>(2 + repeats), c.delay);
                ASSERT_TRUE(movie.add(png_compress_change(a, nullptr, with_alpha, key))) << c.label;
                // The first pass adds b as a change from a; each later pass compares b with itself
                // and so adds an unchanged frame. That makes 2 + repeats frames, the count given
                // to the builder.
                for (int i = 0; i <= repeats; ++i)
                    ASSERT_TRUE(movie.add(png_compress_change(b, i ? &b : &a, with_alpha, key))) << c.label;
                sizes[repeats ? 1 : 0] = movie.finish().size();
            }
            // The first case allows no growth at all, as its eight repeats just raise a numerator
            // from 1 to 9. The second may grow by 3 * 70 = 210 bytes.
            EXPECT_LE(sizes[1], sizes[0] + c.most_bytes_each * c.repeats)
                << c.label << (with_alpha ? ", RGBA" : ", RGB") << ": " << c.repeats << " repeats grew the file from "
                << sizes[0] << " to " << sizes[1] << " bytes";
        }
    }
}

TEST(Apng, RefusesFramesThatDoNotFit)
{
    const RgbaImage a = grey_with({}), b = grey_with({{3, 3}});
    PngImageData offset = png_compress_change(b, &a, false);  // 1 x 1 at 3,3
    PngImageData outside = offset;
    // The canvas is 12 wide with columns 0 to 11, so a region one pixel wide at x 12 is the
    // smallest step outside it.
    outside.x = 12;  // one past the right edge
    PngImageData rgba = png_compress_change(b, &a, true);
    struct Case {
        const char* label;
        std::vector<const PngImageData*> frames;
        std::size_t refused;  // the index of the frame refused
    };
    const PngImageData whole = png_compress_change(a, nullptr, false), empty{};
    const PngColourKey key = png_choose_key(a), other_key{true, 1, 2, 3};
    const PngImageData keyed = png_compress_change(a, nullptr, false, key);
    const PngImageData other = png_compress_change(b, &a, false, other_key);
    // The key is set to the colour that fills the frame, so each of its pixels would be read as
    // transparent. A first frame has nothing beneath it to show instead.
    const PngImageData showing = png_compress_change(a, nullptr, false, {true, 90, 90, 90});  // a's grey
    // The refused frame is the last in each list, so the cases say what add accepts up to a
    // refusal and nothing about adding after one.
    const Case cases[] = {
        {"a first frame with an offset", {&offset}, 0},
        {"a region past the canvas", {&whole, &outside}, 1},
        {"RGBA after RGB", {&whole, &rgba}, 1},
        {"an empty frame", {&whole, &empty}, 1},
        {"one more than declared", {&whole, &offset, &offset}, 2},
        {"a first frame showing its key", {&showing}, 0},
        {"a later frame with another key", {&keyed, &other}, 1},
    };
    for (const Case& c : cases) {
        // Two frames are declared, which makes the third frame of the declared count case the one
        // too many.
        ApngBuilder movie(2, {1, 30});
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(movie.add(*c.frames[i]), i != c.refused) << c.label << " frame " << i;
    }
}

TEST(Png, WritesFilesAndReportsUnwritablePaths)
{
    const SampleFrame sample;
    const RgbaImage image = FrameRenderer().draw(sample.elements(200), options_for(sample.dial, magenta));
    const std::string path = "render_test_output.png";
    // Success is an empty string; otherwise the result is the message.
    ASSERT_EQ(render_write_png(path, image, false), "");
    const PngImage read = read_png_file(path);
    ASSERT_TRUE(read.ok) << path << ": " << read.error;
    EXPECT_EQ(read.width, 40);
    EXPECT_EQ(read.channels, 3);
    std::remove(path.c_str());

    const std::string bad = "no_such_directory/frame.png";
    const std::string error = render_write_png(bad, image, false);
    // A search from the end limited to position 0 matches only at the start, so this checks that
    // the message opens with the path.
    EXPECT_EQ(error.rfind(bad + ": ", 0), 0u) << error;
    EXPECT_EQ(render_write_png("empty.png", RgbaImage{}, true).empty(), false) << "an empty image is not a PNG";
}

TEST(Repeatability, IdenticalInputGivesIdenticalPng)
{
    const SampleFrame sample;
    const RenderOptions smooth = options_for(sample.dial, magenta, RenderSampling::smooth);
    const RenderOptions other = options_for(sample.dial, GroundColour{.transparent = false, .rgb = {1, 2, 3}},
                                            RenderSampling::smooth);
    // This renderer is reused below after draws with another panel and another scale, while second
    // has drawn nothing before. Equal bytes from both show that the output depends on the input
    // and not on what was drawn earlier.
    FrameRenderer first;
    const std::vector<std::uint8_t> reference = render_encode_png(first.draw(sample.elements(71.25), smooth), false);
    // The same renderer with its caches warm, after frames with other options in between, and a
    // fresh renderer, all give the same bytes.
    first.draw(sample.elements(10), other);
    first.draw(sample.elements(10), options_for(sample.dial, magenta, RenderSampling::smooth, 3));
    EXPECT_EQ(render_encode_png(first.draw(sample.elements(71.25), smooth), false), reference) << "warm caches";
    FrameRenderer second;
    EXPECT_EQ(render_encode_png(second.draw(sample.elements(71.25), smooth), false), reference) << "fresh renderer";

    // A renderer that is told its bitmaps changed redraws from the new contents.
    SampleFrame changed;
    changed.dial.palette[1] = Rgb8{200, 0, 0};
    // The contract is that a renderer may keep what it derived from bitmaps until forget is
    // called, so it has to be called before drawing when their pixels or palette have changed.
    second.forget();
    // Canvas (10, 3) is well to the left of the needle, which runs right and up from (20, 15), so
    // it shows the dial's new colour unblended.
    EXPECT_EQ(at(second.draw(changed.elements(71.25), smooth), 10, 3), opaque(Rgb8{200, 0, 0}));
}

TEST(GroundColour, ParsesHexAndTransparentAndRejectsTheRest)
{
    struct Case {
        const char* text;
        bool ok;
        GroundColour expected;
    };
    const Case cases[] = {
        {"#ff8000", true, {.transparent = false, .rgb = {255, 128, 0}}},
        {"#FF8000", true, {.transparent = false, .rgb = {255, 128, 0}}},
        {"#000000", true, {.transparent = false, .rgb = {0, 0, 0}}},
        {"#1a2B3c", true, {.transparent = false, .rgb = {0x1a, 0x2b, 0x3c}}},
        {"transparent", true, {.transparent = true, .rgb = {0, 0, 0}}},
        {"", false, {}},
        {"#", false, {}},
        {"#12345", false, {}},
        {"#1234567", false, {}},
        {"#12345g", false, {}},
        {"#-12345", false, {}},
        {"ff8000", false, {}},
        {" #ff8000", false, {}},
        {"#ff8000 ", false, {}},
        {"red", false, {}},
        {"transparent!", false, {}},
    };
    for (const Case& c : cases) {
        // The output starts with a colour that none of the cases expects, so the check after a
        // refusal can tell an untouched value from one that was written and then rejected.
        GroundColour seen{.transparent = false, .rgb = {9, 9, 9}};
        const std::string error = render_parse_ground(c.text, seen);
        if (!c.ok) {
            // What a colour must be; the command line's message names the value beside it.
            EXPECT_EQ(error, "expected '#RRGGBB', six hex digits, or 'transparent'") << "'" << c.text << "'";
            EXPECT_EQ(seen.rgb.r, 9) << "'" << c.text << "': a refused colour changed the panel";
            continue;
        }
        EXPECT_EQ(error, "") << "'" << c.text << "'";
        EXPECT_EQ(seen.transparent, c.expected.transparent) << "'" << c.text << "'";
        // The colour is compared for opaque grounds only, as a transparent one does not use it.
        if (!c.expected.transparent) {
            EXPECT_EQ(seen.rgb, c.expected.rgb) << "'" << c.text << "'";
        }
    }
}

TEST(ContactSheet, FramesInCellsWithTheirLabelsBelow)
{
    struct Case {
        const char* label;
        LabelFont font;
    };
    // What load finds depends on the machine that runs the test, so the checks below ask for ink
    // in the right place and not for particular glyph shapes.
    const Case cases[] = {
        {"built-in face", LabelFont::built_in()},
        {"DejaVu Sans, or the built-in face where it is missing", LabelFont::load()},
    };
    // The colours differ from one another and from the sheet's background, which lets each frame
    // be found by searching for its colour.
    const Rgb8 colours[] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {40, 200, 200}};
    std::vector<RgbaImage> frames;
    std::vector<std::string> labels;
    for (int i = 0; i < 5; ++i) {
        const Bitmap8 b = solid(30, 20, 1, colours[i]);
        frames.push_back(FrameRenderer().draw({background_of(b)}, options_for(b)));
        labels.push_back(std::to_string(i * 25) + " %");
    }
    // Three columns put the five frames in two rows, 0 to 2 and then 3 and 4, so the checks cover
    // a row that is not full.
    const SheetOptions options{.columns = 3, .background = {.transparent = false, .rgb = {250, 250, 250}}};
    for (const Case& c : cases) {
        const RgbaImage sheet = render_contact_sheet(frames, labels, options, c.font);
        ASSERT_GT(sheet.width, 3 * 30) << c.label;
        ASSERT_GT(sheet.height, 2 * 20) << c.label;
        // Find each frame by its colour; below it, before the next row, there must be ink.
        std::vector<std::pair<int, int>> corners;
        // The search runs row by row from the top, so the first match in a solid frame is its top
        // left corner. The break leaves the inner loop, and fx no longer being negative ends the
        // outer one.
        for (const Rgb8& colour : colours) {
            int fx = -1, fy = -1;
            for (int y = 0; y < sheet.height && fx < 0; ++y)
                for (int x = 0; x < sheet.width; ++x)
                    if (at(sheet, x, y) == opaque(colour)) { fx = x; fy = y; break; }
            ASSERT_GE(fx, 0) << c.label << ": frame missing";
            // A frame is 30 x 20, so this is its bottom right pixel; with both corners right the
            // frame was neither scaled nor cut.
            EXPECT_EQ(at(sheet, fx + 29, fy + 19), opaque(colour)) << c.label << ": frame not whole";
            corners.emplace_back(fx, fy);
        }
        EXPECT_EQ(corners[1].second, corners[0].second) << c.label << ": frames 0 and 1 share a row";
        EXPECT_GT(corners[1].first, corners[0].first + 30) << c.label << ": frame 1 right of frame 0";
        EXPECT_EQ(corners[3].first, corners[0].first) << c.label << ": frame 3 starts the second row";
        EXPECT_GT(corners[3].second, corners[0].second + 20) << c.label;
        // Each label lies under its frame, above the next row (or the sheet's bottom edge).
        for (int i = 0; i < 5; ++i) {
            // Labels of the first row end where the second row's frames begin. The second row has
            // nothing under it, so its band runs to the bottom of the sheet.
            const int band_end = i < 3 ? corners[3].second : sheet.height;
            int ink = 0;
            // The band starts just below the frame, since some frame colours have a red of 40 and
            // would count as ink. The background's red is 250, so what is under 128 here is text.
            // Four extra pixels on each side allow for a label a little wider than its frame.
            for (int y = corners[i].second + 20; y < band_end; ++y)
                for (int x = std::max(0, corners[i].first - 4); x < std::min(sheet.width, corners[i].first + 34); ++x)
                    if (at(sheet, x, y).r < 128) ++ink;
            EXPECT_GT(ink, 10) << c.label << ": no label under frame " << i;
        }
    }
    // No frames give an image without pixels, as options that cannot be drawn do for the renderer.
    EXPECT_TRUE(render_contact_sheet({}, {}, options, LabelFont::built_in()).pixels.empty());
}

TEST(ContactSheet, MissingFontFallsBackAndSaysSo)
{
    // Loading does not fail on a missing file: it returns a font that can be used, and the
    // description is where a caller learns that the face was replaced and which path was tried.
    const LabelFont font = LabelFont::load("/no/such/dir/NoFont.ttf");
    EXPECT_FALSE(font.is_truetype());
    EXPECT_NE(font.description().find("built-in"), std::string::npos) << font.description();
    EXPECT_NE(font.description().find("/no/such/dir/NoFont.ttf"), std::string::npos) << font.description();
    // A width above zero shows that the fallback face can measure text, which laying out a label
    // depends on.
    EXPECT_GT(font.text_width("30 %", 16), 0);
}

}  // namespace
