// fuel_press_checks.cpp - the fuel pressure indicator's bitmaps, measured against its description.
//
// As for the engine speed indicator, the measurements are written out here from the
// description and not taken from the generator. Units as in the artwork: pixel (x,y) is
// centred on the point (x,y); angles are degrees clockwise from straight up about the pivot
// (125,124); radii are distances to pixel centres.
#include "art_check.h"

#include <algorithm>
#include <map>

namespace {

// ---- The description being checked ----------------------------------------------------------

constexpr int dial_id = 0x1000, needle_id = 0x2000;
// The dial's 255 rows are the case in rows 0-250, the lip in rows 251-253 and one empty row, 254.
// Changing the height means moving case_bottom, the lip table and transparent_row with it.
constexpr int dial_width = 250, dial_height = 255;
// The needle lies pointing right: its hub fills columns 1-12, its tip ends in the last column,
// 109, and it turns about pixel (8,7) of its own bitmap.
constexpr int needle_width = 110, needle_height = 16;
constexpr const char* dial_file = "fuel_press_dial.bmp";
constexpr const char* needle_file = "fuel_press_needle.bmp";

// Every radius and angle on the dial is taken from this pixel. It is not the exact middle of the
// case, whose middle column is 124.5 and middle row 125, so the case left around the bezel differs
// from side to side.
constexpr ArtXY pivot{125, 124};

// Case outline: top-left corner's first opaque column; the other corners mirror it about the
// middle column (x -> 249 - x) and the middle row (y -> 250 - y).
constexpr int case_right = 249, case_bottom = 250;
// One row of the top-left corner. check_outline derives three more edges from it: row 3 with first
// column 51 also asks for last column 198, and for the same two columns in row 247.
struct OutlineRow {
    int row, first_column;
};
// Rows must ascend and first columns must never increase, since check_outline uses each
// neighbouring pair as the upper and lower bound for the rows between them. The last entry, row 66
// at column 0, is where the straight sides begin.
constexpr OutlineRow corner_outline[] = {
    {0, 61},  {3, 51},  {6, 42},  {9, 33},  {12, 24}, {15, 19}, {18, 16}, {21, 14},
    {24, 13}, {27, 12}, {30, 11}, {33, 10}, {36, 9},  {39, 8},  {42, 7},  {45, 6},
    {48, 5},  {51, 4},  {54, 3},  {57, 2},  {60, 2},  {63, 1},  {66, 0},
};
// Both ends are written out because the lip is not mirrored like the case: row 252 runs 70-175,
// whose middle is 122.5, while the case's middle is 124.5.
struct LipRow {
    int row, from, to;
};
constexpr LipRow lip[] = {{251, 67, 183}, {252, 70, 175}, {253, 78, 166}};
constexpr int transparent_row = 254;

// The centre of a screw's head and the one pixel that must be its brightest.
struct Screw {
    int x, y, highlight_x, highlight_y;
};
// The highlight lies one column right of the centre and three rows above it, except on the last
// screw, where it is two rows above; the positions are therefore listed and not computed.
constexpr Screw screws[] = {{30, 29, 31, 26}, {219, 29, 220, 26}, {30, 223, 31, 220}, {219, 222, 220, 220}};

// Scale: v psi at 190 + 68 v degrees.
double scale_angle(double v) { return std::fmod(190 + 68 * v, 360.0); }
// r_in and r_out are distances to the centres of the first and last pixels, so the painted
// footprint reaches half a pixel further at each end. The width is in pixels across the mark.
struct MarkKind {
    double r_in, r_out, width;
};
// Marks stand every 0.1 psi, 6.8 degrees apart; every fifth one, at each half psi, is long. Both
// kinds end at radius 107 and differ in where they begin and how wide they are.
constexpr MarkKind long_mark{90, 107, 3}, short_mark{99, 107, 2};

// The centre is given twice, by the box and by angle and radius, and the two must agree. For the 0
// the box centre is (108,199), which is 17 left of and 75 below the pivot: 192.8 degrees at radius
// 76.9, listed as 193 and 77.
struct Numeral {
    const char* text;
    ArtRect box;
    double centre_angle, centre_radius;
    double value;
    bool dim;   // on the upper left: drawn in the dimmer greys
};
constexpr Numeral numerals[] = {
    {"0", {101, 189, 115, 209}, 193, 77, 0, false}, {"1", {41, 131, 46, 150}, 259, 83, 1, true},
    {"2", {79, 50, 90, 69}, 328, 76, 2, true},      {"3", {161, 50, 172, 70}, 33, 76, 3, false},
    {"4", {197, 131, 211, 151}, 102, 81, 4, false}, {"5", {137, 189, 149, 209}, 167, 77, 5, false},
};
// The search area is larger than the box so that lettering drawn too large or out of place is
// still measured in full and reported, not cut off at the expected edge.
struct Label {
    const char* text;
    ArtRect box;
    ArtRect search;
};
// The search areas of FUEL and PRESS stop at column 119 and start at column 120. They must not
// overlap, or one word's ink would widen the measured box of the other.
constexpr Label labels[] = {
    {"FUEL", {77, 149, 117, 160}, {70, 144, 119, 165}},
    {"PRESS", {122, 149, 173, 160}, {120, 144, 180, 165}},
    {"PSI", {115, 168, 135, 178}, {108, 164, 142, 184}},
};
// The union of the FUEL and PRESS boxes; its middle column is (77 + 173) / 2 = 125, the pivot's
// column.
constexpr ArtRect fuel_press_box{77, 149, 173, 160};

struct TablePoint {
    int x, y;
    double value;
};
// Pixels that must lie on the outer end of a long mark. For (106,228) the offset from the pivot is
// (-19,104): radius 105.7 at 190.35 degrees, so about 0.65 px across from the 0 mark's centre line
// at 190.
constexpr TablePoint scale_table[] = {{106, 228, 0}, {65, 36, 2}, {143, 229, 5}};

// ---- Helpers ------------------------------------------------------------------------------------

double radius_of(double x, double y) { return art_radius(pivot, x, y); }
double angle_of(double x, double y) { return art_check_angle(pivot, x, y); }
// Splits the offset from the pivot into a distance along the given direction and a signed distance
// across it; both results come back through the last two arguments.
void along_across(double angle, double x, double y, double& along, double& across)
{
    art_along_across(pivot, angle, x, y, along, across);
}
// The centre line of the mark of value t / 10 psi (t = 0 to 50).
const ArtAxis& mark_axis(int t)
{
    // Built once, on the first call, because near_mark goes through all 51 axes for every pixel it
    // is asked about. The index is not range checked, so t must stay within 0 to 50.
    static const std::vector<ArtAxis> axes = [] {
        std::vector<ArtAxis> a;
        for (int i = 0; i <= 50; ++i) a.emplace_back(pivot, scale_angle(i / 10.0));
        return a;
    }();
    return axes[t];
}

// "(a,b)": a pixel's coordinates, or two greys side by side.
std::string xy(int a, int b)
{
    // Two ints of at most 11 characters each, three punctuation marks and the terminator need 26
    // bytes, so 32 hold any pair.
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d)", a, b);
    return text;
}
std::string percent(double share) { return art_fmt(100 * share, 0) + " %"; }
std::string expect_mean(Rgb8 c, double tol) { return "mean " + art_fmt(c) + " +-" + art_fmt(tol, 0); }

// ---- The dial ----------------------------------------------------------------------------------

