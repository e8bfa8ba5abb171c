// fuel_press_art - draws the fuel pressure indicator's two bitmaps.
//
//   fuel_press_art --fonts DIR --out DIR [--compare DIR] [--png DIR]     (see art_generator.h)
//
// Writes fuel_press_dial.bmp (resource 0x1000, 250 x 255) and fuel_press_needle.bmp (0x2000,
// 110 x 16, pivot (8,7)). The dial is a square case with cut corners, four screws, a bezel and a
// near-black face with a 0-5 psi scale, drawn by coverage from the geometry below and given its
// own palette of at most 128 entries; the needle is laid down pixel by pixel in the grey-ramp
// palette, entry i = (i,i,i).
//
// Units: dial pixels, (0,0) top-left, y down; angles in degrees clockwise from 12 o'clock about
// the pivot (125,124); radii to pixel centres, "a to b" including both ends, except where a
// radius is given with a half (104.5), which is an edge of the plane.
#include "art_canvas.h"
#include "art_generator.h"
#include "art_grain.h"
#include "art_light.h"
#include "art_preview.h"
#include "art_quantise.h"
#include "art_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// ---- Fonts --------------------------------------------------------------------------------
constexpr const char* numeral_font = "DejaVuSans-Bold.ttf";            // 0, 2, 3, 4, 5
constexpr const char* label_font = "DejaVuSansCondensed-Bold.ttf";     // FUEL PRESS, PSI

