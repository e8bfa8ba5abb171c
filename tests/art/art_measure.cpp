// art_measure.cpp - the measurements and report of art_check.h.
#include "art_check.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double pi = 3.14159265358979323846;

// Neither reader checks bounds, so the caller proves the length first: 14 bytes before a file
// header field, 40 before a DIB header field (the last one starts at 36).
std::uint32_t get32(const std::vector<std::uint8_t>& d, std::size_t at) { return le_read_u32(&d[at]); }
std::uint16_t get16(const std::vector<std::uint8_t>& d, std::size_t at) { return le_read_u16(&d[at]); }

// Builds the key that ArtMeanSum::add counts under and ArtMean::share looks up, so both must go
// through here. For example (24,82,41) becomes 0x185229.
std::uint32_t colour_key(Rgb8 c) { return (static_cast<std::uint32_t>(c.r) << 16) | (c.g << 8) | c.b; }

// Coverage of a mark at a pixel, from luminance: 0 on the background, 1 on the mark's core.
double mark_coverage(const ArtImage& img, int x, int y, const ArtMarkLight& light)
{
    // Transparent pixels leave here because their luminance reads as 0, which would pass for full
    // coverage by a mark darker than its background.
    if (!img.visible(x, y)) return 0;
    const double background = light.background_lum(x, y);
    // The ratio works for marks lighter or darker than the face, since both differences change
    // sign together: background 40, mark 240, pixel 140 gives 100/200 = 0.5, and background 200,
    // mark 40, pixel 120 gives -80/-160 = 0.5. mark_lum must differ from the background at the
    // pixel.
    double c = (img.lum(x, y) - background) / (light.mark_lum - background);
    c = std::clamp(c, 0.0, 1.0);
    // Values that reach `faint` are kept as they are, not rescaled: with 0.15, a coverage of 0.14
    // becomes 0 and 0.15 stays 0.15.
    return c < light.faint ? 0 : c;
}

// Bilinear coverage between the four surrounding pixel centres, which lets art_measure_mark sample
// along a slanted line. At (10.25, 5) it is 0.75 of pixel (10,5) plus 0.25 of (11,5). Coverage is
// blended rather than luminance, so each neighbour is compared with its own background; neighbours
// off the image count as 0.
double coverage_at(const ArtImage& img, double x, double y, const ArtMarkLight& light)
{
    // floor, not a plain cast, keeps the fractions within 0..1 for negative coordinates too.
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto c = [&](int px, int py) { return mark_coverage(img, px, py, light); };
    return (c(x0, y0) * (1 - fx) + c(x0 + 1, y0) * fx) * (1 - fy) + (c(x0, y0 + 1) * (1 - fx) + c(x0 + 1, y0 + 1) * fx) * fy;
}

}  // namespace

int ArtReport::print(std::FILE* out, const std::string& title) const
{
    std::size_t wl = 0, we = 0;
    // The widest label and expected text are found before anything is printed, so the columns line
    // up; `seen` comes last and needs no padding.
    for (const Row& row : rows_) wl = std::max(wl, row.label.size()), we = std::max(we, row.expected.size());
    int failed = 0;
    for (const Row& row : rows_) {
        std::fprintf(out, "%s  %-*s  expected %-*s  seen %s\n", row.pass ? "pass" : "FAIL", static_cast<int>(wl), row.label.c_str(),
                     static_cast<int>(we), row.expected.c_str(), row.seen.c_str());
        if (!row.pass) ++failed;
    }
    std::fprintf(out, "%s: %zu checks, %d failed\n", title.c_str(), rows_.size(), failed);
    return failed;
}

int ArtImage::first_visible(int y) const
{
    for (int x = 0; x < width(); ++x)
        if (visible(x, y)) return x;
    return -1;
}
int ArtImage::last_visible(int y) const
{
    for (int x = width() - 1; x >= 0; --x)
        if (visible(x, y)) return x;
    return -1;
}
int ArtImage::visible_in_row(int y) const
{
    int n = 0;
    for (int x = 0; x < width(); ++x) n += visible(x, y);
    return n;
}

// The emptiness test comes first because art_ink_box reports "no ink" as an inverted box whose
// edges mean nothing.
bool art_box_near(const ArtRect& seen, const ArtRect& want, int tol)
{
    return !seen.empty() && std::abs(seen.left - want.left) <= tol && std::abs(seen.right - want.right) <= tol &&
           std::abs(seen.top - want.top) <= tol && std::abs(seen.bottom - want.bottom) <= tol;
}

