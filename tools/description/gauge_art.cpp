// gauge_art.cpp - the dial and needle bitmaps of a described gauge, with the art library.
//
// The dial: a bezel lit from the upper left, a face a little darker towards its rim, minor and
// major marks (anti-aliased radial bars, at mark_angle() of their values), numerals upright at
// the numeral radius with their ink centred on it, and up to two label lines centred below the
// pivot. The needles: a pointer (tapering to a point) or a bar (square-tipped), a short tail
// behind the pivot and a round cap over it, drawn pointing along +x from the pivot and turned
// by the host.
#include "gauge_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "art_light.h"
#include "art_quantise.h"

namespace gauge_description {

namespace {

std::string value_text(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", std::fabs(v) < 1e-12 ? 0.0 : v);
    return buf;
}

ArtColour clamp(ArtColour c)
{
    auto k = [](double v) { return std::clamp(v, 0.0, 255.0); };
    return {k(c.r), k(c.g), k(c.b)};
}

// The bezel's light: brightest over the upper left, darkest over the lower right; its shade runs
// from bezel_dark to bezel_dark + bezel_light_gain times the bezel colour.
constexpr ArtLighting bezel_light{290, 350, 110, 170};
constexpr double bezel_dark = 0.6, bezel_light_gain = 0.6;
constexpr double seam_shade = 0.55;         // the one-pixel seam between bezel and face
constexpr double face_rim_darkening = 0.18; // the face at its rim, darker by this fraction
// Stroke weight added to the fonts, per pixel of ink height (DejaVu Sans Bold numerals read at
// 3 px strokes at 16 px), and a label's line pitch in line heights.
constexpr double numeral_embolden_per_px = 0.035, label_embolden_per_px = 0.02;
constexpr double label_line_pitch = 1.5;
// Needles: the cap's radius in needle widths, the shade of the lower half (the upper half is the
// needle's colour, the axis row between), and the cap's rim and body shades.
constexpr double cap_radius_per_width = 0.9;
constexpr double needle_axis_shade = 0.92, needle_lower_shade = 0.8;
constexpr double cap_rim_shade = 0.45;
constexpr ArtColour cap_metal{40, 40, 44};
constexpr double cap_metal_mix = 0.55;

// The box of `text` at `size` pixels high, its ink centred on `at`, undistorted.
ArtBox text_box(const ArtFont& font, const std::string& text, ArtPoint at, double size, double embolden)
{
    const int h = std::max(1, static_cast<int>(std::lround(size)));
    const ArtBox trial{0, 0, h - 1, h - 1};
    const double stretch = art_text_stretch(font, text, trial, embolden);
    const int w = std::max(1, static_cast<int>(std::lround(h / stretch)));
    const int left = static_cast<int>(std::lround(at.x - (w - 1) / 2.0));
    const int top = static_cast<int>(std::lround(at.y - (h - 1) / 2.0));
    return {left, top, left + w - 1, top + h - 1};
}

// Whether every corner of the box lies on the face (within `radius` of the centre).
bool on_face(ArtBox b, ArtPoint centre, double radius)
{
    for (double x : {b.left - 0.5, b.right + 0.5})
        for (double y : {b.top - 0.5, b.bottom + 0.5})
            if (art_distance(centre, {x, y}) > radius) return false;
    return true;
}

std::string box_text(ArtBox b)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%d, %d, %d, %d]", b.left, b.top, b.right, b.bottom);
    return buf;
}

}  // namespace