void check_dial_palette(ArtReport& r, const ArtImage& img)
{
    // Works on the raw palette and indices. Entry 0 counts as an entry in use but is left out of
    // the brightest-shade, green and tint tests, which concern visible colours.
    const Bitmap8& b = img.bitmap();
    art_check_palette_rules(r, "dial", img, {{8, 8, 8}});
    bool used[256] = {};
    // Marks the entries that some pixel refers to; a palette colour that no pixel uses must not
    // satisfy the shade and tint tests below.
    for (std::uint8_t p : b.pixels) used[p] = true;
    int highest = 0, entries = 0;
    Rgb8 brightest{0, 0, 0};
    for (int i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        ++entries;
        highest = i;
        if (i == 0) continue;
        const Rgb8 c = b.palette[i];
        if (c.r + c.g + c.b > brightest.r + brightest.g + brightest.b) brightest = c;
    }
    r.check("dial palette: entries in use (entry 0 included)", "at most 128, all below 128",
            std::to_string(entries) + ", highest " + std::to_string(highest), entries <= 128 && highest < 128);
    bool fill_black = true;
    // Together with the limit of 127 on the highest index in use, this keeps the upper half of the
    // palette free of both pixels and colours.
    for (int i = 128; i < 256; ++i) fill_black &= b.palette[i] == Rgb8{0, 0, 0};
    r.check("dial palette: entries 128-255", "black fill", fill_black ? "black fill" : "NOT all black", fill_black);
    r.check("dial: brightest visible shade", "(214,214,214)", art_fmt(brightest), brightest == Rgb8{214, 214, 214});
    int greens = 0, tinted = 0;
    for (int i = 1; i < 256; ++i) {
        if (!used[i]) continue;
        const Rgb8 c = b.palette[i];
        // The arc's (33,90,49) passes, with green 57 above red and 41 above blue. Slightly tinted
        // greys such as (192,195,192) or (16,16,24) fall through to the second count, and pure
        // greys are in neither.
        if (c.g >= c.r + 40 && c.g >= c.b + 25) ++greens;
        else if (c.r != c.g || c.g != c.b) ++tinted;
    }
    r.check("dial palette: greens of the arc, tinted greys", "both present",
            std::to_string(greens) + " greens, " + std::to_string(tinted) + " tinted", greens >= 5 && tinted >= 2);
}

// Measures the silhouette only, by first and last visible column. Gaps between those two columns
// do not show in that measure, which is why the pixels inside are counted separately further down.
void check_outline(ArtReport& r, const ArtImage& img)
{
    // The table's rows, all four corners at once.
    for (const OutlineRow& o : corner_outline) {
        const int top = o.row, bottom = case_bottom - o.row, mirror = case_right - o.first_column;
        const std::string want = std::to_string(o.first_column) + "-" + std::to_string(mirror) + " / " +
                                 std::to_string(o.first_column) + "-" + std::to_string(mirror);
        const int a = img.first_visible(top), b = img.last_visible(top), c = img.first_visible(bottom), d = img.last_visible(bottom);
        const std::string seen = std::to_string(a) + "-" + std::to_string(b) + " / " + std::to_string(c) + "-" + std::to_string(d);
        r.check("outline: rows " + std::to_string(top) + " / " + std::to_string(bottom) + " first-last column", want, seen,
                a == o.first_column && b == mirror && c == o.first_column && d == mirror);
    }
    // Rows between the table's rows: between their neighbours, and mirrored alike.
    int wrong = 0, first_wrong = -1;
    // The table gives every third row. A row in between may have any first column from the next
    // entry's to the previous one's, so rows 1 and 2 may start anywhere from 51 to 61, but all
    // four corners must make the same choice.
    for (std::size_t i = 0; i + 1 < std::size(corner_outline); ++i)
        for (int y = corner_outline[i].row + 1; y < corner_outline[i + 1].row; ++y) {
            const int f = img.first_visible(y);
            const bool ok = f <= corner_outline[i].first_column && f >= corner_outline[i + 1].first_column &&
                            img.last_visible(y) == case_right - f && img.first_visible(case_bottom - y) == f &&
                            img.last_visible(case_bottom - y) == case_right - f;
            // The counter is raised only for a wrong row, and the first one is remembered for the
            // report.
            if (!ok && wrong++ == 0) first_wrong = y;
        }
    r.check("outline: rows between the table's rows", "between their neighbours, four corners alike",
            wrong ? std::to_string(wrong) + " rows wrong, first row " + std::to_string(first_wrong) : "all rows", wrong == 0);
    int straight_wrong = 0;
    // Runs from row 67 to row 183, the rows strictly between the last table row, 66, and its
    // mirror image, 184.
    for (int y = 67; y < case_bottom - 66; ++y) straight_wrong += img.first_visible(y) != 0 || img.last_visible(y) != case_right;
    r.check("outline: sides straight, rows 67-183", "columns 0-249",
            straight_wrong ? std::to_string(straight_wrong) + " rows not" : "all rows", straight_wrong == 0);
    int holes = 0;
    // A row without visible pixels gives a negative first column; the x >= 0 test then skips it,
    // and the outline checks above are the ones that report it.
    for (int y = 0; y <= case_bottom; ++y)
        for (int x = img.first_visible(y); x >= 0 && x <= img.last_visible(y); ++x) holes += !img.visible(x, y);
    r.check("outline: transparent pixels inside the case", "0", std::to_string(holes), holes == 0);
    for (const LipRow& l : lip) {
        // The ends alone would accept a broken lip, so the visible pixels are counted too: row 251
        // from 67 to 183 must hold exactly 117.
        const int f = img.first_visible(l.row), e = img.last_visible(l.row), n = img.visible_in_row(l.row);
        r.check("lip: row " + std::to_string(l.row), "columns " + std::to_string(l.from) + "-" + std::to_string(l.to) + ", unbroken",
                f < 0 ? "nothing" : "columns " + std::to_string(f) + "-" + std::to_string(e) + ", " + std::to_string(n) + " px",
                f == l.from && e == l.to && n == l.to - l.from + 1);
    }
    const int n = img.visible_in_row(transparent_row);
    r.check("row 254", "transparent", std::to_string(n) + " visible px", n == 0);
}

// Distance is taken to the screw's centre and the limit itself counts as near. check_case uses it
// with 10 px, which covers the dark ring at radius 7-8 and the pixels just outside it.
bool near_screw(int x, int y, double radius)
{
    for (const Screw& s : screws)
        if (std::hypot(x - s.x, y - s.y) <= radius) return true;
    return false;
}