// Sums the counts of the listed colours over all pixels added. Colours that never occurred add
// nothing, but one listed twice is counted twice, so list each once.
double ArtMean::share(std::initializer_list<Rgb8> of) const
{
    int n = 0;
    for (Rgb8 c : of) {
        const auto it = colours.find(colour_key(c));
        if (it != colours.end()) n += it->second;
    }
    return count ? static_cast<double>(n) / count : 0;
}

void ArtMeanSum::add(Rgb8 c)
{
    r_ += c.r, g_ += c.g, b_ += c.b;
    ++m_.count;
    ++m_.colours[colour_key(c)];
}
// Works on a copy: the running sums stay apart from m_, so more colours can be added after a mean
// has been taken. With no pixels the mean stays (0,0,0) and count 0 tells it from real black.
ArtMean ArtMeanSum::mean() const
{
    ArtMean m = m_;
    if (m.count) m.r = r_ / m.count, m.g = g_ / m.count, m.b = b_ / m.count;
    return m;
}

namespace {

double radius_about(ArtXY c, double x, double y) { return std::hypot(x - c.x, y - c.y); }
double angle_about(ArtXY c, double x, double y)
{
    // The arguments are swapped from the usual atan2(y, x) so that 0 is up and angles grow
    // clockwise: a point to the right gives 90, one to the left gives -90 and then 270.
    double a = std::atan2(x - c.x, c.y - y) * 180.0 / pi;
    if (a < 0) a += 360;
    // A tiny negative angle plus 360 can round to exactly 360, which would break the promised
    // range below 360.
    if (a >= 360) a -= 360;
    return a;
}

// The radius and angle of every whole pixel of a grid about one centre, worked out on first use
// by the functions above: a check visits every pixel of an image dozens of times over (a ring's
// sectors, a scale's marks), about two or three centres.
struct PolarGrid {
    static constexpr int size = 320;   // wider and taller than every bitmap checked
    ArtXY centre;
    std::vector<double> radius, angle;
};

// Returns the grid for a centre, filling it on first request, or null once eight other centres
// hold the places. Callers keep the pointer only while they read one value.
const PolarGrid* polar_grid(ArtXY c)
{
    static std::vector<PolarGrid> grids = [] {
        std::vector<PolarGrid> none;
        none.reserve(8);   // a grid once made stays where it is
        return none;
    }();
    // Centres are compared exactly, so one that differs by a rounding error gets a grid of its own
    // and uses up one of the eight places.
    for (const PolarGrid& g : grids)
        if (g.centre.x == c.x && g.centre.y == c.y) return &g;
    // This limit must equal the reserved capacity: a ninth push_back would move the vector and
    // invalidate pointers already handed out.
    if (grids.size() == 8) return nullptr;   // a caller with many centres: each point worked out
    PolarGrid g{c, std::vector<double>(PolarGrid::size * PolarGrid::size), std::vector<double>(PolarGrid::size * PolarGrid::size)};
    for (int y = 0; y < PolarGrid::size; ++y)
        for (int x = 0; x < PolarGrid::size; ++x) {
            g.radius[y * PolarGrid::size + x] = radius_about(c, x, y);
            g.angle[y * PolarGrid::size + x] = angle_about(c, x, y);
        }
    grids.push_back(std::move(g));
    return &grids.back();
}

// Where (x,y) is a whole pixel of the grid, its index there; otherwise -1.
int grid_index(double x, double y)
{
    // The negated form also turns away NaN, and the range is tested before the casts because
    // converting an out-of-range double to int is undefined.
    if (!(x >= 0 && y >= 0 && x < PolarGrid::size && y < PolarGrid::size)) return -1;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    // Fractional points, such as a mark's centroid, get -1 and are worked out directly. The layout
    // is the row order polar_grid fills: (10,2) is at 2 * 320 + 10 = 650.
    return ix == x && iy == y ? iy * PolarGrid::size + ix : -1;
}

}  // namespace

// The grid is asked for only when the point is a whole pixel, so fractional points never cause one
// to be built. Both routes give the same figure, as the grid is filled by radius_about.
double art_radius(ArtXY c, double x, double y)
{
    const int i = grid_index(x, y);
    const PolarGrid* g = i >= 0 ? polar_grid(c) : nullptr;
    return g ? g->radius[i] : radius_about(c, x, y);
}

ArtAxis::ArtAxis(ArtXY c, double angle) : centre(c), sin_a(std::sin(angle * pi / 180)), cos_a(std::cos(angle * pi / 180)) {}

