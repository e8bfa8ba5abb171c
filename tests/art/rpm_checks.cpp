// rpm_checks.cpp - the engine speed indicator's bitmaps, measured against its description.
//
// The measurements are written out here on their own, from the description, and not taken from
// the generator: a drawing mistake in the generator's constants must show up as a failed row.
#include "art_check.h"

#include <algorithm>

namespace {

// ---- The description ------------------------------------------------------------------------
constexpr ArtXY disc_centre{141, 141};
// The pivot is one column right of the disc's centre. The rim, lip and bezel are measured about
// disc_centre, while the scale, numerals, hub and needle tips are measured about this point.
// Swapping the two shifts radii by up to a pixel, which is enough to fail the narrow bands.
constexpr ArtXY main_pivot{142, 141};
constexpr ArtXY vernier_pivot{90, 88};

// The report texts spell this out as "+-6", so a change here has to be made in those strings too.
// The same holds for box_tolerance and its "+-2".
constexpr double colour_tolerance = 6;   // per channel, for mean colours
constexpr int box_tolerance = 2;         // px, for numeral and label boxes
constexpr double mark_angle_tolerance = 0.5;

constexpr double face_lum = 35, mark_lum = 206;
// Half way between face and mark, (35 + 206) / 2 = 120.5. A blended edge pixel counts as ink once
// it is at least half way to the mark's brightness.
constexpr double ink_threshold = (face_lum + mark_lum) / 2;   // "mark-coloured"

struct Lettering {
    const char* text;
    // Left, top, right, bottom, with both ends included: the main "0" spans columns 137-148 and
    // rows 36-53.
    ArtRect box;
    // Degrees run clockwise from straight up. For "10" the box centre is (181, 53.5), which is 39
    // right of and 87.5 above the main pivot, giving 24 degrees and a radius of about 96.
    double centre_angle;   // about the pivot of its scale
    double centre_radius;
    // Direction of the scale mark the text belongs to: 2.7 degrees per percent on the main scale,
    // 36 per digit on the vernier. It can differ from centre_angle, as with "10", which is centred
    // at 24 degrees while its mark is at 27.
    double mark_angle;
};
constexpr Lettering main_numerals[] = {
    {"0", {137, 36, 148, 53}, 0, 96, 0},         {"10", {170, 45, 192, 62}, 24, 96, 27},
    {"20", {206, 75, 229, 92}, 53, 95, 54},      {"30", {225, 117, 248, 134}, 81, 96, 81},
    {"40", {221, 163, 243, 180}, 109, 95, 108},  {"50", {196, 202, 218, 218}, 137, 95, 135},
    {"60", {161, 225, 184, 241}, 162, 97, 162},  {"70", {115, 229, 137, 245}, 190, 97, 189},
    {"80", {73, 210, 97, 226}, 217, 96, 216},    {"90", {45, 173, 68, 190}, 245, 95, 243},
    {"100", {33, 133, 68, 149}, 270, 92, 270},
};
// Digit 0 is centred at 359 degrees while its mark is at 0, so these angles must be compared with
// art_check_angle_diff and not by plain subtraction.
constexpr Lettering vernier_digits[] = {
    {"0", {85, 35, 94, 48}, 359, 45, 0},       {"1", {112, 43, 119, 56}, 34, 45, 36},
    {"2", {129, 67, 136, 80}, 71, 45, 72},     {"3", {128, 91, 136, 104}, 103, 45, 108},
    {"4", {106, 122, 115, 135}, 153, 45, 144}, {"5", {86, 127, 94, 140}, 180, 45, 180},
    {"6", {57, 115, 65, 128}, 221, 45, 216},   {"7", {44, 96, 51, 109}, 251, 45, 252},
    {"8", {42, 70, 50, 83}, 285, 45, 288},     {"9", {58, 46, 66, 59}, 322, 45, 324},
};
constexpr ArtRect percent_box{95, 170, 188, 184};
constexpr ArtRect rpm_box{113, 190, 171, 207};

// Scale-table points of the two needles (the element data): point, value, mark angle, pivot.
struct TablePoint {
    // check_table_fit picks the pivot and the radii by the first letter, 'm' for the main needle,
    // so a new name must keep to that.
    const char* needle;
    int x, y;
    double value;
    // The vernier's value 100 has mark angle 0, because a full turn brings it back to the mark of
    // digit 0.
    double mark_angle;
};
constexpr TablePoint table_points[] = {
    {"main", 142, 21, 0, 0},      {"main", 261, 123, 30, 81},  {"main", 179, 257, 60, 162},
    {"main", 19, 142, 100, 270},  {"vernier", 89, 54, 0, 0},   {"vernier", 90, 124, 50, 180},
    {"vernier", 88, 54, 100, 0},
};
// The marks' radii about their pivots, and each needle's tip radius (its tip column less its
// pivot column).
constexpr double main_mark_in = 110, main_mark_out = 123, main_tip_radius = 118;
// The tip radius is 35 - 8 = 27 from the vernier needle's tip and pivot columns, and 118 - 0 = 118
// for the main needle. Both fall between the inner and outer radius of their marks, so a correctly
// turned tip lies over the mark.
constexpr double vernier_mark_in = 25, vernier_mark_out = 36, vernier_tip_radius = 27;

bool box_near(const ArtRect& seen, const ArtRect& want) { return art_box_near(seen, want, box_tolerance); }

// Marks against the bare face.
const ArtMarkLight mark_light{[](int, int) { return face_lum; }, mark_lum};

// ---- The dial ------------------------------------------------------------------------------

void check_outline(ArtReport& r, const ArtImage& d)
{
    int holes = 0, spill = 0;
    // Stops before row 283, the last of the 284 rows, which has a row of its own in the report
    // below.
    for (int y = 0; y < 283; ++y)
        for (int x = 0; x < d.width(); ++x) {
            const double rr = art_radius(disc_centre, x, y);
            // Pixels with a radius between 140.5 and 142.2 count in neither tally, so the exact
            // shape of the jagged edge is left open. The extent test further down still fixes the
            // outermost columns and rows.
            if (rr <= 140.5 && !d.visible(x, y)) ++holes;
            if (rr >= 142.2 && d.visible(x, y)) ++spill;
        }
    r.check("dial: transparent pixels inside the disc (r <= 140.5)", "0", std::to_string(holes), holes == 0);
    r.check("dial: visible pixels outside the disc (r >= 142.2)", "0", std::to_string(spill), spill == 0);
    int bottom = 0;
    for (int x = 0; x < d.width(); ++x) bottom += d.visible(x, 283);
    r.check("dial: bottom row 283 transparent", "0 visible", std::to_string(bottom) + " visible", bottom == 0);
    // A threshold of -1 lies below the brightness of black, so the dark parts of the rim count
    // towards the extent as well.
    const ArtRect ext = art_ink_box(d, {0, 0, d.width() - 1, d.height() - 1}, -1);
    r.check("dial: extent of the disc", "columns 0-282, rows 0-282", art_fmt(ext),
            ext.left == 0 && ext.right == 282 && ext.top == 0 && ext.bottom == 282);
}

struct RingSpec {
    const char* name;
    double from, to;       // radius about the disc centre, pixel centres
    // A part that runs through straight up has a_from greater than a_to, as in 330 to 30.
    double a_from, a_to;   // angular part (0, 360 = all)
    Rgb8 mean;
};

// Mean colour of a ring or part of one, with both radii included. It serves the table of means as
// well as the 10-degree sectors of the light test.
ArtMean ring_mean(const ArtImage& d, double from, double to, double a_from, double a_to)
{
    return art_mean(d, [&](int x, int y) {
        const double rr = art_radius(disc_centre, x, y);
        // The full circle is recognised by the difference of the angles and skips the sweep test.
        // A part such as 330 to 30 has the difference -300 and therefore goes through
        // art_check_in_sweep.
        return rr >= from && rr <= to && (a_to - a_from >= 360 || art_check_in_sweep(art_check_angle(disc_centre, x, y), a_from, a_to));
    });
}

void check_rings(ArtReport& r, const ArtImage& d)
{
    const RingSpec means[] = {
        {"bezel shadow 125-130", 125, 130, 0, 360, {25, 27, 30}},
        {"inner lip 131-133, 165-225 deg", 131, 133, 165, 225, {102, 105, 108}},
        {"bezel face 134-138", 134, 138, 0, 360, {36, 40, 46}},
        {"outer rim 139-141.5, 330-30 deg", 139, 141.5, 330, 30, {97, 100, 103}},
        {"inner lip dark, 330-45 deg", 131, 133, 330, 45, {20, 20, 20}},
        {"outer rim dark, 165-225 deg", 139, 141.5, 165, 225, {20, 20, 20}},
    };
    for (const RingSpec& s : means) {
        const ArtMean m = ring_mean(d, s.from, s.to, s.a_from, s.a_to);
        r.check(std::string("dial: mean of ") + s.name, art_fmt(s.mean) + " +-6", art_fmt(m), art_mean_near(m, s.mean, colour_tolerance));
    }
    // Face: a stretch of bare face, right of the hub, clear of numerals and labels.
    const ArtMean face = art_mean(d, [](int x, int y) {
        // The limits keep clear of the hub's rim and shadow, which end at radius 28, and of the
        // numerals near radius 95. The label PERCENT comes closest: its top right corner (188,170)
        // lies at about 122 degrees, just past the limit of 120. Moving a label or widening the
        // angles can let ink into the mean.
        const double rr = art_radius(main_pivot, x, y), a = art_check_angle(main_pivot, x, y);
        return rr >= 32 && rr <= 72 && a >= 20 && a <= 120;
    });
    r.check("dial: mean of face grain (r 32-72 about the pivot, 20-120 deg)", "(32,35,39) +-6", art_fmt(face),
            art_mean_near(face, {32, 35, 39}, colour_tolerance));
    int face_colours = 0;
    {
        // Indexed by the pixel's palette index, so the test counts palette entries in use. A flat
        // face would give 1 and fail.
        bool seen[256] = {};
        for (int y = 0; y < d.height(); ++y)
            for (int x = 0; x < d.width(); ++x) {
                const double rr = art_radius(main_pivot, x, y), a = art_check_angle(main_pivot, x, y);
                if (rr >= 32 && rr <= 72 && a >= 20 && a <= 120 && d.visible(x, y)) seen[d.bitmap().at(x, y)] = true;
            }
        face_colours = static_cast<int>(std::count(std::begin(seen), std::end(seen), true));
    }
    r.check("dial: face is a grain of several colours", "at least 6 colours", std::to_string(face_colours), face_colours >= 6);

    // Brightest shades of rim and lip.
    struct Brightest {
        const char* name;
        double from, to;
    };
    for (const Brightest& b : {Brightest{"inner lip", 131, 133}, Brightest{"outer rim", 139, 141.5}}) {
        // Brightness is compared by the sum of the channels, but the winner is then tested channel
        // by channel. If nothing in the ring is brighter than black, best stays black and the row
        // fails.
        Rgb8 best{0, 0, 0};
        for (int y = 0; y < d.height(); ++y)
            for (int x = 0; x < d.width(); ++x) {
                const double rr = art_radius(disc_centre, x, y);
                const Rgb8 c = d.colour(x, y);
                if (rr >= b.from && rr <= b.to && c.r + c.g + c.b > best.r + best.g + best.b) best = c;
            }
        const bool ok = std::abs(best.r - 132) <= 8 && std::abs(best.g - 132) <= 8 && std::abs(best.b - 140) <= 8;
        r.check(std::string("dial: brightest shade of the ") + b.name, "(132,132,140) +-8", art_fmt(best), ok);
    }

    // Where the light falls: the brightest and darkest 10-degree sectors, and no sudden steps.
    struct Light {
        const char* name;
        double from, to;
        double lit_from, lit_to, dark_from, dark_to;
    };
    // The two rings are lit the opposite way round: the outer rim is bright at the top and the
    // inner lip at the bottom. Their lit and dark ranges are therefore not the same and must not
    // be merged.
    for (const Light& l : {Light{"outer rim", 139, 141.5, 345, 45, 165, 225}, Light{"inner lip", 131, 133, 165, 225, 330, 45}}) {
        double sector[36];
        for (int s = 0; s < 36; ++s) {
            const ArtMean m = ring_mean(d, l.from, l.to, s * 10.0, s * 10.0 + 10.0);
            // The average of the three channels stands for the sector's brightness; sector s
            // covers the 10 degrees from s * 10.
            sector[s] = (m.r + m.g + m.b) / 3;
        }
        const int hi = static_cast<int>(std::max_element(sector, sector + 36) - sector);
        const int lo = static_cast<int>(std::min_element(sector, sector + 36) - sector);
        double step = 0;
        // The modulo closes the ring, so sector 35 (350-360 degrees) is also compared with sector
        // 0. A jump at the top of the dial would go unnoticed without it.
        for (int s = 0; s < 36; ++s) step = std::max(step, std::fabs(sector[s] - sector[(s + 1) % 36]));
        // A sector is judged by its middle: if sector 35 is the brightest it is reported as 355
        // degrees, which lies within 345-45.
        r.check(std::string("dial: ") + l.name + " brightest sector", "within " + art_fmt(l.lit_from, 0) + "-" + art_fmt(l.lit_to, 0) + " deg",
                art_fmt(hi * 10.0 + 5, 0) + " deg", art_check_in_sweep(hi * 10.0 + 5, l.lit_from, l.lit_to));
        r.check(std::string("dial: ") + l.name + " darkest sector", "within " + art_fmt(l.dark_from, 0) + "-" + art_fmt(l.dark_to, 0) + " deg",
                art_fmt(lo * 10.0 + 5, 0) + " deg", art_check_in_sweep(lo * 10.0 + 5, l.dark_from, l.dark_to));
        r.check(std::string("dial: ") + l.name + " brightness changes smoothly", "steps of 10 deg below 25", art_fmt(step),
                step < 25);
    }
}

void check_marks(ArtReport& r, const ArtImage& d)
{
    // A mark every 2 %, so 51 marks, 5.4 degrees apart, ending at 2.7 * 100 = 270 degrees. Every
    // fifth one is major: it starts further in, at 110 instead of 116, and is 4 px wide instead of
    // 2. All end at radius 123.
    for (int p = 0; p <= 100; p += 2) {
        const bool major = p % 10 == 0;
        const ArtMarkSpec spec{2.7 * p, major ? 110.0 : 116.0, 123, major ? 4.0 : 2.0};
        art_check_mark(r, std::string("dial: ") + (major ? "major" : "minor") + " mark " + std::to_string(p) + " %", spec,
                       art_measure_mark(d, main_pivot, spec, mark_light), mark_angle_tolerance);
    }
    // The upper-left quadrant between 100 and 0 carries no main marks (the vernier's digits 8, 9
    // and 0 reach into the band).
    int stray = 0;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) {
            const double rr = art_radius(main_pivot, x, y), a = art_check_angle(main_pivot, x, y);
            bool digit = false;
            // The boxes are grown by 2 px, the same amount a digit may be off in check_lettering,
            // so a digit that passes there does not turn up here as a stray mark. Digit 8 shows
            // the need: its corner (42,70) is about 122.6 from the main pivot, inside the band.
            for (const Lettering& v : vernier_digits) digit |= v.box.grown(2).contains(x, y);
            // The 3 degrees left free at either end keep the marks for 100 and 0 out of the count.
            // Half of a 4 px mark at radius 110 covers about 1 degree.
            if (rr >= 110 && rr <= 123 && a > 273 && a < 357 && !digit && d.lum(x, y) >= ink_threshold) ++stray;
        }
    r.check("dial: no main marks between 100 and 0 (273-357 deg, r 110-123)", "0 mark pixels", std::to_string(stray), stray == 0);
    for (int digit = 0; digit <= 9; ++digit) {
        // Ten marks to the full turn, 36 degrees apart, from radius 25 to 36 and 3 px wide.
        const ArtMarkSpec spec{36.0 * digit, 25, 36, 3};
        art_check_mark(r, "dial: vernier mark " + std::to_string(digit), spec,
                       art_measure_mark(d, vernier_pivot, spec, mark_light), mark_angle_tolerance);
    }
}