void check_case(ArtReport& r, const ArtImage& img)
{
    // Columns 61-188 are the full extent of row 0, the narrowest of these rows, so the rounded
    // corners stay out of the mean. The share test is needed as well, because a mix of quite
    // different greys could reach the same mean.
    const ArtMean top = art_mean(img, [](int x, int y) { return y <= 3 && x >= 61 && x <= 188; });
    r.check("case: top edge rows 0-3 (columns 61-188)", expect_mean({87, 87, 88}, 4) + ", mostly (90,90,90)",
            art_fmt(top) + ", " + percent(top.share({{90, 90, 90}})) + " (90,90,90)", art_mean_near(top, {87, 87, 88}, 4) && top.share({{90, 90, 90}}) >= 0.5);
    // Rows 66-184 are those in which the case reaches columns 0 and 249; above and below them the
    // corners curve inwards.
    const ArtMean left = art_mean(img, [](int x, int y) { return x <= 2 && y >= 66 && y <= 184; });
    r.check("case: left edge columns 0-2 (rows 66-184)", expect_mean({64, 63, 63}, 4), art_fmt(left), art_mean_near(left, {64, 63, 63}, 4));
    const ArtMean right = art_mean(img, [](int x, int y) { return x >= 247 && y >= 66 && y <= 184; });
    r.check("case: right edge columns 247-249 (rows 66-184)", expect_mean({22, 22, 22}, 3) + ", (24) and (16)",
            art_fmt(right) + ", " + percent(right.share({{24, 24, 24}, {16, 16, 16}})),
            art_mean_near(right, {22, 22, 22}, 3) && right.share({{24, 24, 24}, {16, 16, 16}}) >= 0.9);
    // In rows 248-250 only the straight part between the corners counts, while below row 250 every
    // column is taken, because the lip has its own narrower extent.
    const ArtMean bottom = art_mean(img, [](int x, int y) { return y >= 248 && (y > case_bottom || (x >= 61 && x <= 188)); });
    r.check("case: bottom edge rows 248-250 and the lip", expect_mean({22, 22, 22}, 3) + ", (24) and (16)",
            art_fmt(bottom) + ", " + percent(bottom.share({{24, 24, 24}, {16, 16, 16}})),
            art_mean_near(bottom, {22, 22, 22}, 3) && bottom.share({{24, 24, 24}, {16, 16, 16}}) >= 0.9);
    // The body of the case: away from its edges, the bezel and the screws.
    const ArtMean body = art_mean(img, [&](int x, int y) {
        // The 6 px margin follows the outline row by row, so it holds in the corners as well as
        // along the sides. Radius 122 stays clear of the bezel, whose outer edge is expected at
        // 120.5.
        return y >= 6 && y <= 244 && x >= img.first_visible(y) + 6 && x <= img.last_visible(y) - 6 && radius_of(x, y) >= 122 &&
               !near_screw(x, y, 10);
    });
    // The three commonest greys of the grain make up only about 68 % of it. Their shares are
    // tested one by one, as the mean alone would accept a flat (43,43,43).
    const double s49 = body.share({{49, 49, 49}}), s41 = body.share({{41, 41, 41}}), s33 = body.share({{33, 33, 33}});
    r.check("case: grain", expect_mean({43, 43, 43}, 3) + "; (49) 24 %, (41) 23 %, (33) 21 % +-5",
            art_fmt(body) + "; " + percent(s49) + ", " + percent(s41) + ", " + percent(s33),
            art_mean_near(body, {43, 43, 43}, 3) && std::fabs(s49 - 0.24) <= 0.05 && std::fabs(s41 - 0.23) <= 0.05 && std::fabs(s33 - 0.21) <= 0.05);
}

void check_screws(ArtReport& r, const ArtImage& img)
{
    for (const Screw& s : screws) {
        const std::string name = "screw " + xy(s.x, s.y);
        // Mean over the pixels whose centres lie between two distances from this screw's centre,
        // both limits included.
        auto ring = [&](double from, double to) {
            return art_mean(img, [&](int x, int y) {
                const double d = std::hypot(x - s.x, y - s.y);
                return d >= from && d <= to;
            });
        };
        // The samples leave the band between 8 and 9.6 alone, so blended pixels at the edge of the
        // dark ring weigh on neither mean.
        const ArtMean rim = ring(7, 8), outside = ring(9.6, 11.5);
        const double rim_lum = (rim.r + rim.g + rim.b) / 3, out_lum = (outside.r + outside.g + outside.b) / 3;
        r.check(name + ": dark ring at radius 7-8, case beyond 9.5", "ring mean <= 32, (24) and (33); case >= 36",
                art_fmt(rim_lum) + ", " + percent(rim.share({{24, 24, 24}, {33, 33, 33}})) + "; " + art_fmt(out_lum),
                rim_lum <= 32 && rim.share({{24, 24, 24}, {33, 33, 33}}) >= 0.7 && out_lum >= 36);
        double lo = 1e9, hi = 0;
        int odd = 0;
        for (int y = s.y - 6; y <= s.y + 6; ++y)
            for (int x = s.x - 6; x <= s.x + 6; ++x) {
                // Stays within 6 px so that the ring beginning at 7 does not lower the minimum,
                // and skips the highlight with its direct neighbours, which would push the maximum
                // past 132.
                if (std::hypot(x - s.x, y - s.y) > 6 || std::hypot(x - s.highlight_x, y - s.highlight_y) <= 1.5) continue;
                const Rgb8 c = img.colour(x, y);
                lo = std::min(lo, img.lum(x, y)), hi = std::max(hi, img.lum(x, y));
                odd += c.r != c.g || c.g != c.b;
            }
        r.check(name + ": domed inside", "greys from (33) to (132)", art_fmt(lo, 0) + " to " + art_fmt(hi, 0) + (odd ? ", some not grey" : ""),
                lo >= 33 && lo <= 49 && hi >= 107 && hi <= 132 && odd == 0);
        // Searches 8 px each way, beyond the dome itself, so a brighter pixel on the ring also
        // fails the check. Only a strictly brighter pixel replaces the best one; in a tie the
        // first in reading order stays.
        int bx = -1, by = -1;
        double best = -1;
        for (int y = s.y - 8; y <= s.y + 8; ++y)
            for (int x = s.x - 8; x <= s.x + 8; ++x)
                if (img.lum(x, y) > best) best = img.lum(x, y), bx = x, by = y;
        const Rgb8 hc = img.colour(s.highlight_x, s.highlight_y);
        r.check(name + ": highlight", "brightest at " + xy(s.highlight_x, s.highlight_y) + ", (192,195,192)-(206,206,206)",
                xy(bx, by) + " " + art_fmt(hc),
                bx == s.highlight_x && by == s.highlight_y && hc.r >= 192 && hc.r <= 206 && hc.g >= 195 && hc.g <= 206);
    }
}

// ---- Rings, arc and marks about the pivot --------------------------------------------------------

// Whether (x,y) lies on or within `margin` px of any mark's footprint.
bool near_mark(double x, double y, double margin)
{
    // Tests a rectangle in each mark's own coordinates. The extra 0.5 px lengthways turns
    // pixel-centre radii into painted edges. A short mark with margin 1.5 thus covers radius 97 to
    // 109 and 2.5 px to either side of its centre line.
    for (int t = 0; t <= 50; ++t) {
        const MarkKind& m = t % 5 == 0 ? long_mark : short_mark;
        double along, across;
        mark_axis(t).along_across(x, y, along, across);
        if (along >= m.r_in - 0.5 - margin && along <= m.r_out + 0.5 + margin && std::fabs(across) <= m.width / 2 + margin) return true;
    }
    return false;
}

// How green a pixel is: 0 on the dark face, 1 on the arc's mean green.
double greenness(const ArtImage& img, int x, int y)
{
    // The arc's mean (27,88,44) has green 61 above red, which gives 1. Greys give 0 whatever their
    // brightness, so marks and bezel do not count as green; the upper limit keeps single strong
    // pixels from dominating an average.
    const Rgb8 c = img.colour(x, y);
    return std::clamp((c.g - c.r) / 61.0, 0.0, 1.5);
}

// The radius at which a radial profile of `value` crosses half-way between its level inside
// (first bin) and outside (last bin); pixels taken where `take(x,y,angle)` holds.
double edge_radius(const ArtImage& img, double r_lo, double r_hi, const std::function<bool(int, int, double)>& take,
                   const std::function<double(int, int)>& value)
{
    // Averages the values in rings half a pixel wide. The window from r_lo to r_hi should hold one
    // edge only, with its first and last ring wholly on either side, because those two set the
    // half-way level.
    const double step = 0.5;
    const int bins = static_cast<int>((r_hi - r_lo) / step);
    std::vector<double> sum(bins, 0);
    std::vector<int> n(bins, 0);
    for (int y = static_cast<int>(pivot.y - r_hi) - 1; y <= pivot.y + r_hi + 1; ++y)
        for (int x = static_cast<int>(pivot.x - r_hi) - 1; x <= pivot.x + r_hi + 1; ++x) {
            const double rr = radius_of(x, y);
            if (rr < r_lo || rr >= r_lo + bins * step || !img.visible(x, y) || !take(x, y, angle_of(x, y))) continue;
            const int i = static_cast<int>((rr - r_lo) / step);
            sum[i] += value(x, y), ++n[i];
        }
    std::vector<double> p(bins);
    // A ring in which no pixel was taken counts as level 0. The angular range passed in must
    // therefore be wide enough to fill every ring, above all the first and the last.
    for (int i = 0; i < bins; ++i) p[i] = n[i] ? sum[i] / n[i] : 0;
    const double inner = p[0], outer = p[bins - 1], half = (inner + outer) / 2;
    for (int i = 0; i + 1 < bins; ++i) {
        const double a = p[i] - half, b = p[i + 1] - half;
        // The first change of sign from the inside outwards is the edge, placed by linear
        // interpolation between ring centres. With r_lo 101, i = 6, a = -0.2 and b = 0.3, t is 0.4
        // and the radius is 101 + 6.9 * 0.5 = 104.45.
        if ((a >= 0) != (b >= 0)) {
            const double t = a / (a - b);
            return r_lo + (i + 0.5 + t) * step;
        }
    }
    // Without a crossing the result is -1, far from every expected radius, so the caller's
    // tolerance test fails without a special case.
    return -1;
}