// ---- The dial (0x1000) --------------------------------------------------------------------
namespace dial {

constexpr int width = 250, height = 255;   // row 254 stays transparent
constexpr ArtPoint pivot{125, 124};        // the needle's position

// Case outline: the case fills columns 0-249, rows 0-250. The top-left corner's first opaque
// column, every third row; the rows between are interpolated, and the other three corners are
// its mirror images about the middle column (x -> 249 - x) and the middle row (y -> 250 - y).
constexpr int case_right = 249, case_bottom = 250;
struct OutlineRow {
    int row, first_column;
};
constexpr OutlineRow corner_outline[] = {
    {0, 61},  {3, 51},  {6, 42},  {9, 33},  {12, 24}, {15, 19}, {18, 16}, {21, 14},
    {24, 13}, {27, 12}, {30, 11}, {33, 10}, {36, 9},  {39, 8},  {42, 7},  {45, 6},
    {48, 5},  {51, 4},  {54, 3},  {57, 2},  {60, 2},  {63, 1},  {66, 0},
};
// The dark lip under the middle of the bottom edge.
struct LipRow {
    int row, from, to;
};
constexpr LipRow lip[] = {{251, 67, 183}, {252, 70, 175}, {253, 78, 166}};

// Case colours: an even grain, with lit, half-lit and dark edges (light from the upper left).
const std::vector<ArtSpeck> case_grain{
    {{49, 49, 49}, 24}, {{41, 41, 41}, 23}, {{33, 33, 33}, 21}, {{41, 41, 33}, 6}, {{49, 41, 49}, 6},
    {{41, 41, 49}, 6},  {{57, 57, 57}, 8},  {{49, 49, 57}, 3},  {{24, 24, 24}, 3}};     // mean (43,42,43)
const std::vector<ArtSpeck> lit_edge_grain{
    {{90, 90, 90}, 68}, {{82, 82, 82}, 18}, {{90, 90, 99}, 6}, {{74, 74, 74}, 6}, {{82, 82, 90}, 2}};   // (87,87,88)
const std::vector<ArtSpeck> half_lit_edge_grain{
    {{66, 66, 66}, 40}, {{57, 57, 57}, 30}, {{74, 74, 74}, 10}, {{66, 57, 57}, 12}, {{74, 66, 66}, 8}};   // (65,63,63)
const std::vector<ArtSpeck> dark_edge_grain{{{24, 24, 24}, 75}, {{16, 16, 16}, 25}};   // (22,22,22)
constexpr int top_edge_depth = 4;    // rows 0-3
constexpr int side_edge_depth = 3;   // columns 0-2, columns 247-249, rows 248-250
constexpr ArtColour outline_dark{16, 16, 16};   // what the cut corners' outline pixels blend towards
constexpr double outline_blend_per_outside_neighbour = 0.13, outline_blend_most = 0.6;

// Screws: heads of radius 8 with a dark ring at radius 7 to 8, a domed inside and a highlight.
struct Screw {
    ArtPoint centre;
    int highlight_x, highlight_y;
};
constexpr Screw screws[] = {
    {{30, 29}, 31, 26}, {{219, 29}, 220, 26}, {{30, 223}, 31, 220}, {{219, 222}, 220, 220}};
constexpr double screw_radius = 8, screw_ring_from = 7;
const std::vector<ArtSpeck> screw_ring_grain{{{24, 24, 24}, 55}, {{33, 33, 33}, 45}};
constexpr double dome_darkest = 33, dome_brightest = 132;
constexpr ArtColour highlight_core{206, 206, 206}, highlight_edge{192, 195, 192};

// Bezel and face, by radius from the pivot. Plane edges (half radii) separate the rings.
constexpr double face_to = 104.5;
constexpr double arc_to = 108.5;                      // from face_to: green arc, or face where there is none
constexpr double gap_to = 110.5;                     // dark gap, radius 109-110
constexpr double lip_to = 116.5;                     // inner lip, radius 111-116
constexpr double bevel_to = 120.5;                   // outer bevel, radius 117-120
constexpr ArtLighting bevel_light{270, 30, 60, 240};
constexpr ArtLighting lip_light{90, 210, 240, 60};
constexpr ArtColour bezel_brightest{90, 90, 90};
constexpr double bezel_warmth = 6;   // blue taken off the lit shades below the brightest
// Brightness of the lit rings across their width, at the pixel-centre radii.
struct ProfilePoint {
    double radius, brightness;
};
constexpr ProfilePoint lip_profile[] = {{111, 0.46}, {112, 0.5}, {113, 0.58}, {114, 0.72}, {114.7, 1.0}, {115.4, 1.0}, {116, 0.66}};
constexpr ProfilePoint bevel_profile[] = {{117, 0.45}, {117.8, 0.66}, {118.5, 1.0}, {118.9, 1.0}, {119.6, 0.66}, {120, 0.45}};

// The face: a fine checkerboard of two dark greys, some cells faintly blue.
const std::vector<ArtSpeck> face_even_cells{{{24, 24, 24}, 86}, {{16, 16, 24}, 12}, {{24, 24, 33}, 2}};
const std::vector<ArtSpeck> face_odd_cells{{{16, 16, 16}, 86}, {{16, 16, 24}, 12}, {{8, 8, 8}, 2}};
const std::vector<ArtSpeck> gap_grain{{{16, 16, 16}, 40}, {{24, 24, 24}, 35}, {{8, 8, 8}, 15}, {{16, 24, 16}, 10}};
const std::vector<ArtSpeck> bezel_dark_grain{{{16, 16, 16}, 50}, {{24, 24, 24}, 50}};
const std::vector<ArtSpeck> arc_grain{
    {{33, 90, 49}, 25}, {{24, 82, 41}, 40}, {{33, 115, 57}, 5}, {{24, 90, 41}, 20}, {{24, 99, 49}, 10}};   // (27,89,45)

// Scale: pressure v at 190 + 68 v degrees, 0 to 5.
constexpr double zero_angle = 190, degrees_per_psi = 68;
constexpr int tenths_top = 50, tenths_per_long_mark = 5;
struct MarkKind {
    double r_in, r_out, width;
};
constexpr MarkKind long_mark{90, 107, 3};    // every 0.5
constexpr MarkKind short_mark{99, 107, 2};   // every 0.1 between them
inline double scale_angle(double psi) { return std::fmod(zero_angle + degrees_per_psi * psi, 360.0); }

// Mark colours by the mark's angle: brightest on the lower right.
struct MarkShade {
    double from, to;   // clockwise
    std::vector<ArtSpeck> grain;
};
const MarkShade mark_shades[] = {
    {95, 205, {{{206, 206, 206}, 75}, {{214, 214, 214}, 25}}},
    {230, 60, {{{165, 165, 165}, 70}, {{157, 159, 161}, 30}}},
    {60, 95, {{{192, 195, 192}, 70}, {{173, 181, 173}, 30}}},
    {205, 230, {{{192, 195, 192}, 70}, {{173, 181, 173}, 30}}},
};

// The green arc: from the 0.4 mark clockwise to the 5 mark, each end cut square along the
// mark's far edge, so that no green shows on the gap's side of either mark.
constexpr double arc_start_psi = 0.4, arc_end_psi = 5.0;

// Numerals, upright, strokes about 4 px; the long marks of half values have none.
constexpr ArtLettering numerals[] = {
    {"0", {101, 189, 115, 209}}, {"1", {41, 131, 46, 150}}, {"2", {79, 50, 90, 69}},
    {"3", {161, 50, 172, 70}},   {"4", {197, 131, 211, 151}}, {"5", {137, 189, 149, 209}},
};
constexpr double numeral_embolden = 0.0;
// The 1 is a plain stem with a short flag: a font's 1 would not fit its narrow box.
constexpr double one_stem_width = 4, one_flag_drop = 5.5;
// Numerals on the upper left of the dial are drawn dimmer, like the marks there.
constexpr double dim_numerals_from = 230, dim_numerals_to = 340;
const std::vector<ArtSpeck> bright_ink{{{206, 206, 206}, 75}, {{214, 214, 214}, 25}};
const std::vector<ArtSpeck> dim_ink{{{192, 195, 192}, 70}, {{165, 165, 165}, 30}};

// Labels centred on the pivot's column below the pivot, strokes about 3 px.
constexpr ArtLettering fuel_label{"FUEL", {77, 149, 117, 160}};
constexpr ArtLettering press_label{"PRESS", {122, 149, 173, 160}};
constexpr ArtLettering psi_label{"PSI", {115, 168, 135, 178}};
constexpr double label_embolden = 0.3;

// Colours that must survive the palette exactly as named.
const std::vector<Rgb8> exact_colours{
    {192, 195, 192}, {157, 159, 161}, {173, 181, 173}, {165, 165, 165}, {206, 206, 206}, {214, 214, 214},
    {33, 90, 49},    {24, 82, 41},    {33, 115, 57},   {24, 90, 41},    {24, 99, 49},    {90, 90, 90},
    {24, 24, 24},    {16, 16, 16},    {16, 16, 24},    {8, 8, 8},       {41, 41, 41},    {49, 49, 49},
    {33, 33, 33},    {41, 41, 33},    {49, 41, 49}};
constexpr int palette_entries = 128;   // entry 0 included; 128-255 are black fill

// Grain seeds, one per surface so that no two surfaces repeat each other's pattern.
enum Seed : std::uint64_t { case_seed = 21, edge_seed = 22, screw_seed = 23, face_seed = 24, gap_seed = 25,
                            bezel_seed = 26, arc_seed = 27, mark_seed = 28, ink_seed = 29, blend_seed = 30 };

}  // namespace dial