// Measures one numeral or digit in three ways: its ink box, the position of the box's centre, and
// that centre against the scale mark. angle_tol belongs to the described centre and mark_tol to
// the mark's direction. A stroke of 0 leaves out the stroke width test.
void check_lettering(ArtReport& r, const ArtImage& d, const Lettering& l, ArtXY pivot, const std::string& kind,
                     double angle_tol, double mark_tol, int stroke, int stroke_tol)
{
    // Ink near the box that is not part of a scale mark: main numerals stand inside radius 110
    // of the main scale, vernier digits outside radius 36 of theirs.
    const bool on_main = pivot.x == main_pivot.x && pivot.y == main_pivot.y;
    // The search reaches 4 px beyond the described box, further than the 2 px allowed. Text that
    // is 3 or 4 px off is thus seen at its real place and fails, where a tighter search would cut
    // it off at a passing size.
    const ArtRect seen = art_ink_box(d, l.box.grown(4), ink_threshold, [&](int x, int y) {
        return on_main ? art_radius(main_pivot, x, y) < 109.5 : art_radius(vernier_pivot, x, y) > 37.5;
    });
    const std::string name = "dial: " + kind + " " + l.text;
    r.check(name + " box", art_fmt(l.box) + " +-2", art_fmt(seen), box_near(seen, l.box));
    // Without ink there is no centre to measure. The box row has already been written at this
    // point, so the numeral still appears in the report.
    if (seen.empty()) return;
    // Dividing by 2.0 keeps the half pixel: columns 137 to 148 have their middle at 142.5.
    const double cx = (seen.left + seen.right) / 2.0, cy = (seen.top + seen.bottom) / 2.0;
    const double a = art_check_angle(pivot, cx, cy), rr = art_radius(pivot, cx, cy);
    r.check(name + " centre", art_fmt(l.centre_angle, 0) + " deg +-" + art_fmt(angle_tol, 0) + " at radius " +
                                  art_fmt(l.centre_radius, 0) + " +-2",
            art_fmt(a) + " deg at radius " + art_fmt(rr),
            std::fabs(art_check_angle_diff(a, l.centre_angle)) <= angle_tol && std::fabs(rr - l.centre_radius) <= 2);
    // This can be stricter than the row before. "10" may be centred at 22 to 26 degrees there, but
    // with its mark at 27 and a tolerance of 3.5 it also has to reach 23.5 here.
    r.check(name + " on its mark's direction", art_fmt(l.mark_angle, 0) + " deg +-" + art_fmt(mark_tol, 1), art_fmt(a) + " deg",
            std::fabs(art_check_angle_diff(a, l.mark_angle)) <= mark_tol);
    // Stroke: the right-hand side of the last character at the middle row (every numeral ends
    // in a 0, and digit 0 is one).
    if (stroke > 0) {
        // Starts at the rightmost ink column and counts leftwards, for no more than the width of
        // the box. It uses the box that was found, not the described one, so a numeral that is
        // slightly shifted still has its stroke measured from its edge.
        const int run = art_stroke_run(d, seen.right, (seen.top + seen.bottom) / 2, -1, ink_threshold, seen.right - seen.left + 1);
        r.check(name + " stroke width", std::to_string(stroke) + " px +-" + std::to_string(stroke_tol), std::to_string(run) + " px",
                std::abs(run - stroke) <= stroke_tol);
    }
}