// Angular test: clockwise from `from` to `to`, and at least `margin` px from every mark.
std::function<bool(int, int, double)> between(double from, double to, double margin = 1.5)
{
    // Captures by value, since the returned function is used after this call has ended.
    return [=](int x, int y, double a) { return art_check_in_sweep(a, from, to) && !near_mark(x, y, margin); };
}

// Works outwards from the face through the arc, the dark gap and the bezel to the case. It also
// hands back the measured inner edge of the green arc, which check_needle uses as the limit for
// the needle's tip, so it has to run first.
void check_rings(ArtReport& r, const ArtImage& img, double& arc_inner_edge)
{
    auto lum = [&](int x, int y) { return img.lum(x, y); };
    auto green = [&](int x, int y) { return greenness(img, x, y); };
    auto in_lettering = [](int x, int y) {
        for (const Numeral& n : numerals)
            if (n.box.grown(2).contains(x, y)) return true;
        for (const Label& l : labels)
            if (l.box.grown(2).contains(x, y)) return true;
        return false;
    };

    // Stops at radius 88, short of the long marks, which begin at 90. Lettering boxes are grown by
    // 2 px so that the soft edges of the strokes do not count as face.
    const ArtMean face = art_mean(img, [&](int x, int y) { return radius_of(x, y) <= 88 && !in_lettering(x, y); });
    // Counts neighbours only where both pixels are plain face within radius 60. A random mix of
    // two shades would have the right shares above but would differ in only about half of the
    // pairs, so this is what tells a checkerboard from noise.
    int pairs = 0, differ = 0;
    for (int y = 60; y <= 188; ++y)
        for (int x = 60; x < 190; ++x)
            if (radius_of(x, y) <= 60 && radius_of(x + 1, y) <= 60 && !in_lettering(x, y) && !in_lettering(x + 1, y))
                ++pairs, differ += img.lum(x, y) != img.lum(x + 1, y);
    const double s24 = face.share({{24, 24, 24}}), s16 = face.share({{16, 16, 16}}), s1624 = face.share({{16, 16, 24}});
    r.check("face (radius 0-88, off the lettering)", expect_mean({20, 20, 21}, 2) + "; (24) 43 %, (16) 43 %, (16,16,24) 12 % +-6",
            art_fmt(face) + "; " + percent(s24) + ", " + percent(s16) + ", " + percent(s1624),
            art_mean_near(face, {20, 20, 21}, 2) && std::fabs(s24 - 0.43) <= 0.06 && std::fabs(s16 - 0.43) <= 0.06 && std::fabs(s1624 - 0.12) <= 0.06);
    r.check("face: checkerboard (neighbours in a row that differ)", ">= 75 %", percent(pairs ? double(differ) / pairs : 0),
            pairs && double(differ) / pairs >= 0.75);
    // The needle is drawn in its own bitmap, so the dial must show bare face here and no hub.
    const Rgb8 at_pivot = img.colour(125, 124);
    r.check("face at the pivot (125,124)", "face grain, nothing painted", art_fmt(at_pivot),
            img.visible(125, 124) && (at_pivot == Rgb8{24, 24, 24} || at_pivot == Rgb8{16, 16, 16} || at_pivot == Rgb8{16, 16, 24}));

    // The green arc, between the marks from the 0.4 mark to the 5 mark.
    const double start = scale_angle(0.4), end = scale_angle(5);
    // Keeps 1.5 degrees away from both ends and 1.5 px from every mark, as a light mark crossing
    // the arc would dilute the green and shift the measured edges.
    const auto on_arc = between(start + 1.5, end - 1.5);
    // The two windows meet at 106.5, the middle of the arc, so each holds one edge. The second
    // reaches past the start of the lip at 110.5, which does no harm because grey has no
    // greenness.
    arc_inner_edge = edge_radius(img, 101, 106.5, on_arc, green);
    const double arc_outer = edge_radius(img, 106.5, 112, on_arc, green);
    r.check("green arc: inner and outer edge", "104.5 and 108.5 +-0.75", art_fmt(arc_inner_edge, 2) + " and " + art_fmt(arc_outer, 2),
            std::fabs(arc_inner_edge - 104.5) <= 0.75 && std::fabs(arc_outer - 108.5) <= 0.75);
    const ArtMean arc = art_mean(img, [&](int x, int y) {
        const double rr = radius_of(x, y);
        return rr >= 105.5 && rr <= 107.6 && on_arc(x, y, angle_of(x, y)) && !near_mark(x, y, 2);
    });
    const double in_greens = arc.share({{33, 90, 49}, {24, 82, 41}, {33, 115, 57}, {24, 90, 41}, {24, 99, 49}});
    r.check("green arc: colours (radius 105.5-107.6)", expect_mean({27, 88, 44}, 5) + ", the five greens >= 85 %",
            art_fmt(arc) + ", " + percent(in_greens), art_mean_near(arc, {27, 88, 44}, 5) && in_greens >= 0.85);
    // Ends: no green on the gap's side of either end mark, green right beside each on the arc's side.
    // Green pixels near one end mark, by their distance across that mark's centre line.
    auto green_count = [&](double mark, const std::function<bool(double across)>& where) {
        // Across is negative on the anticlockwise side of the mark and positive on the clockwise
        // side. Requiring along > 80 discards the opposite side of the dial, and the 20 px limit
        // keeps the count local to this mark.
        const ArtAxis axis(pivot, mark);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const double rr = radius_of(x, y);
                if (rr < 102 || rr > 111 || greenness(img, x, y) < 0.3) continue;
                double along, across;
                axis.along_across(x, y, along, across);
                n += along > 80 && std::fabs(across) < 20 && where(across);
            }
        return n;
    };
    // Off the footprints of the marks that bound the empty stretches, whatever the radius.
    auto off_marks = [&](int x, int y, std::initializer_list<std::pair<const ArtAxis&, double>> marks) {
        // Only the distance across is compared, half the width plus 0.7 px for soft edges, so a
        // strip along each bounding mark's whole line is left out.
        for (auto [axis, width] : marks) {
            double along, across;
            axis.along_across(x, y, along, across);
            if (std::fabs(across) <= width / 2 + 0.7) return false;
        }
        return true;
    };
    // The 0 mark bounds both empty stretches: the one clockwise from it to the 0.4 mark, and the
    // one from the 5 mark to it across the bottom.
    const double a0 = scale_angle(0);
    const ArtAxis a0_axis(pivot, a0), start_axis(pivot, start), end_axis(pivot, end);
    const ArtMean before = art_mean(img, [&](int x, int y) {
        const double rr = radius_of(x, y);
        return rr >= 103 && rr <= 110 && art_check_in_sweep(angle_of(x, y), a0, start) &&
               off_marks(x, y, {{a0_axis, long_mark.width}, {start_axis, short_mark.width}});
    });
    int green_before = 0;
    // Colours are packed with red in bits 16-23 and green in bits 8-15. Green must lead red by 20
    // to count, so a tinted mark shade such as (173,181,173), with a lead of 8, does not.
    for (const auto& [c, n] : before.colours)
        if (((c >> 8) & 255) >= ((c >> 16) & 255) + 20) green_before += n;
    // The count must be above zero as well, otherwise an empty sample would pass as free of green.
    r.check("green arc: between the 0 and the 0.4 mark", "no green", std::to_string(green_before) + " green px of " + std::to_string(before.count),
            green_before == 0 && before.count > 0);
    const ArtMean gap_below = art_mean(img, [&](int x, int y) {
        const double rr = radius_of(x, y);
        return rr >= 103 && rr <= 110 && art_check_in_sweep(angle_of(x, y), end, a0) && off_marks(x, y, {{end_axis, long_mark.width}, {a0_axis, long_mark.width}});
    });
    int green_gap = 0;
    for (const auto& [c, n] : gap_below.colours)
        if (((c >> 8) & 255) >= ((c >> 16) & 255) + 20) green_gap += n;
    r.check("green arc: in the bottom gap between the 5 and the 0 mark", "no green",
            std::to_string(green_gap) + " green px of " + std::to_string(gap_below.count), green_gap == 0 && gap_below.count > 0);
    // The limit is half the mark's width plus 0.7: 1 + 0.7 = 1.7 for this short mark, and 1.5 +
    // 0.7 = 2.2 for the long mark at 5. The far side is the negative one here and the positive one
    // at 5.
    const int beyond_start = green_count(start, [](double c) { return c < -1.7; });
    const int beside_start = green_count(start, [](double c) { return c >= -1.7 && c <= 2.5; });
    r.check("green arc: starts square at the 0.4 mark (217.2 deg)", "none beyond its far edge, green beside it",
            std::to_string(beyond_start) + " beyond, " + std::to_string(beside_start) + " beside", beyond_start == 0 && beside_start >= 8);
    const int beyond_end = green_count(end, [](double c) { return c > 2.2; });
    const int beside_end = green_count(end, [](double c) { return c <= 2.2 && c >= -3; });
    r.check("green arc: ends square at the 5 mark (170 deg)", "none beyond its far edge, green beside it",
            std::to_string(beyond_end) + " beyond, " + std::to_string(beside_end) + " beside", beyond_end == 0 && beside_end >= 8);
    int spans_missing = 0;
    // Spans run from mark t to mark t + 1, so t = 4 to 49 gives 46. Each is about 12.6 px long at
    // radius 106.5 before the marks' margins are taken off, and must still show at least 8 clearly
    // green pixels.
    for (int t = 4; t < 50; ++t) {
        const double from = scale_angle(t / 10.0), to = scale_angle((t + 1) / 10.0);
        const ArtMean span = art_mean(img, [&](int x, int y) {
            const double rr = radius_of(x, y);
            return rr >= 105.5 && rr <= 107.5 && art_check_in_sweep(angle_of(x, y), from, to) && !near_mark(x, y, 1) && greenness(img, x, y) >= 0.7;
        });
        spans_missing += span.count < 8;
    }
    r.check("green arc: unbroken between every two marks from 0.4 to 5", "46 spans green", std::to_string(46 - spans_missing) + " spans green",
            spans_missing == 0);

    const ArtMean gap = art_mean(img, [&](int x, int y) {
        const double rr = radius_of(x, y);
        return rr >= 109 && rr <= 110.2;
    });
    r.check("dark gap (radius 109-110)", expect_mean({18, 19, 18}, 3), art_fmt(gap), art_mean_near(gap, {18, 19, 18}, 3));

    // Inner lip and outer bevel: lit and dark parts, and where they meet.
    auto ring_mean = [&](double r0, double r1, double from, double to) {
        return art_mean(img, [&](int x, int y) {
            const double rr = radius_of(x, y);
            return rr >= r0 && rr <= r1 && art_check_in_sweep(angle_of(x, y), from, to);
        });
    };
    // Looks all the way round the ring and not just in its lit part, so a shade brighter than
    // (90,90,90) anywhere in it fails.
    auto brightest_in = [&](double r0, double r1) {
        Rgb8 best{0, 0, 0};
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const double rr = radius_of(x, y);
                const Rgb8 c = img.colour(x, y);
                if (rr >= r0 && rr <= r1 && c.r + c.g + c.b > best.r + best.g + best.b) best = c;
            }
        return best;
    };
    // The ranges for the means are slightly narrower or wider than r0-r1 to suit the shade they
    // sample. Angles run clockwise and may pass through 0, as in 280 to 20.
    struct LitRing {
        const char* name;
        double r0, r1;                             // where its brightest shade is looked for
        double lit_r0, lit_r1, lit_from, lit_to;   // its lit part
        Rgb8 lit_mean;
        double dark_r0, dark_r1, dark_from, dark_to;   // its dark part
    };
    // The two rings are lit on opposite sides, the lip at the lower right and the bevel at the
    // upper left. Where one is light the other is dark, which gives the border between them the
    // contrast that the edge checks below depend on.
    const LitRing lit_rings[] = {
        {"inner lip", 111, 116, 110.8, 116.2, 100, 200, {59, 59, 57}, 111.2, 115.8, 250, 50},
        {"outer bevel", 117, 120, 116.8, 120.2, 280, 20, {65, 65, 64}, 117.2, 119.8, 70, 230},
    };
    for (const LitRing& l : lit_rings) {
        const ArtMean lit = ring_mean(l.lit_r0, l.lit_r1, l.lit_from, l.lit_to), dark = ring_mean(l.dark_r0, l.dark_r1, l.dark_from, l.dark_to);
        const Rgb8 top = brightest_in(l.r0, l.r1);
        const std::string name = l.name;
        r.check(name + " (" + art_fmt(l.r0, 0) + "-" + art_fmt(l.r1, 0) + "): lit part " + art_fmt(l.lit_from, 0) + "-" + art_fmt(l.lit_to, 0) + " deg",
                expect_mean(l.lit_mean, 5) + ", brightest (90,90,90)", art_fmt(lit) + ", brightest " + art_fmt(top),
                art_mean_near(lit, l.lit_mean, 5) && top == Rgb8{90, 90, 90});
        const double share = dark.share({{16, 16, 16}, {24, 24, 24}});
        r.check(name + ": dark part " + art_fmt(l.dark_from, 0) + "-" + art_fmt(l.dark_to, 0) + " deg", "(16) and (24) >= 90 %", percent(share),
                share >= 0.9);
    }
    auto angles = [](double from, double to) { return [=](int, int, double a) { return art_check_in_sweep(a, from, to); }; };
    struct Edge {
        const char* label;
        double radius, r_lo, r_hi, from, to;
    };
    // Each window is limited by the edges on either side of the one sought: the lit lip / dark
    // bevel window, 113.5-119.5, ends before the bevel meets the case at 120.5.
    const Edge edges[] = {
        {"edge gap / lit lip (100-200 deg)", 110.5, 108.6, 113, 100, 200},
        {"edge lit lip / dark bevel (100-200 deg)", 116.5, 113.5, 119.5, 100, 200},
        {"edge dark bevel / case (80-220 deg)", 120.5, 117.5, 123.5, 80, 220},
        {"edge dark lip / lit bevel (280-20 deg)", 116.5, 112, 119.5, 280, 20},
        {"edge lit bevel / case (280-20 deg, top and left)", 120.5, 118, 122.5, 280, 340},
    };
    for (const Edge& e : edges) {
        const double seen = edge_radius(img, e.r_lo, e.r_hi, angles(e.from, e.to), lum);
        r.check(std::string("bezel: ") + e.label, art_fmt(e.radius) + " +-1", art_fmt(seen, 2), std::fabs(seen - e.radius) <= 1);
    }
    // The case left around the bezel, from its measured outer edge.
    const double outer = edge_radius(img, 117.5, 123.5, angles(80, 220), lum);
    // Turns the edge radius into whole rows and columns outside the circle. With an edge of
    // exactly 120.5 this gives 4 above, 5 left, 4 right and 6 below. The limits of 4 and 6 then
    // hold only for edges above 119.5 and up to 120.5, which is tighter than the +-1 allowed
    // above.
    const int top = static_cast<int>(std::floor(pivot.y - outer + 0.5)), left = static_cast<int>(std::floor(pivot.x - outer + 0.5));
    const int right = case_right - static_cast<int>(std::ceil(pivot.x + outer - 0.5)),
              bottom = case_bottom - static_cast<int>(std::ceil(pivot.y + outer - 0.5));
    r.check("case left around the bezel: top, left, right, bottom", "4 to 6 px each",
            std::to_string(top) + ", " + std::to_string(left) + ", " + std::to_string(right) + ", " + std::to_string(bottom),
            std::min({top, left, right, bottom}) >= 4 && std::max({top, left, right, bottom}) <= 6);
}