// ---- The needle (0x2000) ------------------------------------------------------------------
namespace needle {

constexpr int width = 110, height = 16;
constexpr int pivot_x = 8, pivot_y = 7;   // the axis runs between rows 7 and 8

// Hub: a dark disc around the pivot, columns 1-12, rows 1-14, dithered from three greys.
constexpr double hub_centre_x = 8, hub_centre_y = 7.5, hub_radius = 7.05;
constexpr int hub_last_column = 12;
constexpr int hub_rim_grey = 8, hub_body_grey = 16, hub_light_grey = 33;
constexpr double hub_rim_from = 5.6;                       // radius where the rim begins
constexpr double hub_light_x = 6, hub_light_y = 5, hub_light_radius = 3.2;   // the dome's lit spot

// Pointer, rows 3-12 from column 13.
constexpr int top_edge_row = 3, bottom_edge_row = 12;
// A run of one grey along a row, every `speck_every`-th pixel (counted from column 0) in a second grey.
struct Run {
    int from, to, grey, speck_grey = 0, speck_every = 0;
};
constexpr Run top_edge[] = {{13, 43, 41}, {44, 83, 74}, {84, 92, 41}};
// Row 12; (13,12), (83,12) and (84,12) join the described runs to the hub and to each other.
constexpr Run bottom_edge[] = {{13, 13, 74},  {14, 43, 165, 173, 2}, {44, 82, 198, 214, 3}, {83, 83, 189}, {84, 84, 181},
                               {85, 91, 165, 173, 2}, {92, 92, 140}, {93, 93, 82}, {94, 94, 41}};

constexpr int body_grey = 214, body_speck_grey = 198;   // rows 4-11 from column 15, 1 in 5 specks
constexpr double body_speck_share = 0.2;
constexpr int body_from = 15;
// Columns 13 and 14 shade the butt, rows 4 to 7 (rows 11 to 8 mirror them).
constexpr int butt_greys[4][2] = {{107, 189}, {82, 156}, {57, 123}, {41, 99}};

// Point: row 7 ends at 105, row 8 at 106; k rows further out, 4k columns sooner.
constexpr int upper_axis_row = 7, lower_axis_row = 8;
constexpr int upper_end = 105, lower_end = 106, taper = 4;
constexpr int upper_blend[] = {148, 99, 49};
constexpr int lower_blend[] = {189, 148, 82, 41};
constexpr int tip_x = 109, tip_y = 8, tip_grey = 74;

enum Seed : std::uint64_t { speck_seed = 41 };

}  // namespace needle