void check_labels_and_hub(ArtReport& r, const ArtImage& d)
{
    // std::pair deduces const char* for both names, although the literals differ in length. That
    // gives the two entries the same type, which the braced list needs.
    for (const auto& [text, box] : {std::pair{"PERCENT", percent_box}, std::pair{"RPM", rpm_box}}) {
        const ArtRect seen = art_ink_box(d, box.grown(4), ink_threshold);
        r.check(std::string("dial: label ") + text + " box", art_fmt(box) + " +-2", art_fmt(seen), box_near(seen, box));
        const double mid = (seen.left + seen.right) / 2.0;
        // Narrower than the box test, which would let both edges move 2 px the same way. The
        // described boxes themselves have their middles at 141.5 and 142.
        r.check(std::string("dial: label ") + text + " centred on column 142", "142 +-1.5", art_fmt(mid), std::fabs(mid - 142) <= 1.5);
    }
    {
        const ArtRect seen = art_ink_box(d, rpm_box.grown(4), ink_threshold);
        // The right stem of the M, low enough to be clear of its diagonals.
        const int run = art_stroke_run(d, seen.right, seen.top + (seen.bottom - seen.top) * 3 / 4, -1, ink_threshold, 20);
        r.check("dial: label RPM stroke width (right stem of M)", "5-6 px", std::to_string(run) + " px", run >= 5 && run <= 6);
    }
    // Hub.
    const ArtMean inside = art_mean(d, [](int x, int y) { return art_radius(main_pivot, x, y) <= 18 && !(x == 142 && y == 141); });
    r.check("dial: hub inside mean (r <= 18)", "(25,28,31) +-6", art_fmt(inside), art_mean_near(inside, {25, 28, 31}, colour_tolerance));
    // The same stretch of face as in check_rings; the limits have to be changed in both places
    // together.
    const ArtMean face = art_mean(d, [](int x, int y) {
        const double rr = art_radius(main_pivot, x, y), a = art_check_angle(main_pivot, x, y);
        return rr >= 32 && rr <= 72 && a >= 20 && a <= 120;
    });
    r.check("dial: hub darker than the face", "hub mean below face mean",
            art_fmt((inside.r + inside.g + inside.b) / 3) + " vs " + art_fmt((face.r + face.g + face.b) / 3),
            inside.r + inside.g + inside.b < face.r + face.g + face.b);
    // Finds the brightest and darkest pixel, by the sum of the channels, within radius 21-25 and
    // the given sweep. The window of columns and rows 100-184 just saves time: it reaches more
    // than 40 px from the pivot on each side, well beyond the rim.
    auto rim_extremes = [&](double from, double to, Rgb8& bright, Rgb8& dark) {
        // The start values lie outside the possible sums of 0 to 765, so the first pixel in the
        // sweep sets both results.
        int hi = -1, lo = 1 << 30;
        for (int y = 100; y < 185; ++y)
            for (int x = 100; x < 185; ++x) {
                const double rr = art_radius(main_pivot, x, y);
                if (rr < 21 || rr > 25 || !art_check_in_sweep(art_check_angle(main_pivot, x, y), from, to)) continue;
                const Rgb8 c = d.colour(x, y);
                if (c.r + c.g + c.b > hi) hi = c.r + c.g + c.b, bright = c;
                if (c.r + c.g + c.b < lo) lo = c.r + c.g + c.b, dark = c;
            }
    };
    Rgb8 lit_hi{}, lit_lo{}, shade_hi{}, shade_lo{};
    rim_extremes(320, 80, lit_hi, lit_lo);
    rim_extremes(140, 240, shade_hi, shade_lo);
    r.check("dial: hub rim lit 320-80 deg, brightest", "(74,82,82) +-8", art_fmt(lit_hi),
            std::abs(lit_hi.r - 74) <= 8 && std::abs(lit_hi.g - 82) <= 8 && std::abs(lit_hi.b - 82) <= 8);
    // Radius 22-24 leaves out the blended pixels at the rim's two edges, and the sweep is narrower
    // than the 320-80 degrees used for the brightest pixel.
    const ArtMean lit_mid = art_mean(d, [](int x, int y) {
        const double rr = art_radius(main_pivot, x, y);
        return rr >= 22 && rr <= 24 && art_check_in_sweep(art_check_angle(main_pivot, x, y), 350, 50);
    });
    r.check("dial: hub rim lit middle (r 22-24, 350-50 deg) at least (49,49,49)", ">= 49 each", art_fmt(lit_mid),
            lit_mid.count > 0 && lit_mid.r >= 49 - colour_tolerance && lit_mid.g >= 49 && lit_mid.b >= 49);
    r.check("dial: hub rim shaded 140-240 deg, brightest", "no brighter than (33,33,33)", art_fmt(shade_hi),
            shade_hi.r <= 33 && shade_hi.g <= 33 && shade_hi.b <= 33);
    r.check("dial: hub rim shaded 140-240 deg, darkest", "(8,8,16) +-8", art_fmt(shade_lo),
            std::abs(shade_lo.r - 8) <= 8 && std::abs(shade_lo.g - 8) <= 8 && std::abs(shade_lo.b - 16) <= 8);
    // The shadow is a ring just outside the rim, which ends at radius 25, on the side away from
    // the light.
    const ArtMean shadow = art_mean(d, [](int x, int y) {
        const double rr = art_radius(main_pivot, x, y);
        return rr >= 26 && rr <= 28 && art_check_in_sweep(art_check_angle(main_pivot, x, y), 160, 220);
    });
    r.check("dial: hub shadow (r 26-28, 160-220 deg)", "(24,24,28) +-6", art_fmt(shadow), art_mean_near(shadow, {24, 24, 28}, colour_tolerance));
    // Pivot dots.
    r.check("dial: main pivot dot (142,141)", "(206,214,214)", art_fmt(d.colour(142, 141)), d.colour(142, 141) == Rgb8{206, 214, 214});
    r.check("dial: vernier pivot dot (90,88)", "(198,206,206)", art_fmt(d.colour(90, 88)), d.colour(90, 88) == Rgb8{198, 206, 206});
}

