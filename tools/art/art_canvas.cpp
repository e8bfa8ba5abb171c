// art_canvas.cpp - coverage sampling and the gauge shapes of art_canvas.h.
#include "art_canvas.h"

#include <algorithm>

namespace {

// Draws antialiased shapes by sampling a grid of points inside each pixel and blending colour by
// the share that hit. The shape builders return a bounding box and an inside test that holds its
// own copies of the geometry. art_fill clips that box to the canvas, asks art_coverage about each
// pixel left and blends the paint; art_fill_field does the same where one function decides both
// hit and colour. Points outside the box are never tested, so a box must enclose its whole shape.
ArtBox box_around(ArtPoint centre, double radius)
{
    return {static_cast<int>(std::floor(centre.x - radius - 1)), static_cast<int>(std::floor(centre.y - radius - 1)),
            static_cast<int>(std::ceil(centre.x + radius + 1)), static_cast<int>(std::ceil(centre.y + radius + 1))};
}

}  // namespace

double art_coverage(const ArtShape& shape, int x, int y)
{
    // Pixel x spans x - 0.5 to x + 0.5, so its centre is the whole number. With n = 4 the samples
    // would lie at -0.375, -0.125, 0.125 and 0.375 from it.
    constexpr int n = art_subsamples;
    int hits = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (shape.inside(x - 0.5 + (i + 0.5) / n, y - 0.5 + (j + 0.5) / n)) ++hits;
    return static_cast<double>(hits) / (n * n);
}

void art_fill(ArtCanvas& canvas, const ArtShape& shape, const ArtPaint& paint, double opacity)
{
    // Bounds are inclusive. A shape wholly off the canvas leaves x0 > x1 or y0 > y1, and nothing
    // is drawn.
    const int x0 = std::max(shape.bounds.left, 0), x1 = std::min(shape.bounds.right, canvas.width() - 1);
    const int y0 = std::max(shape.bounds.top, 0), y1 = std::min(shape.bounds.bottom, canvas.height() - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double k = art_coverage(shape, x, y);
            if (k > 0) canvas.blend(x, y, paint(x, y), k * opacity);
        }
}

void art_fill_field(ArtCanvas& canvas, ArtBox bounds, const ArtField& field)
{
    constexpr int n = art_subsamples;
    const int x0 = std::max(bounds.left, 0), x1 = std::min(bounds.right, canvas.width() - 1);
    const int y0 = std::max(bounds.top, 0), y1 = std::min(bounds.bottom, canvas.height() - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            ArtColour sum;
            int hits = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    ArtColour c;
                    if (!field(x - 0.5 + (i + 0.5) / n, y - 0.5 + (j + 0.5) / n, x, y, c)) continue;
                    sum.r += c.r, sum.g += c.g, sum.b += c.b;
                    ++hits;
                }
            // The colour is averaged over the hits alone, so an edge is not darkened by its
            // misses: 4 hits of 16 blend their mean colour at 0.25.
            if (hits) canvas.blend(x, y, art_scale(sum, 1.0 / hits), static_cast<double>(hits) / (n * n));
        }
}

ArtShape art_disc(ArtPoint centre, double radius)
{
    return {box_around(centre, radius), [=](double x, double y) {
                const double dx = x - centre.x, dy = y - centre.y;
                return dx * dx + dy * dy < radius * radius;
            }};
}

ArtShape art_ring(ArtPoint centre, double r_in, double r_out)
{
    // Radii reach half a pixel further each way: 10 to 12 covers 9.5 to 12.5. An r_in of 0.5 or
    // less leaves no hole.
    const double lo = std::max(r_in - 0.5, 0.0), hi = r_out + 0.5;
    return {box_around(centre, hi), [=](double x, double y) {
                const double d2 = (x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y);
                return d2 < hi * hi && (lo <= 0 || d2 >= lo * lo);
            }};
}

ArtShape art_arc(ArtPoint centre, double r_in, double r_out, double from, double to)
{
    ArtShape ring = art_ring(centre, r_in, r_out);
    const double span = art_sweep(from, to);
    return {ring.bounds, [=](double x, double y) {
                return ring.inside(x, y) && art_sweep(from, art_angle_of(centre, {x, y})) <= span;
            }};
}

ArtShape art_radial_mark(ArtPoint pivot, double angle, double r_in, double r_out, double width)
{
    const double a = art_radians(angle);
    // Angle 0 gives (0, -1), up the canvas, since y grows downwards.
    const double ux = std::sin(a), uy = -std::cos(a);   // along the ray
    const double lo = r_in - 0.5, hi = r_out + 0.5, half = width / 2;
    const ArtPoint inner = art_polar(pivot, angle, lo), outer = art_polar(pivot, angle, hi);
    const ArtBox bounds{static_cast<int>(std::floor(std::min(inner.x, outer.x) - half - 1)),
                        static_cast<int>(std::floor(std::min(inner.y, outer.y) - half - 1)),
                        static_cast<int>(std::ceil(std::max(inner.x, outer.x) + half + 1)),
                        static_cast<int>(std::ceil(std::max(inner.y, outer.y) + half + 1))};
    return {bounds, [=](double x, double y) {
                const double dx = x - pivot.x, dy = y - pivot.y;
                const double along = dx * ux + dy * uy;
                // Distance from the ray's line, by the perpendicular (-uy, ux); for an upward ray
                // it is just dx.
                const double across = dx * -uy + dy * ux;
                return along >= lo && along < hi && std::fabs(across) < half;
            }};
}

ArtShape art_polygon(std::vector<ArtPoint> points)
{
    // Starts inside out, so an empty point list keeps left > right and fills nothing.
    ArtBox bounds{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (const ArtPoint& p : points) {
        bounds.left = std::min(bounds.left, static_cast<int>(std::floor(p.x)) - 1);
        bounds.top = std::min(bounds.top, static_cast<int>(std::floor(p.y)) - 1);
        bounds.right = std::max(bounds.right, static_cast<int>(std::ceil(p.x)) + 1);
        bounds.bottom = std::max(bounds.bottom, static_cast<int>(std::ceil(p.y)) + 1);
    }
    return {bounds, [pts = std::move(points)](double x, double y) {
                bool in = false;
                for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                    const ArtPoint &a = pts[i], &b = pts[j];
                    // Even-odd rule: each edge crossed to the right of the point flips the result.
                    // The first test skips level edges, which would divide by zero, and counts a
                    // shared corner consistently.
                    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
                }
                return in;
            }};
}