// ---- Case ---------------------------------------------------------------------------------

// First opaque column of a case row.
int case_first_column(int y)
{
    using namespace dial;
    const int r = std::min(y, case_bottom - y);   // rows from the nearer of top and bottom
    for (std::size_t i = 0; i + 1 < std::size(corner_outline); ++i) {
        const OutlineRow &a = corner_outline[i], &b = corner_outline[i + 1];
        if (r < a.row || r > b.row) continue;
        const double t = static_cast<double>(r - a.row) / (b.row - a.row);
        return static_cast<int>(std::floor(a.first_column + (b.first_column - a.first_column) * t + 0.5));
    }
    return 0;   // the straight middle of the side
}

bool in_case(int x, int y)
{
    if (y < 0 || y > dial::case_bottom) return false;
    const int first = case_first_column(y);
    return x >= first && x <= dial::case_right - first;
}

// The case, pixel by pixel: grain inside, lit and dark bands along its edges. Each edge pixel
// finds the direction in which the outside lies and how far it is.
void draw_case(ArtCanvas& c)
{
    using namespace dial;
    const ArtPaint grain = art_grain(case_seed, case_grain);
    const ArtPaint lit = art_grain(edge_seed, lit_edge_grain);
    const ArtPaint half = art_grain(edge_seed + 1, half_lit_edge_grain);
    const ArtPaint dark = art_grain(edge_seed + 2, dark_edge_grain);
    constexpr int reach = 6;
    for (int y = 0; y <= case_bottom; ++y)
        for (int x = 0; x <= case_right; ++x) {
            if (!in_case(x, y)) continue;
            // Distance to the nearest outside pixel, and the direction of the outside nearby.
            double nearest = 1e9, nx = 0, ny = 0;
            for (int j = -reach; j <= reach; ++j)
                for (int i = -reach; i <= reach; ++i) {
                    if (in_case(x + i, y + j)) continue;
                    const double d = std::hypot(i, j);
                    nearest = std::min(nearest, d);
                    const double w = std::exp(-d * d / 4) / d;
                    nx += w * i, ny += w * j;
                }
            const double facing = art_angle_of({0, 0}, {nx, ny});   // where the outside lies
            const double up = std::max(0.0, std::cos(art_radians(facing)));
            const double depth = side_edge_depth + (top_edge_depth - side_edge_depth) * std::min(1.0, up * 1.2);
            if (nearest > depth + 1e-9) {
                c.set(x, y, grain(x, y));
                continue;
            }
            // Up is lit, left half-lit, right and down dark; between them the grains mix at random.
            const double u = art_hash(blend_seed, x, y);
            ArtColour edge;
            if (facing < 90) edge = u < facing / 90 ? dark(x, y) : lit(x, y);
            else if (facing < 225) edge = dark(x, y);
            else if (facing < 270) edge = u < (facing - 225) / 45 ? half(x, y) : dark(x, y);
            else edge = u < (facing - 270) / 90 ? lit(x, y) : half(x, y);
            c.set(x, y, edge);
        }
    // The cut corners' outline pixels blend into the surround, by how much of the outside
    // touches them (the straight edges run along the bitmap's border and stay as they are).
    for (int y = 0; y <= case_bottom; ++y)
        for (int x = 0; x <= case_right; ++x) {
            constexpr int corner_rows = corner_outline[std::size(corner_outline) - 1].row;
            constexpr int corner_columns = corner_outline[0].first_column;
            const bool corner = (y <= corner_rows || y >= case_bottom - corner_rows) &&
                                (x <= corner_columns || x >= case_right - corner_columns);
            if (!corner || !in_case(x, y)) continue;
            int outside = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    if (c.contains(x + i, y + j) && !in_case(x + i, y + j)) ++outside;
            if (outside == 0) continue;
            const ArtPixel p = c.at(x, y);
            c.set(x, y, art_mix({p.r, p.g, p.b}, outline_dark, std::min(outline_blend_most, outline_blend_per_outside_neighbour * outside)));
        }
    const ArtPaint lip_paint = art_grain(edge_seed + 3, dark_edge_grain);
    for (const LipRow& l : lip)
        for (int x = l.from; x <= l.to; ++x) c.set(x, l.row, lip_paint(x, l.row));
}