// Whether pixel (x,y) or one of its four neighbours is mark-coloured; `where` says which.
bool on_or_beside(const ArtImage& d, int x, int y, std::string& where)
{
    // The point itself comes first, so `where` names a neighbour just when the point is not
    // mark-coloured.
    const int nb[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& n : nb)
        if (d.lum(x + n[0], y + n[1]) >= ink_threshold) {
            where = n[0] == 0 && n[1] == 0 ? "at the point" : "beside it (" + std::to_string(x + n[0]) + "," + std::to_string(y + n[1]) + ")";
            return true;
        }
    // `where` is left as it was in this case; callers look at it after a true result.
    return false;
}

// Ties three things together: the table's points, the marks as drawn, and the place where a
// needle's tip lands when it is turned towards a point. Each point gets four rows, the last of
// which differs between the two scales.
void check_table_fit(ArtReport& r, const ArtImage& d)
{
    for (const TablePoint& t : table_points) {
        const bool main = t.needle[0] == 'm';
        const ArtXY pivot = main ? main_pivot : vernier_pivot;
        std::string where;
        const bool on = on_or_beside(d, t.x, t.y, where);
        const double a = art_check_angle(pivot, t.x, t.y);
        // Distance from the mark's centre line in pixels, measured at right angles to it. The
        // vernier's point (88,54) is 2 columns left of its pivot and 34 rows above it, so it comes
        // out 2 px from the line at 0 degrees.
        const double across = art_radius(pivot, t.x, t.y) * std::sin(art_check_angle_diff(a, t.mark_angle) * 3.14159265358979 / 180);
        const std::string name = std::string(t.needle) + " table point (" + std::to_string(t.x) + "," + std::to_string(t.y) + ") = " + art_fmt(t.value, 0);
        r.check(name + " on its mark", "mark-coloured pixel at or beside it",
                on ? where + ", " + art_fmt(d.colour(t.x, t.y)) + " at the point" : "none: " + art_fmt(d.colour(t.x, t.y)), on);
        // Main points lie within 0.5 deg of their marks' centre lines; the vernier's point for 100
        // is the blended pixel just beside the 0 mark (3 px wide), so within 2.5 px of its line.
        const double rr = art_radius(pivot, t.x, t.y);
        const double r_in = main ? main_mark_in : vernier_mark_in, r_out = main ? main_mark_out : vernier_mark_out;
        // The slack of 0.05 is for the main point (19,142): 123 columns and 1 row from the pivot
        // make a radius of about 123.004, a hair beyond the mark's end at 123.
        r.check(name + " radius within the mark", art_fmt(r_in, 0) + " to " + art_fmt(r_out, 0), art_fmt(rr), rr >= r_in && rr <= r_out + 0.05);
        // A needle turned towards the point has its tip over the mark.
        const double tip_r = main ? main_tip_radius : vernier_tip_radius;
        const double rad = a * 3.14159265358979 / 180;
        const int tx = static_cast<int>(std::lround(pivot.x + tip_r * std::sin(rad)));
        // Rows count downwards, hence the minus sign. The main point for 0 puts the tip at (142,
        // 141 - 118) = (142,23). The vernier's point for 100 puts it at (88,61), beside the 3 px
        // mark around column 90, which is why a neighbouring pixel is accepted.
        const int ty = static_cast<int>(std::lround(pivot.y - tip_r * std::cos(rad)));
        std::string tip_where;
        const bool tip_on = on_or_beside(d, tx, ty, tip_where);
        r.check(name + ": needle tip over the mark", "mark-coloured at or beside (" + std::to_string(tx) + "," + std::to_string(ty) + ")",
                tip_on ? tip_where : "none: " + art_fmt(d.colour(tx, ty)), tip_on);
        // Degrees suit the main scale, where 0.5 degrees at radius 120 is about 1 px. On the small
        // vernier scale the 2 px offset of the point for 100 already makes more than 3 degrees, so
        // that side is judged in pixels.
        if (main)
            r.check(name + " angle vs mark", art_fmt(t.mark_angle, 0) + " deg +-0.5", art_fmt(a, 2) + " deg",
                    std::fabs(art_check_angle_diff(a, t.mark_angle)) <= 0.5);
        else
            r.check(name + " distance from the mark's centre line", "2.5 px at most", art_fmt(std::fabs(across), 2) + " px",
                    std::fabs(across) <= 2.5);
    }
}

