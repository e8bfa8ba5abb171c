// The mark finder on small drawn dials: radial strokes found and measured (also anti-aliased,
// dark on light, beside numerals and rings), and what is no mark (a ring, the hub, a numeral's
// blob, a dot, a plain face) not taken for one.
#include <gtest/gtest.h>

#include "render/dial_marks.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace panelhost;

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int size = 121;
constexpr int pivot = 60;  // pixel (60, 60); its centre (60.5, 60.5)

// Coverage of a shape over a pixel, from 8 x 8 samples: what an anti-aliased drawing gives.
using Shape = std::function<bool(double x, double y)>;  // x, y relative to the pivot's centre

struct Dial {
    std::vector<double> grey = std::vector<double>(size * size, 0.0);
    explicit Dial(double face) { grey.assign(size * size, face); }
    void paint(const Shape& shape, double level)
    {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 8; ++sy)
                    for (int sx = 0; sx < 8; ++sx)
                        hits += shape(x + (sx + 0.5) / 8 - pivot - 0.5, y + (sy + 0.5) / 8 - pivot - 0.5);
                double& g = grey[y * size + x];
                g += (level - g) * hits / 64.0;
            }
    }
    // Palette entry i+1 holds grey i; entry 0 stays the transparent black.
    Bitmap8 bitmap() const
    {
        Bitmap8 b;
        b.width = b.height = size;
        for (int i = 1; i < 256; ++i) b.palette[i] = Rgb8{std::uint8_t(i - 1), std::uint8_t(i - 1), std::uint8_t(i - 1)};
        b.pixels.resize(grey.size());
        for (std::size_t i = 0; i < grey.size(); ++i) b.pixels[i] = static_cast<std::uint8_t>(std::lround(grey[i]) + 1);
        return b;
    }
};

// A radial stroke at `degrees` (clockwise from up), from radius r1 to r2, `width` px wide.
Shape radial(double degrees, double r1, double r2, double width)
{
    const double a = degrees * pi / 180;
    const double ux = std::sin(a), uy = -std::cos(a);
    return [=](double x, double y) {
        const double along = x * ux + y * uy, across = -x * uy + y * ux;
        return along >= r1 && along <= r2 && std::fabs(across) <= width / 2;
    };
}
Shape ring(double r1, double r2)
{
    return [=](double x, double y) { const double r = std::hypot(x, y); return r >= r1 && r <= r2; };
}
Shape box(double x0, double y0, double x1, double y1)  // relative to the pivot's centre
{
    return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}

// The point at `degrees`, `radius` from the pivot, rounded to a pixel.
std::pair<int, int> point_at(double degrees, double radius)
{
    const double a = degrees * pi / 180;
    return {pivot + static_cast<int>(std::lround(radius * std::sin(a))), pivot - static_cast<int>(std::lround(radius * std::cos(a)))};
}

// A dial of marks every 30 degrees, 3 px wide, radius 38 to 52, light on a dark face, with
// numerals inside (blobs at radius 28), a ring at radius 54 to 56 and a hub of radius 10.
Dial scale_dial()
{
    Dial d(35);
    d.paint(ring(54, 56), 120);
    d.paint([](double x, double y) { return std::hypot(x, y) <= 10; }, 15);
    for (int k = 0; k < 12; ++k) {
        d.paint(radial(30.0 * k, 38, 52, 3), 210);
        auto [nx, ny] = point_at(30.0 * k, 28);
        // A numeral: an upright outline 8 x 10 px, 2 px strokes.
        d.paint(box(nx - pivot - 4, ny - pivot - 5, nx - pivot + 4, ny - pivot + 5), 210);
        d.paint(box(nx - pivot - 2, ny - pivot - 3, nx - pivot + 2, ny - pivot + 3), 35);
    }
    return d;
}

struct Case {
    std::string label;
    std::function<Dial()> dial;
    double degrees, radius;  // the point
    bool found;
    double mark;             // expected mark direction
    double width;            // expected stroke width
    double offset_min, offset_max;  // px
};