std::string draw_dial(const GaugeDescription& d, const ArtFont& numeral_font, const ArtFont& label_font, Bitmap8& out)
{
    const Dial& dial = d.dial;
    ArtCanvas c(d.size, d.size);
    const ArtPoint centre{double(d.centre()), double(d.centre())};
    const double outer = d.size / 2.0 - 1.0;
    const double face = d.face_radius();

    // Bezel, then a dark seam between it and the face.
    art_fill(c, art_ring(centre, face + 0.5, outer - 0.5), [&](int x, int y) {
        const double k = art_lighting(bezel_light, art_angle_of(centre, {double(x), double(y)}));
        return clamp(art_scale(dial.bezel, bezel_dark + bezel_light_gain * k));
    });
    art_fill(c, art_disc(centre, face + 0.5), art_solid(art_scale(dial.face, seam_shade)));
    art_fill(c, art_disc(centre, face - 0.5), [&](int x, int y) {
        const double r = art_distance(centre, {double(x), double(y)}) / face;
        return clamp(art_scale(dial.face, 1.0 - face_rim_darkening * r * r));
    });

    const ArtPaint marks = art_solid(dial.marks);
    if (dial.minor_step > 0) {
        const int n = d.steps(dial.minor_step);
        const int per_major = static_cast<int>(std::lround(dial.major_step / dial.minor_step));
        for (int k = 0; k <= n; ++k) {
            if (k % per_major == 0) continue;
            const double a = d.mark_angle(dial.min + k * dial.minor_step);
            art_fill_radial_mark(c, centre, a, dial.mark_radius - dial.minor_length + 1, dial.mark_radius, dial.minor_width, marks);
        }
    }
    for (int k = 0; k <= d.steps(dial.major_step); ++k) {
        const double a = d.mark_angle(dial.min + k * dial.major_step);
        art_fill_radial_mark(c, centre, a, dial.mark_radius - dial.major_length + 1, dial.mark_radius, dial.major_width, marks);
    }

    const double numeral_bold = dial.numeral_size * numeral_embolden_per_px;
    for (int k = 0; k <= d.steps(dial.numeral_step); ++k) {
        const double v = dial.min + k * dial.numeral_step;
        const std::string text = value_text(v);
        const ArtBox box = text_box(numeral_font, text, art_polar(centre, d.mark_angle(v), dial.numeral_radius), dial.numeral_size,
                                    numeral_bold);
        if (!on_face(box, centre, face))
            return d.path + ":" + std::to_string(dial.numerals_line) + ": numeral " + text + " at " + box_text(box) +
                   " lies off the dial's face (radius " + value_text(face) + " about [" + std::to_string(d.centre()) + ", " +
                   std::to_string(d.centre()) + "]): bring numeral_radius in or numeral_size down";
        art_fill(c, art_text_shape(numeral_font, text, box, numeral_bold), art_solid(dial.numerals));
    }
    for (std::size_t i = 0; i < dial.labels.size(); ++i) {
        const double top = dial.label_y + i * dial.label_size * label_line_pitch;
        const double bold = dial.label_size * label_embolden_per_px;
        const ArtBox box = text_box(label_font, dial.labels[i], {centre.x, top + (dial.label_size - 1) / 2.0}, dial.label_size, bold);
        if (!on_face(box, centre, face))
            return d.path + ":" + std::to_string(dial.labels_line) + ": label line " + std::to_string(i + 1) + " at " + box_text(box) +
                   " lies off the dial's face (radius " + value_text(face) + "): move label_y or make label_size smaller";
        art_fill(c, art_text_shape(label_font, dial.labels[i], box, bold), art_solid(dial.labels_colour));
    }
    out = art_quantise_adaptive(c, {256, {}});
    return "";
}

int needle_cap_radius(const Needle& n) { return static_cast<int>(std::ceil(n.width * cap_radius_per_width)); }
int needle_pivot_x(const Needle& n) { return static_cast<int>(std::ceil(std::fmax(n.tail, needle_cap_radius(n)))) + 1; }
int needle_pivot_y(const Needle& n) { return needle_cap_radius(n) + 1; }
int needle_bitmap_width(const Needle& n) { return needle_pivot_x(n) + static_cast<int>(std::ceil(n.length)) + 2; }
int needle_bitmap_height(const Needle& n) { return 2 * needle_pivot_y(n) + 1; }

Bitmap8 draw_needle(const Needle& n)
{
    ArtCanvas c(needle_bitmap_width(n), needle_bitmap_height(n));
    const double px = needle_pivot_x(n), py = needle_pivot_y(n);
    const double half = n.width / 2.0;
    const double tip = px + n.length, back = px - n.tail;
    std::vector<ArtPoint> body;
    if (n.shape == Needle::Shape::pointer)
        body = {{back, py - half * 0.7}, {px, py - half}, {tip - 0.5, py - 0.6}, {tip + 0.5, py}, {tip - 0.5, py + 0.6},
                {px, py + half}, {back, py + half * 0.7}};
    else
        body = {{back, py - half}, {tip, py - half}, {tip, py + half}, {back, py + half}};
    // A lighter upper half, a darker lower one: the needle reads as a ridge, not a flat cut-out.
    art_fill(c, art_polygon(body), [&](int, int y) {
        return clamp(art_scale(n.colour, y < py ? 1.0 : (y == py ? needle_axis_shade : needle_lower_shade)));
    });
    const double cap = needle_cap_radius(n);
    art_fill(c, art_disc({px, py}, cap + 0.5), art_solid(clamp(art_scale(n.colour, cap_rim_shade))));
    art_fill(c, art_disc({px, py}, cap - 0.5), [&](int x, int y) {
        const double k = 1.0 - 0.25 * art_distance({px - cap / 3, py - cap / 3}, {double(x), double(y)}) / cap;
        return clamp(art_scale(art_mix(n.colour, cap_metal, cap_metal_mix), k + 0.2));
    });
    // Edge pixels less than half covered are left out: over black they would read as a dark fringe.
    ArtQuantiseOptions options;
    options.visible_alpha = 0.5;
    return art_quantise_adaptive(c, {64, {}}, options);
}

}  // namespace gauge_description