void check_dial(ArtReport& r, const Bitmap8& b)
{
    const ArtImage d(b);
    art_check_palette_rules(r, "dial", d, {{0, 8, 8}, {8, 8, 8}});
    Rgb8 top{0, 0, 0};
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const Rgb8 c = d.colour(x, y);
            // Each channel's maximum is kept separately, so the reported colour need not occur in
            // the picture. It is an upper bound for all of its colours.
            top = Rgb8{std::max(top.r, c.r), std::max(top.g, c.g), std::max(top.b, c.b)};
        }
    r.check("dial: brightest channels", "(214,214,214) at most", art_fmt(top), top.r <= 214 && top.g <= 214 && top.b <= 214);
    check_outline(r, d);
    check_rings(r, d);
    check_marks(r, d);
    // The largest gap between a numeral's centre and its mark is 3 degrees, for "10". The extra
    // 0.5 makes room for the angles being listed in whole degrees.
    for (const Lettering& n : main_numerals) check_lettering(r, d, n, main_pivot, "numeral", 2, 3 + 0.5, 3, 1);
    // Digit 4 stands 9 degrees from its mark and the others 5 at most. The added half is needed:
    // the described box of 4 has its centre at about 153.15 degrees, which is 9.15 from 144. The
    // stroke is measured on digit 0 alone, as the other digits do not end in a plain upright side.
    for (const Lettering& n : vernier_digits)
        check_lettering(r, d, n, vernier_pivot, "vernier digit", 2, (n.text[0] == '4' ? 9 : 5) + 0.5, n.text[0] == '0' ? 2 : 0, 1);
    check_labels_and_hub(r, d);
    check_table_fit(r, d);
}