void ArtAxis::along_across(double x, double y, double& along, double& across) const
{
    const double dx = x - centre.x, dy = y - centre.y;
    // Projects the offset on the ray and on the direction 90 degrees clockwise of it. At angle 90
    // a pixel 10 right of and 2 below the centre has along 10 and across 2; behind the centre
    // `along` is negative.
    along = dx * sin_a - dy * cos_a;
    across = dx * cos_a + dy * sin_a;
}

void art_along_across(ArtXY c, double angle, double x, double y, double& along, double& across)
{
    ArtAxis(c, angle).along_across(x, y, along, across);
}

double art_check_angle(ArtXY c, double x, double y)
{
    const int i = grid_index(x, y);
    const PolarGrid* g = i >= 0 ? polar_grid(c) : nullptr;
    return g ? g->angle[i] : angle_about(c, x, y);
}
double art_check_angle_diff(double a, double b)
{
    // fmod leaves a value strictly between -360 and 360, so one correction is enough: 350 against
    // 10 gives 340 and then -20, 5 against 355 gives -350 and then 10.
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}
bool art_check_in_sweep(double angle, double from, double to)
{
    // Clockwise distance from a to b, from 0 up to 360. Measuring both the angle and the end from
    // `from` lets a sweep cross 0: for 225 to 135 the sweep is 270, so 0 (at 135) is inside and
    // 180 (at 315) is outside. Both ends belong to it; equal ends, or ends 360 apart, leave just
    // that one direction.
    auto sweep = [](double a, double b) {
        double d = std::fmod(b - a, 360.0);
        return d < 0 ? d + 360 : d;
    };
    return sweep(from, angle) <= sweep(from, to);
}

std::string art_fmt(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}
std::string art_fmt(Rgb8 c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}
std::string art_fmt(const ArtMean& m)
{
    if (m.count == 0) return "no pixels";
    return "(" + art_fmt(m.r) + "," + art_fmt(m.g) + "," + art_fmt(m.b) + ") of " + std::to_string(m.count) + " px";
}
std::string art_fmt(const ArtRect& r)
{
    if (r.empty()) return "no ink";
    return "columns " + std::to_string(r.left) + "-" + std::to_string(r.right) + ", rows " + std::to_string(r.top) + "-" +
           std::to_string(r.bottom);
}

ArtMean art_mean(const ArtImage& img, const std::function<bool(int, int)>& take)
{
    ArtMeanSum sum;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.visible(x, y) && take(x, y)) sum.add(img.colour(x, y));
    return sum.mean();
}

bool art_mean_near(const ArtMean& m, Rgb8 e, double tol)
{
    // Each channel must be within the tolerance by itself. The count is tested because an empty
    // mean is (0,0,0) and would otherwise match a dark expected colour.
    return m.count > 0 && std::fabs(m.r - e.r) <= tol && std::fabs(m.g - e.g) <= tol && std::fabs(m.b - e.b) <= tol;
}

ArtRect art_ink_box(const ArtImage& img, ArtRect s, double threshold, const std::function<bool(int, int)>& take)
{
    // Starts inverted, so the first pixel found sets all four edges and a search without a hit
    // leaves a box for which empty() is true.
    ArtRect box{1 << 30, 1 << 30, -1, -1};
    for (int y = std::max(s.top, 0); y <= std::min(s.bottom, img.height() - 1); ++y)
        for (int x = std::max(s.left, 0); x <= std::min(s.right, img.width() - 1); ++x) {
            // Visibility is tested separately from luminance because transparent pixels have
            // luminance 0 and would pass a threshold of 0.
            if (!img.visible(x, y) || img.lum(x, y) < threshold || (take && !take(x, y))) continue;
            box.left = std::min(box.left, x), box.right = std::max(box.right, x);
            box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
        }
    return box;
}