// The colour a pixel would have without marks: the face, or the green arc where it lies.
double background_lum(double x, double y)
{
    // Kept between calls, as this function is evaluated pixel by pixel while marks are measured.
    static const ArtAxis at_0_4(pivot, scale_angle(0.4)), at_5(pivot, scale_angle(5));
    const double rr = radius_of(x, y);
    double along, a0, a5;
    at_0_4.along_across(x, y, along, a0);
    at_5.along_across(x, y, along, a5);
    // The arc stops at the centre-side edges of its end marks: a pixel is in the gap only when it
    // is more than 1 px anticlockwise of the 0.4 mark's line and more than 1.5 px clockwise of the
    // 5 mark's.
    const bool gap_side = art_check_in_sweep(angle_of(x, y), scale_angle(5), scale_angle(0.4)) && a0 < -1 && a5 > 1.5;
    // 53 is the mean of the arc's (27,88,44), and 20 the rounded mean of the face's (20,20,21). A
    // mark that crosses the arc is thus compared with the right ground at each radius.
    return rr >= 104.5 && rr < 108.5 && !gap_side ? 53 : 20;
}

// A range of angles, clockwise and possibly through 0, with the two colours that marks in it have
// at their core.
struct MarkShade {
    const char* name;
    double from, to;
    Rgb8 a, b;
};
// The last two rows share one name on purpose: check_marks groups by name, so both ranges are
// judged as one set of pixels. Their colours must stay equal, because only one of the two rows is
// kept for the comparison.
constexpr MarkShade mark_shades[] = {
    {"95-205 deg", 95, 205, {206, 206, 206}, {214, 214, 214}},
    {"230-60 deg", 230, 60, {165, 165, 165}, {157, 159, 161}},
    {"60-95 and 205-230 deg", 60, 95, {192, 195, 192}, {173, 181, 173}},
    {"60-95 and 205-230 deg", 205, 230, {192, 195, 192}, {173, 181, 173}},
};
// The first matching range wins, so order would matter for an angle on a boundary. No mark lies on
// one; the closest is 3.9 psi at 95.2 degrees, just past 95.
const MarkShade& shade_at(double angle)
{
    for (const MarkShade& s : mark_shades)
        if (art_check_in_sweep(angle, s.from, s.to)) return s;
    return mark_shades[0];
}