void draw_screws(ArtCanvas& c)
{
    using namespace dial;
    const ArtPaint ring = art_grain(screw_seed, screw_ring_grain);
    for (const Screw& s : screws) {
        const ArtPoint light{static_cast<double>(s.highlight_x), static_cast<double>(s.highlight_y)};
        const ArtBox box{static_cast<int>(s.centre.x) - 10, static_cast<int>(s.centre.y) - 10, static_cast<int>(s.centre.x) + 10,
                         static_cast<int>(s.centre.y) + 10};
        art_fill_field(c, box, [&](double x, double y, int px, int py, ArtColour& out) {
            const double r = art_distance(s.centre, {x, y});
            if (r >= screw_radius + 0.5) return false;
            if (r >= screw_ring_from - 0.5) {
                out = ring(px, py);
                return true;
            }
            // The dome: brightest towards the highlight, dithered between the 5-bit greys.
            const double f = std::clamp(1 - art_distance(light, {static_cast<double>(px), static_cast<double>(py)}) / 10.5, 0.0, 1.0);
            const double g = dome_darkest + (dome_brightest - dome_darkest) * std::pow(f, 1.6);
            const double lower = art_level(g - 4.1), upper = art_level(g + 4.1);
            const double pick = upper > lower && art_hash(screw_seed + 1, px, py) < (g - lower) / (upper - lower) ? upper : lower;
            out = {pick, pick, pick};
            return true;
        });
        c.set(s.highlight_x, s.highlight_y, highlight_core);
        c.set(s.highlight_x - 1, s.highlight_y, highlight_edge);
        c.set(s.highlight_x, s.highlight_y + 1, highlight_edge);
    }
}