void art_check_dib_form(ArtReport& r, const std::string& name, const std::vector<std::uint8_t>& d, int width, int height)
{
    const int stride = bmp8_stride(width);
    // The expected layout is a 40-byte header, 256 palette entries of 4 bytes, then `height` rows
    // of `stride` bytes.
    const std::size_t expect_size = 40 + 1024 + static_cast<std::size_t>(stride) * height;
    // Ends the checks after one failed row, since every field read below lies within the first 40
    // bytes.
    if (d.size() < 40) {
        r.check(name + ": bitmap header", "40 bytes", std::to_string(d.size()) + " bytes in all", false);
        return;
    }
    // Read as signed because a DIB stores top-down rows as a negative height; such a bitmap then
    // fails with the minus sign showing in the report.
    const std::int32_t w = static_cast<std::int32_t>(get32(d, 4)), h = static_cast<std::int32_t>(get32(d, 8));
    r.check(name + ": size", std::to_string(width) + " x " + std::to_string(height), std::to_string(w) + " x " + std::to_string(h),
            w == width && h == height);
    const std::string fields = "header " + std::to_string(get32(d, 0)) + ", planes " + std::to_string(get16(d, 12)) + ", bits " +
                               std::to_string(get16(d, 14)) + ", compression " + std::to_string(get32(d, 16)) + ", resolution " +
                               std::to_string(get32(d, 24)) + "/" + std::to_string(get32(d, 28)) + ", colours " +
                               std::to_string(get32(d, 32)) + "/" + std::to_string(get32(d, 36));
    const bool fields_ok = get32(d, 0) == 40 && get16(d, 12) == 1 && get16(d, 14) == 8 && get32(d, 16) == 0 && get32(d, 24) == 0 &&
                           get32(d, 28) == 0 && get32(d, 32) == 256 && get32(d, 36) == 256;
    r.check(name + ": header fields", "header 40, planes 1, bits 8, compression 0, resolution 0/0, colours 256/256", fields,
            fields_ok);
    r.check(name + ": image size (stride x height)", std::to_string(stride) + " x " + std::to_string(height) + " = " +
                                                         std::to_string(stride * height),
            std::to_string(get32(d, 20)), get32(d, 20) == static_cast<std::uint32_t>(stride * height));
    r.check(name + ": data length (header, 256 colours, rows)", std::to_string(expect_size), std::to_string(d.size()),
            d.size() == expect_size);
    bool reserved_zero = true, padding_zero = true;
    // The reserved byte is the fourth of each entry, at 43 for entry 0 and 1063 for entry 255. The
    // size condition stops the scan where truncated data ends.
    for (int i = 0; i < 256 && 40 + 4 * i + 3 < static_cast<int>(d.size()); ++i) reserved_zero &= d[40 + 4 * i + 3] == 0;
    // Padding is read only when all rows are present; shorter data leaves it counted as zero and
    // is reported by the data length row. With width 283 and stride 284, column 283 of each row is
    // padding.
    if (d.size() >= expect_size)
        for (int y = 0; y < height; ++y)
            for (int x = width; x < stride; ++x) padding_zero &= d[40 + 1024 + static_cast<std::size_t>(y) * stride + x] == 0;
    r.check(name + ": palette reserved bytes and row padding", "all zero",
            std::string(reserved_zero ? "palette zero" : "palette NOT zero") + ", " + (padding_zero ? "padding zero" : "padding NOT zero"),
            reserved_zero && padding_zero);
}

void art_check_bmp_file_form(ArtReport& r, const std::string& name, const std::vector<std::uint8_t>& f, int width, int height)
{
    // The length test must come first: `magic` also guards the get32 calls below.
    const bool magic = f.size() >= 14 && f[0] == 'B' && f[1] == 'M';
    const std::string seen = magic ? "BM, size " + std::to_string(get32(f, 2)) + ", pixels at " + std::to_string(get32(f, 10))
                                   : "no BM file header";
    const bool ok = magic && get32(f, 2) == f.size() && get32(f, 10) == 14 + 40 + 1024;
    r.check(name + ": file header", "BM, size " + std::to_string(f.size()) + ", pixels at 1078", seen, ok);
    // A wrong signature does not stop the DIB checks, only a file too short for its header does.
    // The copy drops 14 bytes so that offsets count from the DIB, as in the resource form.
    if (f.size() >= 14) art_check_dib_form(r, name, std::vector<std::uint8_t>(f.begin() + 14, f.end()), width, height);
}

void art_check_palette_rules(ArtReport& r, const std::string& name, const ArtImage& img, const std::vector<Rgb8>& darkest)
{
    const Bitmap8& b = img.bitmap();
    r.check(name + ": palette entry 0", "(0,0,0)", art_fmt(b.palette[0]), b.palette[0] == Rgb8{0, 0, 0});
    int black_visible = 0;
    // Goes by index as well as colour, since entry 0 is expected to hold the same black and stands
    // for transparent.
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.at(x, y) != 0 && b.palette[b.at(x, y)] == Rgb8{0, 0, 0}) ++black_visible;
    r.check(name + ": visible pixels on a (0,0,0) entry", "0", std::to_string(black_visible), black_visible == 0);
    art_check_darkest_shade(r, name, img, darkest);
}