// ---- The needles ---------------------------------------------------------------------------

std::string greys_of(const ArtImage& n, int y, int from, int to)
{
    std::string s;
    // Reads the red channel alone, as do the other needle helpers. That is enough as long as the
    // palette is a grey ramp, which check_needle_palette_and_pivot tests first. A dash stands for
    // a transparent pixel.
    for (int x = from; x <= to; ++x) s += (s.empty() ? "" : " ") + (n.visible(x, y) ? std::to_string(n.colour(x, y).r) : std::string("-"));
    return s;
}

// Last column of row y whose grey is `body`, or -1.
int body_end(const ArtImage& n, int y, int body)
{
    // Takes the last match in the row and does not notice gaps before it. The callers therefore
    // also use all_greys to see that the body is unbroken up to this column.
    int end = -1;
    for (int x = 0; x < n.width(); ++x)
        if (n.visible(x, y) && n.colour(x, y).r == body) end = x;
    return end;
}
bool all_greys(const ArtImage& n, int y, int from, int to, std::initializer_list<int> allowed)
{
    for (int x = from; x <= to; ++x) {
        // A transparent pixel fails the whole stretch, so this tests for a gapless run and not
        // merely for the colours of what is drawn.
        if (!n.visible(x, y)) return false;
        const int g = n.colour(x, y).r;
        if (std::find(allowed.begin(), allowed.end(), g) == allowed.end()) return false;
    }
    return true;
}
// The blended pixels after a row's body, each within `tol` of the expected greys, and nothing
// beyond them.
void check_blend(ArtReport& r, const std::string& name, const ArtImage& n, int y, int end, std::initializer_list<int> want, int tol)
{
    bool ok = true;
    std::string expect;
    // Counts from 1, the first pixel after the body. `end` is the described column and not the
    // measured one, so a body of the wrong length usually fails here as well as in its own row.
    int i = 1;
    for (int g : want) {
        expect += (expect.empty() ? "" : " ") + std::to_string(g);
        ok &= n.visible(end + i, y) && std::abs(n.colour(end + i, y).r - g) <= tol;
        ++i;
    }
    // The blend must also be the end of the row. With a body ending at 115 and three greys, the
    // last visible column has to be 118.
    ok &= n.last_visible(y) == end + static_cast<int>(want.size());
    // Shows up to five columns, one more than the longest blend of four, so that a pixel too many
    // can be seen in the report. The limit at the image's edge matters for the main needle's axis
    // row, where 115 + 5 would lie outside its 119 columns.
    r.check(name, expect + " (+-" + std::to_string(tol) + "), then transparent", greys_of(n, y, end + 1, std::min(n.width() - 1, end + 5)), ok);
}