// Goes through the 51 marks one at a time for position and size, and collects their core colours
// per shade range, which are judged after the loop when each range is complete.
void check_marks(ArtReport& r, const ArtImage& img)
{
    // Core colours per shade range: the pixels on a mark's centre line, off its ends.
    std::map<std::string, ArtMeanSum> cores;
    std::map<std::string, const MarkShade*> shade_of;
    for (int t = 0; t <= 50; ++t) {
        const double angle = scale_angle(t / 10.0);
        const MarkKind& m = t % 5 == 0 ? long_mark : short_mark;
        const MarkShade& shade = shade_at(angle);
        ArtMeanSum core_sum;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                double along, across;
                mark_axis(t).along_across(x, y, along, across);
                // Keeps half a pixel away from the ends and the sides, leaving 1 px either side of
                // the centre line for a long mark and 0.5 px for a short one, so blended border
                // pixels stay out of the core colours.
                if (along < m.r_in + 0.5 || along > m.r_out - 0.5 || std::fabs(across) > m.width / 2 - 0.5) continue;
                core_sum.add(img.colour(x, y));
                cores[shade.name].add(img.colour(x, y));
            }
        shade_of[shade.name] = &shade;
        const ArtMean core = core_sum.mean();
        // The mark's own brightness serves as the full level when it is measured, since marks
        // differ in shade around the dial. The 200 only avoids dividing up an empty sample.
        const double core_lum = core.count ? (core.r + core.g + core.b) / 3 : 200;
        const ArtMarkSeen seen = art_measure_mark(img, pivot, {angle, m.r_in, m.r_out, m.width}, {background_lum, core_lum, 0.12, 2});
        const double tol = t % 5 == 0 ? 0.5 : 0.6;
        const std::string name = "mark " + art_fmt(t / 10.0) + " (" + (t % 5 == 0 ? "long" : "short") + ")";
        const std::string want = art_fmt(angle) + " deg +-" + art_fmt(tol) + ", r " + art_fmt(m.r_in, 0) + "-" + art_fmt(m.r_out, 0) + " +-1, " +
                                 art_fmt(m.width, 0) + " px +-0.75";
        // The measured values mean nothing when no mark was found, so the failure is recorded here
        // and the comparison skipped.
        if (!seen.found) {
            r.check(name, want, "nothing there", false);
            continue;
        }
        r.check(name, want, art_fmt(seen.angle, 2) + " deg, r " + art_fmt(seen.r_in) + "-" + art_fmt(seen.r_out) + ", " + art_fmt(seen.width, 2) + " px",
                std::fabs(art_check_angle_diff(seen.angle, angle)) <= tol && std::fabs(seen.r_in - m.r_in) <= 1 && std::fabs(seen.r_out - m.r_out) <= 1 &&
                    std::fabs(seen.width - m.width) <= 0.75);
    }
    // Pooling the marks of a range gives enough pixels for a share of 90 % to be meaningful; a
    // single short mark has only a few in its core.
    for (const auto& [name, sum] : cores) {
        const MarkShade& s = *shade_of[name];
        const ArtMean core = sum.mean();
        const double share = core.share({s.a, s.b});
        r.check("marks " + name + ": core colours", art_fmt(s.a) + " with " + art_fmt(s.b) + " >= 90 %", percent(share) + " of " + std::to_string(core.count) + " px",
                share >= 0.9);
    }
}