void art_check_darkest_shade(ArtReport& r, const std::string& name, const ArtImage& img, const std::vector<Rgb8>& darkest)
{
    const Bitmap8& b = img.bitmap();
    Rgb8 dark{255, 255, 255};
    // Above the largest possible sum, 765, so the first visible pixel always replaces it. Darkness
    // is r + g + b; on a tie the first pixel met stays. With nothing visible, white is reported.
    int dark_sum = 1 << 30;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            if (b.at(x, y) == 0) continue;
            const Rgb8 c = b.palette[b.at(x, y)];
            if (c.r + c.g + c.b < dark_sum) dark_sum = c.r + c.g + c.b, dark = c;
        }
    std::string want;
    bool ok = false;
    for (const Rgb8& c : darkest) {
        want += (want.empty() ? "" : " or ") + art_fmt(c);
        ok |= c == dark;
    }
    r.check(name + ": darkest visible shade", want, art_fmt(dark), ok);
}

void art_check_grey_ramp(ArtReport& r, const std::string& name, const Bitmap8& b)
{
    int wrong = -1;
    // Stops at the first wrong entry, which is the one named in the row; a negative `wrong` means
    // none and must not index the palette.
    for (int i = 0; i < 256 && wrong < 0; ++i)
        if (!(b.palette[i] == Rgb8{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)})) wrong = i;
    r.check(name + ": palette is the grey ramp", "entry i = (i,i,i)",
            wrong < 0 ? "all 256 entries" : "entry " + std::to_string(wrong) + " = " + art_fmt(b.palette[wrong]), wrong < 0);
}