// The rows every needle starts with: its palette (the grey ramp, under the common rules) and the
// grey of its pivot pixel.
void check_needle_palette_and_pivot(ArtReport& r, const std::string& name, const ArtImage& n, std::uint8_t darkest, int x, int y,
                                    int grey)
{
    // The grey ramp comes first because the later needle rows read one channel and take it for the
    // grey.
    art_check_grey_ramp(r, name, n.bitmap());
    art_check_palette_rules(r, name, n, {{darkest, darkest, darkest}});
    r.check(name + ": pivot pixel (" + std::to_string(x) + "," + std::to_string(y) + ")", std::to_string(grey), greys_of(n, y, x, x),
            n.visible(x, y) && n.colour(x, y).r == grey);
}

void check_main_needle(ArtReport& r, const Bitmap8& b)
{
    const ArtImage n(b);
    const std::string p = "main needle: ";
    check_needle_palette_and_pivot(r, "main needle", n, 8, 0, 6, 66);
    int stray = 0;
    // Columns 0-24 are the gap between the pivot and the needle's butt. The pivot pixel is the one
    // thing drawn there, and it is left out of the count.
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x <= 24; ++x) stray += n.visible(x, y) && !(x == 0 && y == 6);
    r.check(p + "columns 0-24 transparent but the pivot", "0 visible", std::to_string(stray) + " visible", stray == 0);
    // Butt edge, column 25 top to bottom.
    const int butt[13] = {33, 115, 74, 49, 24, 8, -1, 8, 24, 49, 74, 115, 123};
    std::string want, seen;
    bool butt_ok = true;
    // A -1 in the table means that the pixel must be transparent, as in row 6 on the axis; it is
    // shown as a dash in the report.
    for (int y = 0; y < 13; ++y) {
        want += (y ? " " : "") + (butt[y] < 0 ? std::string("-") : std::to_string(butt[y]));
        butt_ok &= butt[y] < 0 ? !n.visible(25, y) : (n.visible(25, y) && n.colour(25, y).r == butt[y]);
    }
    for (int y = 0; y < 13; ++y) seen += (y ? " " : "") + (n.visible(25, y) ? std::to_string(n.colour(25, y).r) : std::string("-"));
    r.check(p + "butt column 25, rows 0-12", want, seen, butt_ok);
    r.check(p + "row 0 dark edge 41/49, columns 26-94", "alternating 41 and 49, then transparent",
            greys_of(n, 0, 26, 29) + " ... " + greys_of(n, 0, 92, 96),
            all_greys(n, 0, 26, 94, {41, 49}) && n.last_visible(0) == 94 && n.colour(26, 0).r != n.colour(27, 0).r);
    r.check(p + "row 12 light edge 189, columns 26-94", "189, then transparent", greys_of(n, 12, 26, 28) + " ... " + greys_of(n, 12, 92, 96),
            all_greys(n, 12, 26, 94, {189}) && n.last_visible(12) == 94);
    // Body and point, row by row: the 1:4 taper.
    for (int y = 1; y <= 11; ++y) {
        const int k = y - 6;
        // The body loses 4 px per row away from the axis, but the lower half reaches 2 px further
        // than the upper. Row 6 ends at 115, row 5 at 111 and row 7 at 113; the outermost rows 1
        // and 11 end at 95 and 97.
        const int end = k <= 0 ? 115 + 4 * k : 117 - 4 * k;
        const int seen_end = body_end(n, y, 231);
        const std::string row = p + "row " + std::to_string(y);
        r.check(row + " body 231 from column 26", "columns 26-" + std::to_string(end), "ends at " + std::to_string(seen_end),
                all_greys(n, y, 26, end, {231}) && seen_end == end);
        // The axis row has three blended pixels and the others four. It still reaches furthest:
        // 115 + 3 = 118, against 113 + 4 = 117 in row 7. Its greys must match exactly, while the
        // others may be off by 8.
        if (k == 0)
            check_blend(r, row + " (axis) point", n, y, end, {189, 123, 24}, 0);
        else
            check_blend(r, row + " point", n, y, end, {189, 123, 66, 16}, 8);
    }
    int rightmost = -1, rightmost_row = -1;
    for (int y = 0; y < 13; ++y)
        if (n.last_visible(y) > rightmost) rightmost = n.last_visible(y), rightmost_row = y;
    r.check(p + "tip pixel", "(118,6) = 24, the rightmost visible pixel",
            "(" + std::to_string(rightmost) + "," + std::to_string(rightmost_row) + ") = " + greys_of(n, rightmost_row, rightmost, rightmost),
            rightmost == 118 && rightmost_row == 6 && n.colour(118, 6).r == 24);
    // Rows count from column 26 on, so neither the pivot nor the butt edge can stand in for a
    // missing row. Rows 0 to 12 have their middle at 6, the pivot's row.
    int first = -1, last = -1;
    for (int y = 0; y < n.height(); ++y)
        if (n.last_visible(y) >= 26) last = y, first = first < 0 ? y : first;
    r.check(p + "axis row 6 in the middle of the needle", "rows 0-12 about 6", "rows " + std::to_string(first) + "-" + std::to_string(last),
            first >= 0 && std::fabs((first + last) / 2.0 - 6) <= 0.5);
    // The taper on each side of the axis: every row one further out ends 4 px sooner.
    for (const auto& [from, to, step] : {std::tuple{5, 1, -1}, std::tuple{7, 11, 1}}) {
        std::string steps;
        bool ok = true;
        // Starts next to the axis and goes outwards, upwards or downwards, hence the test for
        // inequality. The axis row is left out because the step from row 6 to row 7 is 115 - 113 =
        // 2 and not 4.
        for (int y = from; y != to; y += step) {
            const int d = body_end(n, y, 231) - body_end(n, y + step, 231);
            steps += (steps.empty() ? "" : " ") + std::to_string(d);
            ok &= d == 4;
        }
        r.check(p + "taper 1:4, rows " + std::to_string(from) + " to " + std::to_string(to), "4 4 4 4", steps, ok);
    }
}