// ---- Bezel, face and arc ------------------------------------------------------------------

double profile_at(const dial::ProfilePoint* p, std::size_t n, double r)
{
    if (r <= p[0].radius) return p[0].brightness;
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (r <= p[i + 1].radius)
            return p[i].brightness + (p[i + 1].brightness - p[i].brightness) * (r - p[i].radius) / (p[i + 1].radius - p[i].radius);
    return p[n - 1].brightness;
}

// Signed distance of (x,y) from the centre line of the mark at `angle`, positive clockwise.
double across_mark(double angle, double x, double y)
{
    const double a = art_radians(angle);
    return (x - dial::pivot.x) * std::cos(a) + (y - dial::pivot.y) * std::sin(a);
}

bool in_green_arc(double x, double y)
{
    using namespace dial;
    const double start = scale_angle(arc_start_psi), end = scale_angle(arc_end_psi);
    const double gap_middle = end + art_sweep(end, start) / 2;
    const double a = art_radians(gap_middle);
    const bool towards_gap = (x - pivot.x) * std::sin(a) - (y - pivot.y) * std::cos(a) > 0;
    const bool past_end = across_mark(end, x, y) > long_mark.width / 2;
    const bool before_start = across_mark(start, x, y) < -short_mark.width / 2;
    return !(towards_gap && past_end && before_start);
}

void draw_bezel_and_face(ArtCanvas& c)
{
    using namespace dial;
    const ArtPaint even = art_grain(face_seed, face_even_cells), odd = art_grain(face_seed + 1, face_odd_cells);
    const ArtPaint face = [&](int x, int y) { return (x + y) % 2 == 0 ? even(x, y) : odd(x, y); };
    const ArtPaint gap = art_grain(gap_seed, gap_grain);
    const ArtPaint dark = art_grain(bezel_seed, bezel_dark_grain);
    const ArtPaint green = art_grain(arc_seed, arc_grain);
    auto lit_ring = [&](const ArtLighting& light, const ProfilePoint* profile, std::size_t n, double r, double angle, int px,
                        int py) {
        const double k = profile_at(profile, n, r);
        ArtColour lit = art_scale(bezel_brightest, k);
        lit.b -= bezel_warmth * (1 - k);
        return art_mix(dark(px, py), lit, art_lighting(light, angle));
    };
    const ArtBox box{static_cast<int>(pivot.x - bevel_to) - 1, static_cast<int>(pivot.y - bevel_to) - 1,
                     static_cast<int>(pivot.x + bevel_to) + 1, static_cast<int>(pivot.y + bevel_to) + 1};
    art_fill_field(c, box, [&](double x, double y, int px, int py, ArtColour& out) {
        const double r = art_distance(pivot, {x, y});
        if (r >= bevel_to) return false;
        const double angle = art_angle_of(pivot, {x, y});
        if (r < face_to) out = face(px, py);
        else if (r < arc_to) out = in_green_arc(x, y) ? green(px, py) : face(px, py);
        else if (r < gap_to) out = gap(px, py);
        else if (r < lip_to) out = lit_ring(lip_light, lip_profile, std::size(lip_profile), r, angle, px, py);
        else out = lit_ring(bevel_light, bevel_profile, std::size(bevel_profile), r, angle, px, py);
        return true;
    });
}

// ---- Marks and lettering ------------------------------------------------------------------

const std::vector<ArtSpeck>& mark_grain_at(double angle)
{
    for (const dial::MarkShade& s : dial::mark_shades)
        if (art_sweep(s.from, angle) <= art_sweep(s.from, s.to)) return s.grain;
    return dial::mark_shades[0].grain;
}

void draw_marks(ArtCanvas& c)
{
    using namespace dial;
    for (int tenth = 0; tenth <= tenths_top; ++tenth) {
        const double angle = scale_angle(tenth / 10.0);
        const MarkKind& m = tenth % tenths_per_long_mark == 0 ? long_mark : short_mark;
        art_fill_radial_mark(c, pivot, angle, m.r_in, m.r_out, m.width, art_grain(mark_seed + tenth, mark_grain_at(angle)));
    }
}