void check_lettering(ArtReport& r, const ArtImage& img)
{
    constexpr double ink = 110;
    for (const Numeral& n : numerals) {
        // Grows the box by 6 px to catch misplaced digits, while the radius limit of 88.5 keeps
        // out the long marks, which begin at 90 and would otherwise be taken for ink.
        const ArtRect seen = art_ink_box(img, n.box.grown(6), ink, [](int x, int y) { return radius_of(x, y) < 88.5; });
        const std::string name = std::string("numeral ") + n.text;
        r.check(name + ": box", art_fmt(n.box) + " +-2", art_fmt(seen), art_box_near(seen, n.box, 2));
        // Uses the middle of the measured box, not of the expected one, so the angle and radius
        // tests judge what is really drawn.
        const double cx = (seen.left + seen.right) / 2.0, cy = (seen.top + seen.bottom) / 2.0;
        const double a = angle_of(cx, cy), rr = radius_of(cx, cy), mark = scale_angle(n.value);
        // Within 3 deg of the mark, as the table rounds it: the 5's own box centre lies 3.5 deg off.
        r.check(name + ": centre", art_fmt(n.centre_angle, 0) + " deg +-1 (mark " + art_fmt(mark, 0) + " +-3.5), radius " + art_fmt(n.centre_radius, 0) + " +-2",
                art_fmt(a) + " deg, radius " + art_fmt(rr),
                std::fabs(art_check_angle_diff(a, mark)) <= 3.5 && std::fabs(art_check_angle_diff(a, n.centre_angle)) <= 1 && std::fabs(rr - n.centre_radius) <= 2);
        const int stroke = art_stroke_width(img, n.box, 110);
        // The threshold picks out the solid part of the stroke: 155 lies below the dimmer
        // (165,165,165), and 190 below the (206,206,206) of the brighter numerals.
        const ArtMean core = art_mean(img, [&](int x, int y) { return n.box.contains(x, y) && img.lum(x, y) >= (n.dim ? 155 : 190); });
        const double share = n.dim ? core.share({{192, 195, 192}, {165, 165, 165}}) : core.share({{206, 206, 206}, {214, 214, 214}});
        r.check(name + ": stroke and colours", std::string("about 4 px; ") + (n.dim ? "(192,195,192), (165,165,165)" : "(206), (214)") + " >= 85 %",
                std::to_string(stroke) + " px; " + percent(share), stroke >= 3 && stroke <= 5 && share >= 0.85);
    }
    // Starts inside out, with its minimum corner huge and its maximum corner negative, so the
    // first measured word replaces all four sides.
    ArtRect whole{1 << 30, 1 << 30, -1, -1};
    for (const Label& l : labels) {
        const ArtRect seen = art_ink_box(img, l.search, ink);
        const std::string name = std::string("label ") + l.text;
        r.check(name + ": box", art_fmt(l.box) + " +-2", art_fmt(seen), art_box_near(seen, l.box, 2));
        const int stroke = art_stroke_width(img, l.box, 110);
        const ArtMean core = art_mean(img, [&](int x, int y) { return l.box.contains(x, y) && img.lum(x, y) >= 190; });
        const double share = core.share({{206, 206, 206}, {214, 214, 214}});
        r.check(name + ": stroke and colours", "about 3 px; (206), (214) >= 85 %", std::to_string(stroke) + " px; " + percent(share),
                stroke >= 2 && stroke <= 4 && share >= 0.85);
        // Only FUEL and PRESS, which share a line, are joined into the combined box. PSI stands
        // below them and is tested for centring on its own.
        if (std::string(l.text) != "PSI") {
            whole.left = std::min(whole.left, seen.left), whole.right = std::max(whole.right, seen.right);
            whole.top = std::min(whole.top, seen.top), whole.bottom = std::max(whole.bottom, seen.bottom);
        } else {
            r.check("label PSI: centred on column 125", "125 +-1.5", art_fmt((seen.left + seen.right) / 2.0),
                    std::fabs((seen.left + seen.right) / 2.0 - 125) <= 1.5);
        }
    }
    r.check("label FUEL PRESS: box", art_fmt(fuel_press_box) + " +-2", art_fmt(whole), art_box_near(whole, fuel_press_box, 2));
    r.check("label FUEL PRESS: centred on column 125", "125 +-1.5", art_fmt((whole.left + whole.right) / 2.0),
            std::fabs((whole.left + whole.right) / 2.0 - 125) <= 1.5);
}

void check_scale_table(ArtReport& r, const ArtImage& img)
{
    // All three values are whole psi, so the points are held against long marks. The limit of 140
    // is below the dimmest mark shade, about 157, and well above both the face and the arc.
    for (const TablePoint& p : scale_table) {
        const double mark = scale_angle(p.value);
        double along, across;
        along_across(mark, p.x, p.y, along, across);
        const std::string name = "table point (" + std::to_string(p.x) + "," + std::to_string(p.y) + ") value " + art_fmt(p.value, 0);
        r.check(name, "on the " + art_fmt(p.value, 0) + " mark's outer end: light, radius 104.5-107, across <= 1.5",
                "lum " + art_fmt(img.lum(p.x, p.y), 0) + ", radius " + art_fmt(along) + ", across " + art_fmt(across, 2) + ", angle " + art_fmt(angle_of(p.x, p.y)),
                img.lum(p.x, p.y) >= 140 && along >= 104.5 && along <= long_mark.r_out + 0.01 && std::fabs(across) <= 1.5);
    }
}

// ---- The needle ---------------------------------------------------------------------------------

