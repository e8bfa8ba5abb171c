// art_canvas.h - a float drawing surface for gauge artwork, and the shapes a gauge is made of.
//
// Coordinates are bitmap pixels: pixel (x,y) is the unit square centred on the point (x,y), x to
// the right, y downwards. Angles are degrees clockwise from straight up (12 o'clock) about a
// named centre; radii are distances from that centre to pixel centres. A ring "from radius a to
// radius b" therefore covers the pixels whose centres lie at distances a..b, that is the band
// a - 0.5 .. b + 0.5 of the plane.
//
// Every shape is drawn by coverage: each pixel of its bounding box is sampled on an N x N grid
// (art_subsamples per side) and the shape's paint is laid over the pixel with the covered
// fraction as opacity. A paint gives the colour per pixel, so grain and lighting are paints, not
// shapes.
//
//   ArtCanvas c(283, 284);
//   art_fill_disc(c, {141, 141}, 141.5, art_solid({33, 33, 41}));
//   art_fill_radial_mark(c, {142, 141}, 81.0, 110, 123, 4.0, art_solid({206, 206, 206}));
//
// The canvas keeps premultiplied colour (channels 0..255) and coverage alpha 0..1, so a
// partly covered pixel reads as its colour laid over black; art_quantise.h turns it into a
// palettised bitmap.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

struct ArtColour {
    double r = 0, g = 0, b = 0;   // 0..255
};

inline ArtColour art_mix(ArtColour a, ArtColour b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline ArtColour art_scale(ArtColour a, double k) { return {a.r * k, a.g * k, a.b * k}; }

struct ArtPoint {
    double x = 0, y = 0;
};

// Pixel box, both ends included: columns left..right, rows top..bottom.
struct ArtBox {
    int left = 0, top = 0, right = -1, bottom = -1;
};

struct ArtPixel {
    double r = 0, g = 0, b = 0;   // premultiplied by a
    double a = 0;                 // coverage, 0 = transparent
};

class ArtCanvas {
public:
    ArtCanvas(int width, int height) : width_(width), height_(height), px_(static_cast<std::size_t>(width) * height) {}

    int width() const { return width_; }
    int height() const { return height_; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    const ArtPixel& at(int x, int y) const { return px_[static_cast<std::size_t>(y) * width_ + x]; }
    ArtPixel& at(int x, int y) { return px_[static_cast<std::size_t>(y) * width_ + x]; }

    // Lays colour c over pixel (x,y) with opacity k (0..1).
    void blend(int x, int y, ArtColour c, double k)
    {
        if (!contains(x, y) || k <= 0) return;
        if (k > 1) k = 1;
        ArtPixel& p = at(x, y);
        p.r = c.r * k + p.r * (1 - k);
        p.g = c.g * k + p.g * (1 - k);
        p.b = c.b * k + p.b * (1 - k);
        p.a = k + p.a * (1 - k);
    }
    // Sets pixel (x,y) to an opaque colour: for artwork described pixel by pixel.
    void set(int x, int y, ArtColour c)
    {
        if (contains(x, y)) at(x, y) = ArtPixel{c.r, c.g, c.b, 1.0};
    }
    void clear(int x, int y)
    {
        if (contains(x, y)) at(x, y) = ArtPixel{};
    }

private:
    int width_, height_;
    std::vector<ArtPixel> px_;
};

// A paint: the colour of the shape at pixel (x,y).
using ArtPaint = std::function<ArtColour(int x, int y)>;
inline ArtPaint art_solid(ArtColour c)
{
    return [c](int, int) { return c; };
}

// Subsamples per pixel side (8 x 8 = 64 per pixel).
constexpr int art_subsamples = 8;

constexpr double art_pi = 3.14159265358979323846;
inline double art_radians(double degrees) { return degrees * art_pi / 180.0; }

// The point at angle (degrees clockwise from up) and radius about centre.
inline ArtPoint art_polar(ArtPoint centre, double angle, double radius)
{
    const double a = art_radians(angle);
    return {centre.x + radius * std::sin(a), centre.y - radius * std::cos(a)};
}
// The angle of p about centre, 0 <= angle < 360, clockwise from up.
inline double art_angle_of(ArtPoint centre, ArtPoint p)
{
    double a = std::atan2(p.x - centre.x, centre.y - p.y) * 180.0 / art_pi;
    if (a < 0) a += 360.0;
    if (a >= 360.0) a -= 360.0;
    return a;
}
inline double art_distance(ArtPoint a, ArtPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }
// Smallest angle between two directions, 0..180.
inline double art_angle_between(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}
// Clockwise sweep from a to b, 0 <= sweep < 360.
inline double art_sweep(double from, double to)
{
    double d = std::fmod(to - from, 360.0);
    return d < 0 ? d + 360.0 : d;
}
inline double art_smoothstep(double e0, double e1, double x)
{
    double t = (x - e0) / (e1 - e0);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}

// A shape: a test for points of the plane, and the pixels it may touch.
struct ArtShape {
    ArtBox bounds;
    std::function<bool(double x, double y)> inside;
};

// Coverage of pixel (x,y) by shape, 0..1.
double art_coverage(const ArtShape& shape, int x, int y);
// Lays paint over every pixel of the shape, weighted by coverage times opacity.
void art_fill(ArtCanvas& canvas, const ArtShape& shape, const ArtPaint& paint, double opacity = 1.0);

// The shapes of a gauge. Radii and widths in pixels, angles in degrees clockwise from up.
// Ring radii follow the pixel-centre rule above (r_in..r_out includes both ends); pass
// fractional radii (such as a disc's 141.5) for an exact edge of the plane.
ArtShape art_ring(ArtPoint centre, double r_in, double r_out);
ArtShape art_disc(ArtPoint centre, double radius);   // the plane disc of that radius
// The part of a ring from angle `from` clockwise to angle `to`.
ArtShape art_arc(ArtPoint centre, double r_in, double r_out, double from, double to);
// A radial mark: a bar of the given width centred on the ray at `angle` about pivot, whose
// pixels run from radius r_in to radius r_out (both ends included, as rings).
ArtShape art_radial_mark(ArtPoint pivot, double angle, double r_in, double r_out, double width);
// A polygon of plane points (even-odd rule).
ArtShape art_polygon(std::vector<ArtPoint> points);

// A field: the colour at plane point (x,y), inside pixel (px,py), or false where nothing is
// drawn. art_fill_field averages a field over each pixel's subsamples, so neighbouring bands of
// one field (the rings of a bezel) meet without seams.
using ArtField = std::function<bool(double x, double y, int px, int py, ArtColour& out)>;
void art_fill_field(ArtCanvas& canvas, ArtBox bounds, const ArtField& field);

inline void art_fill_ring(ArtCanvas& c, ArtPoint centre, double r_in, double r_out, const ArtPaint& p)
{
    art_fill(c, art_ring(centre, r_in, r_out), p);
}
inline void art_fill_disc(ArtCanvas& c, ArtPoint centre, double radius, const ArtPaint& p)
{
    art_fill(c, art_disc(centre, radius), p);
}
inline void art_fill_radial_mark(ArtCanvas& c, ArtPoint pivot, double angle, double r_in, double r_out,
                                 double width, const ArtPaint& p)
{
    art_fill(c, art_radial_mark(pivot, angle, r_in, r_out, width), p);
}