void check_vernier_needle(ArtReport& r, const Bitmap8& b)
{
    const ArtImage n(b);
    const std::string p = "vernier needle: ";
    check_needle_palette_and_pivot(r, "vernier needle", n, 16, 8, 5, 206);
    // Starts at the width, so an image with nothing visible reports 36 and fails.
    int left = n.width();
    for (int y = 0; y < n.height(); ++y)
        for (int x = 0; x < n.width(); ++x)
            if (n.visible(x, y)) left = std::min(left, x);
    r.check(p + "tail starts at column 1", "1", std::to_string(left), left == 1);
    // The same taper of 4 px per row, with the longest row, 32, on the axis at row 5. As on the
    // main needle, the row below the axis is 2 px shorter and the row above it 4.
    const int ends[] = {24, 28, 32, 30, 26, 22};   // rows 3-8
    for (int y = 3; y <= 8; ++y) {
        const int end = ends[y - 3];
        // The body starts one column later in its two outermost rows.
        const int from = (y == 3 || y == 8) ? 14 : 13;
        const std::string row = p + "row " + std::to_string(y);
        r.check(row + " body 231", "columns " + std::to_string(from) + "-" + std::to_string(end),
                "ends at " + std::to_string(body_end(n, y, 231)), all_greys(n, y, from, end, {231}) && body_end(n, y, 231) == end);
        // The axis row ends at 32 + 3 = 35, the tip's column, and row 6 at 30 + 4 = 34, so the
        // point comes to a single pixel.
        if (y == 5)
            check_blend(r, row + " (axis) point", n, y, end, {206, 156, 90}, 0);
        else
            check_blend(r, row + " point", n, y, end, {206, 156, 99, 41}, 10);
    }
    r.check(p + "tip pixel", "(35,5) = 90", greys_of(n, 5, 35, 35), n.visible(35, 5) && n.colour(35, 5).r == 90);
    r.check(p + "row 2 light edge 181 to column 21", "181 up to column 21, then transparent", greys_of(n, 2, 12, 23),
            all_greys(n, 2, 12, 21, {181}) && n.last_visible(2) == 21);
    r.check(p + "row 9 shadow line columns 1-22", "41 and 57, then transparent", greys_of(n, 9, 1, 23),
            all_greys(n, 9, 1, 22, {41, 57}) && n.last_visible(9) == 22);
    // The pivot pixel lies in the middle of the cap with its own grey of 206, so it is left out
    // here; the pivot row has already tested it.
    bool cap = true;
    for (int y = 2; y <= 9; ++y)
        for (int x = 5; x <= 10; ++x)
            if (!(x == 8 && y == 5)) cap &= n.visible(x, y) && (n.colour(x, y).r == 41 || n.colour(x, y).r == 16);
    r.check(p + "cap columns 5-10, rows 2-9", "41 with a few 16 specks", cap ? "as expected" : "other greys", cap);
    r.check(p + "cap rim row 1, columns 6-10", "16", greys_of(n, 1, 5, 11), all_greys(n, 1, 6, 10, {16}) && !n.visible(5, 1) && !n.visible(11, 1));
    r.check(p + "cap rim row 10, columns 6-8", "16", greys_of(n, 10, 5, 9), all_greys(n, 10, 6, 8, {16}) && !n.visible(5, 10) && !n.visible(9, 10));
    bool tail = true;
    for (int y = 2; y <= 8; ++y)
        for (int x = 1; x <= 3; ++x) tail &= n.visible(x, y) && n.colour(x, y).r >= 156 && n.colour(x, y).r <= 222;
    r.check(p + "tail columns 1-3, rows 2-8", "greys 156-222", tail ? "as expected" : "outside 156-222", tail);
    int first = -1, last = -1;
    for (int y = 0; y < n.height(); ++y)
        if (n.last_visible(y) >= 0) last = y, first = first < 0 ? y : first;
    // The needle fills rows 1 to 10, whose middle is 5.5. That is exactly the half pixel allowed,
    // so one row more or less at either end can fail this.
    r.check(p + "axis row 5 in the middle of the needle", "within half a pixel", "rows " + std::to_string(first) + "-" + std::to_string(last),
            first >= 0 && std::fabs((first + last) / 2.0 - 5) <= 0.5);
    r.check(p + "rows 0 and 11 empty", "transparent", std::string(n.last_visible(0) < 0 ? "row 0 empty" : "row 0 drawn") + ", " +
                                                        (n.last_visible(11) < 0 ? "row 11 empty" : "row 11 drawn"),
            n.last_visible(0) < 0 && n.last_visible(11) < 0);
}

}  // namespace

// Describes the indicator's test: its name, its bitmaps with their expected width and height, and
// the function that checks them. The sizes matter to the checks, since check_outline reads row 283
// and the needle checks use fixed columns and rows.
ArtGaugeChecks art_rpm_checks()
{
    return {"rpm",
            {{"rpm_dial.bmp", 0x1000, 283, 284}, {"rpm_main_needle.bmp", 0x2000, 119, 13}, {"rpm_vernier_needle.bmp", 0x2003, 36, 12}},
            [](ArtReport& r, const std::vector<Bitmap8>& b) {
                // The indices follow the order of the file list above, so the two must be changed
                // together.
                check_dial(r, b[0]);
                check_main_needle(r, b[1]);
                check_vernier_needle(r, b[2]);
            }};
}