// Measures in two stages: the angle comes from pixels near the wanted position, then the ends and
// width are sampled along the angle found. A mark slightly out of place thus still gets true radii
// and width.
ArtMarkSeen art_measure_mark(const ArtImage& img, ArtXY pivot, const ArtMarkSpec& spec, const ArtMarkLight& light)
{
    ArtMarkSeen seen;
    const double a = spec.angle * pi / 180;
    const double ux = std::sin(a), uy = -std::cos(a), vx = -uy, vy = ux;   // along, across
    // A 3 px mark with the default reach is looked for up to 1.5 + 2.5 = 4 px either side of its
    // line.
    const double reach = spec.width / 2 + light.reach;
    // Angle: the coverage-weighted centroid of the mark's middle part.
    double sw = 0, sx = 0, sy = 0;
    // The box spans both ends of the mark plus the reach and may run off the image, where coverage
    // is 0.
    const int x0 = static_cast<int>(std::floor(std::min(pivot.x + ux * spec.r_in, pivot.x + ux * spec.r_out) - reach - 1));
    const int x1 = static_cast<int>(std::ceil(std::max(pivot.x + ux * spec.r_in, pivot.x + ux * spec.r_out) + reach + 1));
    const int y0 = static_cast<int>(std::floor(std::min(pivot.y + uy * spec.r_in, pivot.y + uy * spec.r_out) - reach - 1));
    const int y1 = static_cast<int>(std::ceil(std::max(pivot.y + uy * spec.r_in, pivot.y + uy * spec.r_out) + reach + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - pivot.x, dy = y - pivot.y;
            const double along = dx * ux + dy * uy, across = dx * vx + dy * vy;
            // Dropping 1 px at each end keeps partly covered end pixels out of the centroid. A
            // mark shorter than 2 px has nothing left and is reported as not found.
            if (along < spec.r_in + 1 || along > spec.r_out - 1 || std::fabs(across) > reach) continue;
            const double c = mark_coverage(img, x, y, light);
            sw += c, sx += c * x, sy += c * y;
        }
    if (sw <= 0) return seen;
    seen.found = true;
    // The direction from the pivot to the centroid is the angle, so softly covered edge pixels
    // pull on it in proportion and it resolves less than a pixel.
    seen.angle = art_check_angle(pivot, sx / sw, sy / sw);
    // Ends and width along the measured direction.
    const double m = seen.angle * pi / 180;
    const double mx = std::sin(m), my = -std::cos(m), nx = -my, ny = mx;
    auto cov = [&](double s, double t) {
        return coverage_at(img, pivot.x + mx * s + nx * t, pivot.y + my * s + ny * t, light);
    };
    const double mid = (spec.r_in + spec.r_out) / 2;
    // Walks from the middle towards the pivot until coverage falls below one half, at most 6 px
    // past the wanted end.
    double s = mid;
    while (s > spec.r_in - 6 && cov(s, 0) >= 0.5) s -= 0.05;
    // Interpolated coverage crosses one half midway between the last covered pixel and the first
    // clear one, and radii refer to pixel centres: covered at 106 and clear at 105 stops near
    // 105.5, giving 106. If the middle itself is uncovered neither walk moves, and r_in ends up
    // above r_out.
    seen.r_in = s + 0.5;
    s = mid;
    while (s < spec.r_out + 6 && cov(s, 0) >= 0.5) s += 0.05;
    seen.r_out = s - 0.5;
    double total = 0;
    int rows = 0;
    // Adds up coverage across the mark every half pixel along it; the average is the width, with
    // soft edges counted as fractions: a profile of 0.5, 1, 1, 0.5 is 3 px. Radii 106 to 124 give
    // 33 stations, from 107 to 123, and the 1e-9 keeps rounding from losing the last.
    for (double at = spec.r_in + 1; at <= spec.r_out - 1 + 1e-9; at += 0.5, ++rows)
        for (double t = -reach; t <= reach; t += 0.05) total += cov(at, t) * 0.05;
    seen.width = rows ? total / rows : 0;
    return seen;
}

void art_check_mark(ArtReport& r, const std::string& name, const ArtMarkSpec& spec, const ArtMarkSeen& seen, double angle_tol)
{
    // A missing mark gives one failed row instead of three, as its zero measurements would say
    // nothing.
    if (!seen.found) {
        r.check(name, "a mark at " + art_fmt(spec.angle) + " deg", "nothing there", false);
        return;
    }
    // The wrapped difference matters for marks near the top: 359.5 seen against 0 wanted is -0.5,
    // not 359.5.
    const double da = art_check_angle_diff(seen.angle, spec.angle);
    r.check(name + " angle", art_fmt(spec.angle, 1) + " deg +-" + art_fmt(angle_tol, 1), art_fmt(seen.angle, 2) + " deg",
            std::fabs(da) <= angle_tol);
    r.check(name + " radii", art_fmt(spec.r_in, 0) + " to " + art_fmt(spec.r_out, 0) + " +-1",
            art_fmt(seen.r_in) + " to " + art_fmt(seen.r_out),
            std::fabs(seen.r_in - spec.r_in) <= 1 && std::fabs(seen.r_out - spec.r_out) <= 1);
    r.check(name + " width", art_fmt(spec.width, 0) + " px +-0.75", art_fmt(seen.width, 2) + " px",
            std::fabs(seen.width - spec.width) <= 0.75);
}

// `limit` covers the gap and the run together: with limit 10 and ink starting 3 pixels away, the
// result is at most 7. Returns 0 if no ink is met.
int art_stroke_run(const ArtImage& img, int x, int y, int dx, double threshold, int limit)
{
    int i = 0;
    while (i < limit && img.lum(x + dx * i, y) < threshold) ++i;
    int run = 0;
    while (i + run < limit && img.lum(x + dx * (i + run), y) >= threshold) ++run;
    return run;
}

int art_stroke_width(const ArtImage& img, const ArtRect& b, double threshold)
{
    // The threshold must be above 0: luminance is 0 off the image, and that is what ends the run
    // loops at its edges.
    auto ink = [&](int x, int y) { return img.lum(x, y) >= threshold; };
    std::vector<int> widths;
    for (int y = b.top; y <= b.bottom; ++y)
        for (int x = b.left; x <= b.right; ++x) {
            if (!ink(x, y)) continue;
            int h = 1, v = 1;
            // Runs may leave the box, which only chooses the pixels to measure, so a stroke cut by
            // the box edge keeps its full width. In a bar 3 wide and 20 tall each pixel gives
            // min(3, 20) = 3.
            for (int i = x - 1; ink(i, y); --i) ++h;
            for (int i = x + 1; ink(i, y); ++i) ++h;
            for (int j = y - 1; ink(x, j); --j) ++v;
            for (int j = y + 1; ink(x, j); ++j) ++v;
            widths.push_back(std::min(h, v));
        }
    if (widths.empty()) return 0;
    // The median keeps a few thick joints or thin tips from deciding the result. For an even
    // number it is the upper middle value: 2, 2, 3, 3 gives 3.
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    return widths[widths.size() / 2];
}