// The 1: a stem at the box's right, its flag reaching to the box's left edge.
ArtShape numeral_one(ArtBox b)
{
    using namespace dial;
    const double left = b.left - 0.5, right = b.right + 0.5, top = b.top - 0.5, bottom = b.bottom + 0.5;
    const double stem = right - one_stem_width;
    return art_polygon({{right, top}, {right, bottom}, {stem, bottom}, {stem, top + one_flag_drop - 1.5},
                        {left, top + one_flag_drop}, {left, top + one_flag_drop - 2.6}, {stem + 0.4, top}});
}

void draw_lettering(ArtCanvas& c, const ArtFonts& fonts)
{
    using namespace dial;
    const ArtPaint bright = art_grain(ink_seed, bright_ink), dim = art_grain(ink_seed + 1, dim_ink);
    for (const ArtLettering& n : numerals) {
        const ArtPoint centre{(n.box.left + n.box.right) / 2.0, (n.box.top + n.box.bottom) / 2.0};
        const double angle = art_angle_of(pivot, centre);
        const ArtPaint& ink = art_sweep(dim_numerals_from, angle) <= art_sweep(dim_numerals_from, dim_numerals_to) ? dim : bright;
        const ArtShape shape = std::string(n.text) == "1" ? numeral_one(n.box)
                                                         : art_text_shape(fonts[numeral_font], n.text, n.box, numeral_embolden);
        art_fill(c, shape, ink);
    }
    for (const ArtLettering* l : {&fuel_label, &press_label, &psi_label})
        art_fill(c, art_text_shape(fonts[label_font], l->text, l->box, label_embolden), bright);
}

Bitmap8 draw_dial(const ArtFonts& fonts)
{
    using namespace dial;
    ArtCanvas c(width, height);
    draw_case(c);
    draw_screws(c);
    draw_bezel_and_face(c);
    draw_marks(c);
    draw_lettering(c, fonts);
    return art_quantise_adaptive(c, {palette_entries, exact_colours});
}

// ---- Needle -------------------------------------------------------------------------------

void grey(ArtCanvas& c, int x, int y, int g) { c.set(x, y, {double(g), double(g), double(g)}); }

Bitmap8 draw_needle()
{
    using namespace needle;
    ArtCanvas c(width, height);
    // Hub.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x <= hub_last_column; ++x) {
            const double r = std::hypot(x - hub_centre_x, y - hub_centre_y);
            if (r > hub_radius) continue;
            const bool checker = (x + y) % 2 == 0;
            int g = hub_body_grey;
            if (r >= hub_rim_from) g = checker ? hub_rim_grey : hub_body_grey;
            else if (std::hypot(x - hub_light_x, y - hub_light_y) <= hub_light_radius && checker) g = hub_light_grey;
            else if (r >= hub_rim_from - 1.2 && checker) g = hub_rim_grey;
            grey(c, x, y, g);
        }
    // Body rows 4-11: butt shading, speckled body, then the blended point.
    for (int y = top_edge_row + 1; y < bottom_edge_row; ++y) {
        const bool upper = y <= upper_axis_row;
        const int k = upper ? upper_axis_row - y : y - lower_axis_row;   // rows out from the axis
        const int end = (upper ? upper_end : lower_end) - taper * k;
        const int* butt = butt_greys[upper ? y - (top_edge_row + 1) : bottom_edge_row - 1 - y];
        grey(c, 13, y, butt[0]);
        grey(c, 14, y, butt[1]);
        for (int x = body_from; x <= end; ++x)
            grey(c, x, y, art_hash(speck_seed, x, y) < body_speck_share ? body_speck_grey : body_grey);
        int x = end + 1;
        if (upper)
            for (int g : upper_blend) grey(c, x++, y, g);
        else
            for (int g : lower_blend) grey(c, x++, y, g);
    }
    auto runs = [&](int row, const auto& list) {
        for (const Run& r : list)
            for (int x = r.from; x <= r.to; ++x)
                grey(c, x, row, r.speck_every && x % r.speck_every == 0 ? r.speck_grey : r.grey);
    };
    runs(top_edge_row, top_edge);
    runs(bottom_edge_row, bottom_edge);
    grey(c, tip_x, tip_y, tip_grey);
    return art_quantise_grey_ramp(c);
}