void check_needle(ArtReport& r, const ArtImage& n, double arc_inner_edge)
{
    // Checks the needle from its hub to its tip in exact greys, then its reach against the dial.
    // The limit for the reach comes from check_rings, and if no arc edge was found there the reach
    // check fails too.
    const Bitmap8& b = n.bitmap();
    art_check_grey_ramp(r, "needle", b);
    art_check_darkest_shade(r, "needle", n, {{8, 8, 8}});

    // Hub.
    ArtRect hub{1 << 30, 1 << 30, -1, -1};
    int hub_odd = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x <= 12; ++x) {
            // Looks only at columns 0-12, where the hub lies; the pointer's edges and body begin
            // at column 13. Column 0 is included so that a hub shifted to the left shows up in the
            // extent.
            if (!n.visible(x, y)) continue;
            const int g = n.grey(x, y);
            hub_odd += g != 8 && g != 16 && g != 33;
            hub.left = std::min(hub.left, x), hub.right = std::max(hub.right, x), hub.top = std::min(hub.top, y), hub.bottom = std::max(hub.bottom, y);
        }
    r.check("needle hub: extent", "columns 1-12, rows 1-14", art_fmt(hub), hub.left == 1 && hub.right == 12 && hub.top == 1 && hub.bottom == 14);
    r.check("needle hub: colours", "(8), (16), (33) only", hub_odd ? std::to_string(hub_odd) + " other px" : "only those", hub_odd == 0);
    // The extent alone would accept a square. A first row of at most 7 px together with the full
    // 12 px in rows 7 and 8 asks for a rounded shape.
    int hub_row1 = 0;
    for (int x = 0; x <= 12; ++x) hub_row1 += n.visible(x, 1);
    r.check("needle hub: round (row 1 narrower than rows 7-8)", "row 1 <= 7 px, rows 7 and 8 columns 1-12",
            std::to_string(hub_row1) + " px; " + std::to_string(n.first_visible(7)) + "-12, " + std::to_string(n.first_visible(8)) + "-12",
            hub_row1 <= 7 && n.first_visible(7) == 1 && n.first_visible(8) == 1);
    r.check("needle: pivot (8,7) inside the hub", "dark, opaque", n.visible(8, 7) ? "(" + std::to_string(n.grey(8, 7)) + ")" : "transparent",
            n.visible(8, 7) && n.grey(8, 7) <= 33);
    r.check("needle: rows 0 and 15, column 0", "transparent",
            std::to_string(n.visible_in_row(0) + n.visible_in_row(15)) + " px in rows, " + std::to_string(n.visible(0, 7) + n.visible(0, 8)) + " in column 0",
            n.visible_in_row(0) + n.visible_in_row(15) == 0 && [&] {
                // Every row of column 0 is tested here, while the text in the report shows only
                // rows 7 and 8.
                for (int y = 0; y < b.height; ++y)
                    if (n.visible(0, y)) return false;
                return true;
            }());

    // Edges.
    auto row_runs = [&](int y, int from, int to) {
        // Writes a row as runs of equal grey: 13-43:41 means columns 13 to 43 all have grey 41,
        // and a run of one pixel is written without a dash. Comparing such strings checks every
        // column and makes a difference easy to read.
        std::string s;
        int x = from;
        while (x <= to) {
            int e = x;
            while (e + 1 <= to && n.grey(e + 1, y) == n.grey(x, y)) ++e;
            if (!s.empty()) s += " ";
            s += std::to_string(x);
            if (e > x) {
                s += '-';
                s += std::to_string(e);
            }
            s += ':';
            s += std::to_string(n.grey(x, y));
            x = e + 1;
        }
        return s;
    };
    // The 0 at the end stands for the transparent columns beyond the edge.
    const std::string top_want = "13-43:41 44-83:74 84-92:41 93-109:0";
    r.check("needle row 3 (dark top edge)", top_want, row_runs(3, 13, 109), row_runs(3, 13, 109) == top_want);
    int bottom_wrong = -1;
    // Stops at the first wrong column, which is the one reported. Columns 83 and 84, between the
    // lighter stretch and the next, are left free, as in the expected text.
    for (int x = 14; x <= 109 && bottom_wrong < 0; ++x) {
        const int g = n.grey(x, 12);
        bool ok = true;
        if (x <= 43 || (x >= 85 && x <= 91)) ok = g == 165 || g == 173;
        else if (x >= 44 && x <= 82) ok = g == 198 || g == 214;
        else if (x == 92) ok = g == 140;
        else if (x == 93) ok = g == 82;
        else if (x == 94) ok = g == 41;
        else if (x >= 95) ok = g == 0;
        if (!ok) bottom_wrong = x;
    }
    r.check("needle row 12 (light bottom edge)", "14-43,85-91: 165/173; 44-82: 198/214; 92-94: 140 82 41; then transparent",
            bottom_wrong < 0 ? "so; " + row_runs(12, 83, 109) + " at the end"
                             : "column " + std::to_string(bottom_wrong) + ": (" + std::to_string(n.grey(bottom_wrong, 12)) + ")",
            bottom_wrong < 0);

    // Body, butt and point.
    int specks = 0, body = 0, body_odd = 0;
    for (int y = 4; y <= 11; ++y) {
        const bool upper = y <= 7;
        // k counts rows outwards from the pair 7 and 8 that forms the point. Each row further out
        // ends 4 columns earlier: row 7 ends at 105, row 4 at 93, row 8 at 106 and row 11 at 94.
        const int k = upper ? 7 - y : y - 8;
        const int end = (upper ? 105 : 106) - 4 * k;
        for (int x = 15; x <= end; ++x) {
            const int g = n.grey(x, y);
            ++body, specks += g == 198, body_odd += g != 198 && g != 214;
        }
        std::vector<int> blend = upper ? std::vector<int>{148, 99, 49} : std::vector<int>{189, 148, 82, 41};
        std::string want = "body to " + std::to_string(end) + ", then";
        std::string seen;
        // Finds the real end of the body on its own, so that when the point is shifted the report
        // shows where it ended and which greys followed, while the verdict reads the expected
        // columns.
        int seen_end = 14;
        while (seen_end + 1 < b.width && (n.grey(seen_end + 1, y) == 214 || n.grey(seen_end + 1, y) == 198)) ++seen_end;
        seen = "body to " + std::to_string(seen_end) + ", then";
        bool ok = seen_end == end;
        for (std::size_t i = 0; i < blend.size(); ++i) {
            const int x = end + 1 + static_cast<int>(i);
            if (x >= b.width) break;
            // Row 8 is the longest: its body ends at 106, so the blend takes columns 107-109 and
            // the bitmap ends before the fourth step. The tip pixel has its own grey, 74, in place
            // of the third step's 82.
            const int expect = (x == 109 && y == 8) ? 74 : blend[i];
            want += ' ';
            want += std::to_string(expect);
            seen += ' ';
            seen += std::to_string(n.grey(seen_end + 1 + static_cast<int>(i), y));
            ok &= n.grey(x, y) == expect;
        }
        // Nothing may be visible beyond the blend. Row 7 must end at 105 + 3 = 108; for row 8 the
        // sum would be 110, so it is held to the last column, 109.
        ok &= n.last_visible(y) == std::min(b.width - 1, end + static_cast<int>(blend.size()));
        r.check("needle row " + std::to_string(y) + " point (" + std::to_string(k) + " rows out, 1:4)", want, seen, ok);
    }
    // The rows hold 684 body pixels when counted to their expected ends, so with integer division
    // the number of (198) specks may lie between 68 and 205.
    r.check("needle body rows 4-11 from column 15", "(214) with (198) about 1 in 5",
            percent(double(specks) / std::max(body, 1)) + " (198)" + (body_odd ? ", " + std::to_string(body_odd) + " other" : ""),
            body_odd == 0 && specks >= body / 10 && specks <= body * 3 / 10);
    const std::string butt_want = "(107,189) at rows 4 and 11 ... (41,99) at rows 7 and 8, darkening inwards";
    bool butt_ok = n.grey(13, 4) == 107 && n.grey(14, 4) == 189 && n.grey(13, 11) == 107 && n.grey(14, 11) == 189 && n.grey(13, 7) == 41 &&
                   n.grey(14, 7) == 99 && n.grey(13, 8) == 41 && n.grey(14, 8) == 99;
    std::string butt_seen;
    for (int y = 4; y <= 11; ++y) {
        if (y > 4) butt_seen += " ";
        butt_seen += xy(n.grey(13, y), n.grey(14, y));
        // Compares column 13 of each row with the row below: not lighter going down to row 7, not
        // darker going down from row 8. Row 7 is skipped because the direction turns there, row 11
        // because no butt row follows.
        if (y != 7 && y != 11) butt_ok &= (y < 7 ? n.grey(13, y) >= n.grey(13, y + 1) : n.grey(13, y) <= n.grey(13, y + 1));
    }
    r.check("needle butt, columns 13-14", butt_want, butt_seen, butt_ok);
    int column109 = 0;
    for (int y = 0; y < b.height; ++y) column109 += n.visible(109, y);
    r.check("needle tip pixel (109,8)", "(74), the only pixel in column 109", "(" + std::to_string(n.grey(109, 8)) + "), " + std::to_string(column109) + " px in column 109",
            n.grey(109, 8) == 74 && column109 == 1);
    // Takes the visible pixel farthest from the needle's pivot. The expected tip (109,8) is 101
    // columns and 1 row away, a reach of 101.00.
    double reach = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (n.visible(x, y)) reach = std::max(reach, std::hypot(x - 8.0, y - 7.0));
    // The tip has to overlap the short marks, which start at 99, without touching the green arc.
    // Both the measured and the described inner edge are used, so an arc drawn too far out does
    // not allow a longer needle.
    r.check("needle tip radius about the pivot (8,7)", "past the short marks' inner end 99, short of the arc's inner edge " + art_fmt(arc_inner_edge, 1),
            art_fmt(reach, 2), reach > 99 && reach < arc_inner_edge && reach < 104.5);
    int top = b.height, bottom = -1;
    for (int y = 0; y < b.height; ++y)
        if (n.visible(60, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    // Column 60 crosses the pointer where it has its full height. Ten rows, 3 to 12, have their
    // middle at 7.5, between two rows, so a pivot on row 7 is half a pixel off at best.
    const double axis = (top + bottom) / 2.0;
    r.check("needle axis (pointer rows at column 60) and pivot row 7", "rows 3-12, axis 7.5, pivot within 0.5",
            "rows " + std::to_string(top) + "-" + std::to_string(bottom) + ", axis " + art_fmt(axis), top == 3 && bottom == 12 && std::fabs(axis - 7) <= 0.5);
}

// Expects the dial first and the needle second. check_rings must come before check_needle, because
// it fills in the arc edge that the needle is measured against.
void check_all(ArtReport& r, const std::vector<Bitmap8>& b)
{
    const ArtImage d(b[0]), n(b[1]);
    double arc_inner_edge = 104.5;
    check_dial_palette(r, d);
    check_outline(r, d);
    check_case(r, d);
    check_screws(r, d);
    check_rings(r, d, arc_inner_edge);
    check_marks(r, d);
    check_lettering(r, d);
    check_scale_table(r, d);
    check_needle(r, n, arc_inner_edge);
}

}  // namespace

ArtGaugeChecks art_fuel_press_checks()
{
    // The order of the two bitmaps has to match check_all, which takes the first as the dial and
    // the second as the needle.
    return {"fuel_press",
            {{dial_file, dial_id, dial_width, dial_height}, {needle_file, needle_id, needle_width, needle_height}},
            check_all};
}