TEST(DialMarks, FindsAndMeasuresMarks)
{
    const Case cases[] = {
        {"point on a mark's centre line", scale_dial, 60, 50, true, 60, 3, 0, 0},
        {"point at a mark's outer end", scale_dial, 90, 52, true, 90, 3, 0, 0},
        {"point at 12 o'clock, angles wrap", scale_dial, 359, 45, true, 0, 3, 0, 0},
        {"point on the stroke's edge pixel", scale_dial, 60 + 1.8 / 45 * 180 / pi, 45, true, 60, 3, 0, 0.5},
        {"point 5 degrees off: 45 px x 5 degrees - 1.5", scale_dial, 125, 45, true, 120, 3, 2.2, 2.9},
        {"nearest of two marks", scale_dial, 140, 45, true, 150, 3, 5.5, 6.8},
        {"dark marks on a light face", [] { Dial d(200); for (int k = 0; k < 6; ++k) d.paint(radial(60.0 * k, 30, 50, 2), 20); return d; },
         61, 44, true, 60, 2, 0, 0},
        {"a blurred 4 px mark", [] { Dial d(40); d.paint(radial(200, 30, 50, 6), 90); d.paint(radial(200, 30, 50, 4), 200); return d; },
         202, 40, true, 200, 4, 0, 0.7},
        {"marks across a ring the arc runs along", [] { Dial d(40); d.paint(ring(42, 47), 90); for (int k = 0; k < 8; ++k) d.paint(radial(45.0 * k, 35, 45, 3), 220); return d; },
         135, 44, true, 135, 3, 0, 0},
        {"a plain face", [] { return Dial(40); }, 30, 40, false, 0, 0, 0, 0},
        {"a ring only", [] { Dial d(40); d.paint(ring(38, 41), 200); return d; }, 30, 40, false, 0, 0, 0, 0},
        {"the hub's disc and its rim", [] { Dial d(40); d.paint([](double x, double y) { return std::hypot(x, y) <= 20; }, 160); return d; },
         30, 18, false, 0, 0, 0, 0},
        {"a numeral's blob, wider than a stroke", [] { Dial d(40); d.paint(box(-6, -50, 6, -36), 210); return d; }, 0, 44, false, 0, 0, 0, 0},
        {"a dot, too short for a stroke", [] { Dial d(40); d.paint(box(-1, -45, 1, -43), 210); return d; }, 0, 44, false, 0, 0, 0, 0},
        {"a faint stroke, too little contrast", [] { Dial d(40); d.paint(radial(0, 30, 50, 3), 60); return d; }, 0, 44, false, 0, 0, 0, 0},
        {"point inside the marks' inner ends, numerals below", scale_dial, 31, 39, true, 30, 3, 0, 0.2},
    };
    for (const Case& c : cases) {
        const DialPixels pixels = dial_pixels(c.dial().bitmap());
        const auto [x, y] = point_at(c.degrees, c.radius);
        const MarkFinding f = find_nearest_mark(pixels, pivot, pivot, x, y);
        EXPECT_EQ(f.found, c.found) << c.label << ": point (" << x << "," << y << ") at " << f.point_angle << " degrees, radius "
                                    << f.radius << "; saw a mark at " << f.mark_angle << " degrees, " << f.width_px << " px wide";
        if (!c.found || !f.found) continue;
        double d = std::fabs(f.mark_angle - c.mark);
        d = std::min(d, 360 - d);
        EXPECT_LT(d, 0.5) << c.label << ": expected the mark at " << c.mark << " degrees, saw " << f.mark_angle;
        EXPECT_NEAR(f.width_px, c.width, 0.6) << c.label << ": stroke width";
        EXPECT_GE(f.offset_px, c.offset_min - 1e-9) << c.label << ": offset " << f.offset_px << " px";
        EXPECT_LE(f.offset_px, c.offset_max + 0.05) << c.label << ": offset " << f.offset_px << " px";
        EXPECT_NEAR(f.offset_degrees, f.offset_px / f.radius * 180 / pi, 1e-9) << c.label << ": offset in degrees";
    }
}

// Transparent pixels are off the dial: a stroke cut by them is not measured as a mark.
TEST(DialMarks, TransparentPixelsAreNoGround)
{
    Bitmap8 b = scale_dial().bitmap();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (std::hypot(x - pivot, y - pivot) > 46) b.at(x, y) = 0;
    const auto [x, y] = point_at(60, 50);
    const MarkFinding f = find_nearest_mark(dial_pixels(b), pivot, pivot, x, y);
    EXPECT_FALSE(f.found) << "a point at radius 50 where the dial ends at 46: saw a mark at " << f.mark_angle;
}

}  // namespace

// Every mark along a stretch of the scale, in clockwise order, once for each time the arc passes
// it. scale_dial has a mark every 30 degrees; a plain face has none.
TEST(DialMarks, FindsEveryMarkAlongAStretch)
{
    struct Stretch {
        const char* label;
        double from, span, radius;
        std::vector<double> marks;  // expected directions, unwrapped from `from` on
        bool plain = false;         // on a plain face
    };
    const Stretch cases[] = {
        {"a quarter, both ends on marks", 30, 90, 45, {30, 60, 90, 120}},
        {"across 12 o'clock", 300, 120, 45, {300, 330, 360, 390, 420}},
        {"ends between marks: their neighbours beyond, a stroke's width away, are left", 40, 40, 45, {60}},
        {"a whole turn: the first mark again at the end", 0, 360, 45,
         {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360}},
        {"a plain face: no marks", 0, 360, 45, {}, true},
    };
    const DialPixels pixels = dial_pixels(scale_dial().bitmap()), plain = dial_pixels(Dial(40).bitmap());
    for (const Stretch& c : cases) {
        const std::vector<DialMark> found = find_marks_along(c.plain ? plain : pixels, pivot, pivot, c.radius, c.from, c.span);
        std::string seen;
        for (const DialMark& m : found) seen += std::to_string(std::lround(m.unwrapped)) + " ";
        ASSERT_EQ(found.size(), c.marks.size()) << c.label << ": saw " << seen;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(found[i].unwrapped, c.marks[i], 0.5) << c.label << ": mark " << i << "; saw " << seen;
            const double d = std::fabs(found[i].angle - std::fmod(c.marks[i], 360.0));
            EXPECT_LT(std::min(d, 360 - d), 0.5) << c.label << ": mark " << i << " at " << found[i].angle;
            EXPECT_NEAR(found[i].width_px, 3, 0.6) << c.label << ": mark " << i;
        }
    }
}