// ---- Outputs and previews -----------------------------------------------------------------

std::vector<ArtOutput> draw_fuel_press(const ArtFonts& fonts)
{
    return {{"fuel_press_dial.bmp", draw_dial(fonts)}, {"fuel_press_needle.bmp", draw_needle()}};
}

// The needle's angle as the host computes it from the element's scale table.
double table_angle(double psi)
{
    struct Point {
        double value;
        ArtPoint at;
    };
    constexpr Point table[] = {{0, {106, 228}}, {2, {65, 36}}, {5, {143, 229}}};
    for (std::size_t i = 0; i + 1 < std::size(table); ++i) {
        if (psi > table[i + 1].value) continue;
        const double a = art_angle_of(dial::pivot, table[i].at), b = art_angle_of(dial::pivot, table[i + 1].at);
        return std::fmod(a + art_sweep(a, b) * (psi - table[i].value) / (table[i + 1].value - table[i].value), 360.0);
    }
    return art_angle_of(dial::pivot, table[2].at);
}

std::string preview_fuel_press(const std::vector<ArtOutput>& out, const std::string& dir)
{
    const Bitmap8 &d = out[0].bitmap, &n = out[1].bitmap;
    const Rgb8 panel{70, 96, 150};
    ArtPreview plain(d.width, d.height, panel);
    plain.draw(d, 0, 0);
    std::string error = plain.write_png(dir + "/fuel_press_dial_x2.png", 2);
    struct Reading {
        const char* name;
        double psi;
    };
    for (const Reading& r : {Reading{"0", 0}, Reading{"2", 2}, Reading{"2.5", 2.5}, Reading{"5", 5}}) {
        ArtPreview p(d.width, d.height, panel);
        p.draw(d, 0, 0);
        p.draw_needle(n, {needle::pivot_x, needle::pivot_y}, dial::pivot, table_angle(r.psi));
        if (error.empty()) error = p.write_png(dir + "/fuel_press_at_" + r.name + ".png", 2);
    }
    ArtPreview np(n.width, n.height, panel);
    np.draw(n, 0, 0);
    if (error.empty()) error = np.write_png(dir + "/fuel_press_needle_x8.png", 8);
    // Close-ups: a cut corner with its screw, the start of the arc, the bottom with the lip,
    // and the hub at 2.5 psi.
    struct Detail {
        const char* name;
        int left, top, width, height, scale;
        double psi;   // negative: no needle
    };
    for (const Detail& z : {Detail{"corner", 0, 0, 72, 72, 6, -1}, Detail{"arc_start", 28, 168, 72, 72, 6, -1},
                            Detail{"bottom", 60, 176, 130, 79, 4, -1}, Detail{"hub", 95, 20, 60, 120, 4, 2.5}}) {
        ArtPreview p(z.width, z.height, panel);
        p.draw(d, -z.left, -z.top);
        if (z.psi >= 0)
            p.draw_needle(n, {needle::pivot_x, needle::pivot_y}, {dial::pivot.x - z.left, dial::pivot.y - z.top}, table_angle(z.psi));
        if (error.empty()) error = p.write_png(dir + "/fuel_press_detail_" + z.name + ".png", z.scale);
    }
    return error;
}

}  // namespace

int main(int argc, char** argv)
{
    return art_generator_main(argc, argv,
                              {"fuel_press_art", {numeral_font, label_font}, draw_fuel_press, preview_fuel_press});
}
