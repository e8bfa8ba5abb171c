// rpm_art - draws the engine speed indicator's three bitmaps.
//
//   rpm_art --fonts DIR --out DIR [--compare DIR] [--png DIR]     (see art_generator.h)
//
// Writes rpm_dial.bmp (resource 0x1000, 283 x 284), rpm_main_needle.bmp (0x2000, 119 x 13,
// pivot (0,6)) and rpm_vernier_needle.bmp (0x2003, 36 x 12, pivot (8,5)). The dial is drawn by
// coverage from the geometry below and given its own palette; the needles are laid down pixel
// by pixel in the grey-ramp palette, entry i = (i,i,i).
//
// Units: dial pixels, (0,0) top-left, y down; angles in degrees clockwise from 12 o'clock about
// the named centre; radii to pixel centres, "a to b" including both ends.
#include "art_canvas.h"
#include "art_generator.h"
#include "art_grain.h"
#include "art_light.h"
#include "art_needle.h"
#include "art_preview.h"
#include "art_quantise.h"
#include "art_text.h"

#include <cstdint>
#include <string>

namespace {

// ---- Fonts --------------------------------------------------------------------------------
constexpr const char* plain_font = "DejaVuSans.ttf";       // numerals, digits, PERCENT
constexpr const char* heavy_font = "DejaVuSans-Bold.ttf";  // RPM

// ---- The dial (0x1000) --------------------------------------------------------------------
namespace dial {

constexpr int width = 283, height = 284;                // row 283 stays transparent
constexpr ArtPoint disc_centre{141, 141};
constexpr double disc_radius = 141.5;                    // columns 0-282, rows 0-282
constexpr ArtPoint main_pivot{142, 141};                 // the main needle's position
constexpr ArtPoint vernier_pivot{90, 88};                // the vernier needle's position

// Bezel and face, by radius from the disc centre. The outer rim runs out to the disc's edge.
struct Ring {
    double from, to;
};
constexpr Ring face{0, 124};
constexpr Ring bezel_shadow{125, 130};
constexpr Ring inner_lip{131, 133};
constexpr Ring bezel_face{134, 138};
constexpr Ring outer_rim{139, 141};

// Lighting of a ring: full between the lit angles, none between the dark angles, smooth between.
constexpr ArtLighting rim_light{345, 45, 165, 225};
constexpr ArtLighting lip_light{165, 225, 330, 45};

constexpr ArtColour bezel_highlight{132, 132, 140};     // brightest shade of rim and lip
// The lit bands are rounded: full brightness across their middle, these fractions at the edges.
constexpr double lip_inner_shade = 0.1, lip_outer_shade = 0.2;
constexpr double rim_inner_shade = 0.6, rim_outer_shade = 0.5;
// Lit pixels are dimmed at random by up to this fraction, a brushed sheen rather than a smooth
// gradient.
constexpr double lit_sheen = 0.25;

const std::vector<ArtSpeck> face_grain{
    {{33, 33, 41}, 27}, {{33, 33, 33}, 19}, {{33, 41, 41}, 14}, {{24, 33, 33}, 9}, {{33, 41, 49}, 8},
    {{24, 33, 41}, 7},  {{24, 24, 33}, 6},  {{41, 41, 41}, 5},  {{41, 41, 49}, 4}};     // mean (32,35,39)
const std::vector<ArtSpeck> shadow_outer_grain{
    {{24, 24, 33}, 35}, {{24, 24, 24}, 30}, {{24, 33, 33}, 25}, {{33, 33, 41}, 10}};    // mean (25,27,31)
const std::vector<ArtSpeck> shadow_inner_grain{{{33, 33, 33}, 60}, {{33, 33, 41}, 40}};
const std::vector<ArtSpeck> bezel_face_grain{
    {{33, 41, 49}, 45}, {{41, 41, 49}, 30}, {{33, 41, 41}, 15}, {{33, 33, 41}, 10}};    // mean (35,40,47)
const std::vector<ArtSpeck> bezel_dark_grain{{{16, 16, 16}, 50}, {{24, 24, 24}, 50}};

// Main scale about the main pivot: percentage p at 2.7 p degrees.
constexpr double degrees_per_percent = 2.7;
struct MarkKind {
    double r_in, r_out, width;
};
constexpr MarkKind major_mark{110, 123, 4};   // every 10 %
constexpr MarkKind minor_mark{116, 123, 2};   // every 2 % between them
constexpr int major_step = 10, minor_step = 2, scale_top = 100;

const std::vector<ArtSpeck> mark_grain{
    {{206, 206, 206}, 70}, {{198, 198, 198}, 12}, {{198, 198, 206}, 10}, {{214, 214, 214}, 8}};

// Numerals, upright, 3 px strokes.
constexpr ArtLettering main_numerals[] = {
    {"0", {137, 36, 148, 53}},    {"10", {170, 45, 192, 62}},   {"20", {206, 75, 229, 92}},
    {"30", {225, 117, 248, 134}}, {"40", {221, 163, 243, 180}}, {"50", {196, 202, 218, 218}},
    {"60", {161, 225, 184, 241}}, {"70", {115, 229, 137, 245}}, {"80", {73, 210, 97, 226}},
    {"90", {45, 173, 68, 190}},   {"100", {33, 133, 68, 149}},
};
constexpr double numeral_embolden = 0.45;

// Labels below the hub.
constexpr ArtLettering percent_label{"PERCENT", {95, 170, 188, 184}};
constexpr ArtLettering rpm_label{"RPM", {113, 190, 171, 207}};
constexpr double percent_embolden = 0.3;
constexpr double rpm_embolden = 0.85;   // heavy capitals, strokes 5-6 px

// Hub about the main pivot.
constexpr double hub_radius = 25;
constexpr Ring hub_rim{21, 25};
constexpr Ring hub_shadow{26, 28};   // outside the rim, lower left
constexpr double hub_shadow_from = 140, hub_shadow_to = 240;
const std::vector<ArtSpeck> hub_grain{
    {{24, 24, 33}, 35}, {{24, 33, 33}, 25}, {{24, 24, 24}, 30}, {{33, 33, 33}, 10}};   // mean (25,27,30)
const std::vector<ArtSpeck> hub_shadow_grain{{{24, 24, 24}, 60}, {{24, 24, 33}, 40}};
constexpr double hub_shadow_fade_from = 0.6;   // of the arc's half-width: where its ends start to fade
constexpr double hub_rim_inner_shade = 0.35, hub_rim_outer_shade = 0.7;   // rim shade at its edges
// The rim's shade going round: lit on the upper right, shaded on the lower left.
const std::vector<ArtAngleKey> hub_rim_shades{
    {20, {74, 82, 82}},  {80, {49, 49, 49}},    {110, {33, 33, 33}}, {140, {24, 24, 24}}, {165, {16, 16, 24}},
    {190, {8, 8, 16}},   {215, {16, 16, 24}},   {240, {24, 24, 24}}, {290, {33, 33, 33}}, {320, {49, 49, 49}},
};

// Pivot dots.
constexpr ArtColour main_pivot_dot{206, 214, 214};
constexpr ArtColour vernier_pivot_dot{198, 206, 206};

// Vernier subdial about the vernier pivot: digit d at 36 d degrees.
constexpr double vernier_degrees_per_digit = 36;
constexpr MarkKind vernier_mark{25, 36, 3};
constexpr ArtLettering vernier_digits[] = {
    {"0", {85, 35, 94, 48}},   {"1", {112, 43, 119, 56}}, {"2", {129, 67, 136, 80}}, {"3", {128, 91, 136, 104}},
    {"4", {106, 122, 115, 135}}, {"5", {86, 127, 94, 140}}, {"6", {57, 115, 65, 128}}, {"7", {44, 96, 51, 109}},
    {"8", {42, 70, 50, 83}},   {"9", {58, 46, 66, 59}},
};
constexpr double vernier_digit_embolden = 0.15;   // 2 px strokes

// Grain seeds, one per surface so that no two surfaces repeat each other's pattern.
enum Seed : std::uint64_t { face_seed = 11, shadow_seed = 12, bezel_seed = 13, dark_seed = 14, mark_seed = 15,
                            hub_seed = 16, hub_shadow_seed = 17 };

}  // namespace dial

// ---- The main needle (0x2000) ---------------------------------------------------------------
namespace main_needle {

constexpr int width = 119, height = 13;
constexpr int pivot_x = 0, axis_row = 6;
constexpr int pivot_grey = 66;
constexpr int butt_column = 25, body_from = 26;
constexpr int body_grey = 231;                         // rows 1-11
constexpr int edge_to = 94;                            // rows 0 and 12 run from body_from to here
constexpr int dark_edge_greys[] = {41, 49};            // row 0, alternating
constexpr int light_edge_grey = 189;                   // row 12
constexpr int butt_greys_outer_to_axis[] = {115, 74, 49, 24, 8};   // column 25, rows 1..5 and 11..7
constexpr int butt_row0_grey = 33, butt_row12_grey = 123;
// The point: the body of row k above the axis ends at 115 - 4k, below at 117 - 4k.
constexpr int point_end_above = 115, point_end_below = 117, taper = 4;
constexpr int point_blend[] = {189, 123, 66, 16};      // after each row's body, outwards
constexpr int tip_blend[] = {189, 123, 24};            // after the axis row's body; the last at 118

}  // namespace main_needle

// ---- The vernier needle (0x2003) ------------------------------------------------------------
namespace vernier_needle {

constexpr int width = 36, height = 12;
constexpr int pivot_x = 8, axis_row = 5;
constexpr int pivot_grey = 206;
constexpr int body_grey = 231;                         // rows 3-8
constexpr int body_from_inner = 13, body_from_outer = 14;   // rows 4-7, rows 3 and 8
constexpr int light_edge_row = 2, light_edge_grey = 181, light_edge_from = 12, light_edge_to = 21;
constexpr int shadow_row = 9, shadow_from = 1, shadow_to = 22;
constexpr int shadow_greys[] = {41, 57};               // alternating
constexpr int point_end_above = 32, point_end_below = 34, taper = 4;
constexpr int point_blend[] = {206, 156, 99, 41};
constexpr int tip_blend[] = {206, 156, 90};            // after the axis row's body; the last at 35
// Cap over the pivot.
constexpr int cap_grey = 41, cap_rim_grey = 16;
constexpr int cap_from = 5, cap_to = 10, cap_top = 2, cap_bottom = 9;
constexpr int cap_rim_top_row = 1, cap_rim_top_from = 6, cap_rim_top_to = 10;
constexpr int cap_rim_bottom_row = 10, cap_rim_bottom_from = 6, cap_rim_bottom_to = 8;
constexpr int cap_specks[][2] = {{7, 4}, {9, 4}, {7, 6}, {9, 6}};
constexpr int cap_to_tail_grey = 99;                   // column 4, rows 2-8
constexpr int cap_to_pointer_greys[] = {123, 189, 206};   // columns 11, 12, 13 where the body starts later
// Tail: columns 1-3 of rows 2-8.
constexpr int tail_greys[3][7] = {
    {156, 181, 198, 206, 198, 181, 156},
    {181, 206, 214, 222, 214, 206, 181},
    {198, 214, 222, 222, 222, 214, 198},
};

}  // namespace vernier_needle

// ---- Dial drawing ---------------------------------------------------------------------------

void draw_bezel_and_face(ArtCanvas& c)
{
    using namespace dial;
    const ArtPaint face_paint = art_grain(face_seed, face_grain);
    const ArtPaint shadow_outer = art_grain(shadow_seed, shadow_outer_grain);
    const ArtPaint shadow_inner = art_grain(shadow_seed + 100, shadow_inner_grain);
    const ArtPaint bezel_paint = art_grain(bezel_seed, bezel_face_grain);
    const ArtPaint dark_paint = art_grain(dark_seed, bezel_dark_grain);
    auto lit_band = [&](const Ring& ring, const ArtLighting& light, double r, double angle, int px, int py,
                        double inner, double outer) {
        const double t = (r - (ring.from - 0.5)) / (ring.to - ring.from + 1);
        const double sheen = 1 - lit_sheen * art_hash(bezel_seed + 1, px, py);
        const ArtColour lit = art_scale(bezel_highlight, art_band_profile(t, inner, outer) * sheen);
        return art_mix(dark_paint(px, py), lit, art_lighting(light, angle));
    };
    art_fill_field(c, {0, 0, width - 1, height - 1}, [&](double x, double y, int px, int py, ArtColour& out) {
        const double r = art_distance(disc_centre, {x, y});
        if (r >= disc_radius) return false;
        const double angle = art_angle_of(disc_centre, {x, y});
        if (r < face.to + 0.5) {
            out = face_paint(px, py);
        } else if (r < bezel_shadow.to + 0.5) {
            // Darkening outwards: the inner pixels keep some of the face's lighter grey.
            const double t = (r - (bezel_shadow.from - 0.5)) / (bezel_shadow.to - bezel_shadow.from + 1);
            out = art_hash(shadow_seed + 200, px, py) < 0.5 * (1 - t) * (1 - t) ? shadow_inner(px, py) : shadow_outer(px, py);
        } else if (r < inner_lip.to + 0.5) {
            out = lit_band(inner_lip, lip_light, r, angle, px, py, lip_inner_shade, lip_outer_shade);
        } else if (r < bezel_face.to + 0.5) {
            out = bezel_paint(px, py);
        } else {
            out = lit_band(outer_rim, rim_light, r, angle, px, py, rim_inner_shade, rim_outer_shade);
        }
        return true;
    });
}

void draw_hub(ArtCanvas& c)
{
    using namespace dial;
    const ArtPaint shadow = art_grain(hub_shadow_seed, hub_shadow_grain);
    // The soft shadow on the lower left, fading out at both ends of its arc.
    const double mid = hub_shadow_from + art_sweep(hub_shadow_from, hub_shadow_to) / 2;
    const double half = art_sweep(hub_shadow_from, hub_shadow_to) / 2;
    art_fill_field(c, {110, 110, 175, 175}, [&](double x, double y, int px, int py, ArtColour& out) {
        const double r = art_distance(main_pivot, {x, y});
        if (r < hub_radius + 0.5 || r >= hub_shadow.to + 0.5) return false;
        const double off = art_angle_between(art_angle_of(main_pivot, {x, y}), mid);
        if (off > half) return false;
        const double fade = 1 - art_smoothstep(hub_shadow_fade_from * half, half, off);
        const double radial = 1 - art_smoothstep(hub_shadow.from - 0.5, hub_shadow.to + 0.5, r);
        const ArtPixel under = c.at(px, py);
        const ArtColour below{under.r, under.g, under.b};
        out = art_mix(below, shadow(px, py), std::min(1.0, fade * (0.6 + 0.6 * radial)));
        return true;
    });
    const ArtPaint inside = art_grain(hub_seed, hub_grain);
    art_fill_field(c, {110, 110, 175, 175}, [&](double x, double y, int px, int py, ArtColour& out) {
        const double r = art_distance(main_pivot, {x, y});
        if (r >= hub_radius + 0.5) return false;
        if (r < hub_rim.from - 0.5) {
            out = inside(px, py);
        } else {
            // The rim: its shade by angle, a little brighter across its middle.
            const double t = (r - (hub_rim.from - 0.5)) / (hub_rim.to - hub_rim.from + 1);
            const ArtColour shade = art_angle_ramp(hub_rim_shades, art_angle_of(main_pivot, {x, y}));
            out = art_mix(inside(px, py), shade, art_band_profile(t, hub_rim_inner_shade, hub_rim_outer_shade));
        }
        return true;
    });
}

void draw_marks(ArtCanvas& c)
{
    using namespace dial;
    const ArtPaint paint = art_grain(mark_seed, mark_grain);
    for (int p = 0; p <= scale_top; p += minor_step) {
        const MarkKind& m = p % major_step == 0 ? major_mark : minor_mark;
        art_fill_radial_mark(c, main_pivot, p * degrees_per_percent, m.r_in, m.r_out, m.width, paint);
    }
    for (int d = 0; d <= 9; ++d)
        art_fill_radial_mark(c, vernier_pivot, d * vernier_degrees_per_digit, vernier_mark.r_in, vernier_mark.r_out,
                             vernier_mark.width, paint);
}

void draw_lettering(ArtCanvas& c, const ArtFonts& fonts)
{
    using namespace dial;
    const ArtPaint paint = art_grain(mark_seed, mark_grain);
    for (const ArtLettering& n : main_numerals)
        art_fill(c, art_text_shape(fonts[plain_font], n.text, n.box, numeral_embolden), paint);
    for (const ArtLettering& d : vernier_digits)
        art_fill(c, art_text_shape(fonts[plain_font], d.text, d.box, vernier_digit_embolden), paint);
    art_fill(c, art_text_shape(fonts[plain_font], percent_label.text, percent_label.box, percent_embolden), paint);
    art_fill(c, art_text_shape(fonts[heavy_font], rpm_label.text, rpm_label.box, rpm_embolden), paint);
}

Bitmap8 draw_dial(const ArtFonts& fonts)
{
    using namespace dial;
    ArtCanvas c(width, height);
    draw_bezel_and_face(c);
    draw_hub(c);
    draw_marks(c);
    draw_lettering(c, fonts);
    c.set(static_cast<int>(main_pivot.x), static_cast<int>(main_pivot.y), main_pivot_dot);
    c.set(static_cast<int>(vernier_pivot.x), static_cast<int>(vernier_pivot.y), vernier_pivot_dot);
    for (int x = 0; x < width; ++x) c.clear(x, height - 1);
    return art_quantise_adaptive(c);
}

// ---- Needle drawing -------------------------------------------------------------------------

Bitmap8 draw_main_needle()
{
    using namespace main_needle;
    ArtCanvas c(width, height);
    for (int row = 1; row <= height - 2; ++row) {
        const int k = row - axis_row;   // rows above the axis are negative
        if (k == 0) {
            art_tapered_row(c, row, body_from, point_end_above, body_grey, tip_blend);
            continue;
        }
        const int end = k < 0 ? point_end_above + taper * k : point_end_below - taper * k;
        art_tapered_row(c, row, body_from, end, body_grey, point_blend);
    }
    for (int x = body_from; x <= edge_to; ++x) {
        art_grey(c, x, 0, dark_edge_greys[(x - body_from) % 2]);
        art_grey(c, x, height - 1, light_edge_grey);
    }
    for (int i = 0; i < 5; ++i) {
        art_grey(c, butt_column, 1 + i, butt_greys_outer_to_axis[i]);
        art_grey(c, butt_column, height - 2 - i, butt_greys_outer_to_axis[i]);
    }
    art_grey(c, butt_column, 0, butt_row0_grey);
    art_grey(c, butt_column, height - 1, butt_row12_grey);
    art_grey(c, pivot_x, axis_row, pivot_grey);
    return art_quantise_grey_ramp(c);
}

Bitmap8 draw_vernier_needle()
{
    using namespace vernier_needle;
    ArtCanvas c(width, height);
    for (int row = axis_row - 2; row <= axis_row + 3; ++row) {   // rows 3-8
        const int k = row - axis_row;
        const bool outer = row == axis_row - 2 || row == axis_row + 3;
        const int from = outer ? body_from_outer : body_from_inner;
        if (k == 0) {
            art_tapered_row(c, row, from, point_end_above, body_grey, tip_blend);
        } else {
            const int end = k < 0 ? point_end_above + taper * k : point_end_below - taper * k;
            art_tapered_row(c, row, from, end, body_grey, point_blend);
        }
        for (int x = cap_to + 1; x < from; ++x) art_grey(c, x, row, cap_to_pointer_greys[x - cap_to - 1]);
    }
    for (int x = light_edge_from; x <= light_edge_to; ++x) art_grey(c, x, light_edge_row, light_edge_grey);
    art_grey(c, cap_to + 1, light_edge_row, cap_to_pointer_greys[0]);
    for (int x = shadow_from; x <= shadow_to; ++x) art_grey(c, x, shadow_row, shadow_greys[x % 2]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 7; ++j) art_grey(c, 1 + i, 2 + j, tail_greys[i][j]);
    for (int row = 2; row <= 8; ++row) art_grey(c, cap_from - 1, row, cap_to_tail_grey);
    for (int row = cap_top; row <= cap_bottom; ++row)
        for (int x = cap_from; x <= cap_to; ++x) art_grey(c, x, row, cap_grey);
    for (int x = cap_rim_top_from; x <= cap_rim_top_to; ++x) art_grey(c, x, cap_rim_top_row, cap_rim_grey);
    for (int x = cap_rim_bottom_from; x <= cap_rim_bottom_to; ++x) art_grey(c, x, cap_rim_bottom_row, cap_rim_grey);
    for (const auto& s : cap_specks) art_grey(c, s[0], s[1], cap_rim_grey);
    art_grey(c, pivot_x, axis_row, pivot_grey);
    return art_quantise_grey_ramp(c);
}

// ---- Outputs and previews -------------------------------------------------------------------

std::vector<ArtOutput> draw_rpm(const ArtFonts& fonts)
{
    return {{"rpm_dial.bmp", draw_dial(fonts)},
            {"rpm_main_needle.bmp", draw_main_needle()},
            {"rpm_vernier_needle.bmp", draw_vernier_needle()}};
}

std::string preview_rpm(const std::vector<ArtOutput>& out, const std::string& dir)
{
    const Bitmap8 &d = out[0].bitmap, &m = out[1].bitmap, &v = out[2].bitmap;
    const Rgb8 panel{70, 96, 150};
    ArtPreview plain(d.width, d.height, panel);
    plain.draw(d, 0, 0);
    std::string error = plain.write_png(dir + "/rpm_dial_x2.png", 2);
    // The needles at a few readings: main percentage and vernier value.
    struct Reading {
        const char* name;
        double percent, vernier;
    };
    for (const Reading& r : {Reading{"0", 0, 0}, Reading{"30", 30, 50}, Reading{"60", 60, 0}, Reading{"100", 100, 73}}) {
        ArtPreview p(d.width, d.height, panel);
        p.draw(d, 0, 0);
        p.draw_needle(v, {vernier_needle::pivot_x, vernier_needle::axis_row}, dial::vernier_pivot, r.vernier * 3.6);
        p.draw_needle(m, {main_needle::pivot_x, main_needle::axis_row}, dial::main_pivot,
                      r.percent * dial::degrees_per_percent);
        if (error.empty()) error = p.write_png(dir + "/rpm_at_" + r.name + ".png", 2);
    }
    ArtPreview mn(m.width, m.height, panel), vn(v.width, v.height, panel);
    mn.draw(m, 0, 0);
    vn.draw(v, 0, 0);
    if (error.empty()) error = mn.write_png(dir + "/rpm_main_needle_x8.png", 8);
    if (error.empty()) error = vn.write_png(dir + "/rpm_vernier_needle_x16.png", 16);
    return error;
}

}  // namespace

int main(int argc, char** argv)
{
    return art_generator_main(argc, argv, {"rpm_art", {plain_font, heavy_font}, draw_rpm, preview_rpm});
}
