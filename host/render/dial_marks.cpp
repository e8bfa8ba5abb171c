// dial_marks.cpp - strokes along arcs about a pivot, and the mark nearest to a scale point.
#include "render/dial_marks.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace panelhost {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double step_px = 0.25;  // arc length between two samples

double to_degrees(double radians) { return radians * 180.0 / pi; }
double to_degrees_of(double radians) { return to_degrees(radians); }

double normalised(double degrees)
{
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360.0;
    return a >= 360.0 ? a - 360.0 : a;
}

// Bilinear brightness at dial point (x, y) from the pixel centres around it; NaN where any of
// them is transparent or off the bitmap.
double sample(const DialPixels& d, double x, double y)
{
    const double bx = x - d.origin_x - 0.5, by = y - d.origin_y - 0.5;
    const int x0 = static_cast<int>(std::floor(bx)), y0 = static_cast<int>(std::floor(by));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= d.width || y0 + 1 >= d.height) return NAN;
    const double fx = bx - x0, fy = by - y0;
    const float* row0 = &d.luminance[static_cast<std::size_t>(y0) * d.width + x0];
    const float* row1 = row0 + d.width;
    if (row0[0] < 0 || row0[1] < 0 || row1[0] < 0 || row1[1] < 0) return NAN;
    return (row0[0] * (1 - fx) + row0[1] * fx) * (1 - fy) + (row1[0] * (1 - fx) + row1[1] * fx) * fy;
}

// A stroke on one arc: its edges as angles (radians) relative to the point's direction.
struct Stroke {
    int arc = 0;
    double radius = 0;
    double left = 0, right = 0;
    double centre() const { return (left + right) / 2; }
    double width_px() const { return (right - left) * radius; }
};

// The strokes on the arc of `radius` about (cx, cy), over directions base + [-half, +half].
void strokes_on_arc(const DialPixels& d, double cx, double cy, double radius, double base, double half, int arc,
                    const MarkSearch& s, std::vector<Stroke>& out)
{
    const double step = step_px / radius;
    const int n = static_cast<int>(std::floor(2 * half / step)) + 1;
    std::vector<double> c(n);
    std::vector<double> valid;
    for (int i = 0; i < n; ++i) {
        const double t = base - half + i * step;
        c[i] = sample(d, cx + radius * std::sin(t), cy - radius * std::cos(t));
        if (!std::isnan(c[i])) valid.push_back(c[i]);
    }
    if (valid.size() < static_cast<std::size_t>(n) / 2) return;  // mostly off the dial
    std::nth_element(valid.begin(), valid.begin() + valid.size() / 2, valid.end());
    const double ground = valid[valid.size() / 2];
    for (double& v : c) v -= ground;  // NaN stays NaN
    auto angle_at = [&](double i) { return -half + i * step; };
    double last_right = -1e9;
    for (int i = 0; i < n; ++i) {
        if (std::isnan(c[i]) || std::fabs(c[i]) < s.min_contrast) continue;
        // Climb to the peak of this run of one sign, then walk out to half of it on both sides.
        const double sign = c[i] > 0 ? 1 : -1;
        int peak = i;
        for (int j = i; j < n && !std::isnan(c[j]) && sign * c[j] > 0; ++j)
            if (sign * c[j] > sign * c[peak]) peak = j;
        const double half_peak = sign * c[peak] / 2;
        int a = peak, b = peak;
        while (a > 0 && !std::isnan(c[a - 1]) && sign * c[a - 1] >= half_peak) --a;
        while (b + 1 < n && !std::isnan(c[b + 1]) && sign * c[b + 1] >= half_peak) ++b;
        int next = b + 1;
        while (next < n && !std::isnan(c[next]) && sign * c[next] >= s.min_contrast) ++next;
        i = next - 1;
        // A run that meets the window's ends or a transparent sample cannot be measured.
        if (a == 0 || b + 1 >= n || std::isnan(c[a - 1]) || std::isnan(c[b + 1])) continue;
        // Edges where the contrast crosses half the peak, between samples.
        const double fa = (half_peak - sign * c[a - 1]) / (sign * c[a] - sign * c[a - 1]);
        const double fb = (half_peak - sign * c[b + 1]) / (sign * c[b] - sign * c[b + 1]);
        Stroke st{arc, radius, angle_at(a - 1 + fa), angle_at(b + 1 - fb)};
        if (st.left <= last_right || st.width_px() > s.max_stroke_px) continue;
        last_right = st.right;
        out.push_back(st);
    }
}

int find_root(std::vector<int>& parent, int i)
{
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A mark found in a window: its centre line relative to the window's middle direction (radians).
struct WindowMark {
    double centre = 0;
    double width_px = 0;
    int arcs = 0;
};

// The marks on the arcs about (cx, cy) from `radius` - arcs_inside_px to + arcs_outside_px, over
// directions base + [-half, +half], in clockwise order: strokes on neighbouring arcs, each centred
// near the one on the next arc, seen on at least min_arcs arcs.
std::vector<WindowMark> marks_in_window(const DialPixels& dial, double cx, double cy, double radius, double base,
                                        double half, const MarkSearch& s)
{
    std::vector<Stroke> strokes;
    int arc = 0;
    for (double r = radius - s.arcs_inside_px; r <= radius + s.arcs_outside_px + 1e-9; r += 1.0, ++arc)
        if (r >= 2.0) strokes_on_arc(dial, cx, cy, r, base, half, arc, s, strokes);
    std::vector<int> parent(strokes.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (std::size_t i = 0; i < strokes.size(); ++i)
        for (std::size_t j = i + 1; j < strokes.size(); ++j)
            if (strokes[j].arc == strokes[i].arc + 1 &&
                std::fabs(strokes[j].centre() - strokes[i].centre()) * strokes[i].radius <= s.alignment_px)
                parent[find_root(parent, j)] = find_root(parent, i);
    std::vector<WindowMark> marks;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        if (find_root(parent, i) != static_cast<int>(i)) continue;
        std::vector<double> centres, widths;
        std::vector<int> arcs;
        for (std::size_t j = 0; j < strokes.size(); ++j)
            if (find_root(parent, j) == static_cast<int>(i)) {
                centres.push_back(strokes[j].centre());
                widths.push_back(strokes[j].width_px());
                arcs.push_back(strokes[j].arc);
            }
        std::sort(arcs.begin(), arcs.end());
        const int distinct = static_cast<int>(std::unique(arcs.begin(), arcs.end()) - arcs.begin());
        if (distinct < s.min_arcs) continue;
        marks.push_back({median(centres), median(widths), distinct});
    }
    std::sort(marks.begin(), marks.end(), [](const WindowMark& a, const WindowMark& b) { return a.centre < b.centre; });
    return marks;
}

}  // namespace

DialPixels dial_pixels(const Bitmap8& bitmap, int origin_x, int origin_y)
{
    DialPixels d;
    d.width = bitmap.width;
    d.height = bitmap.height;
    d.origin_x = origin_x;
    d.origin_y = origin_y;
    d.luminance.resize(bitmap.pixels.size());
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
        const std::uint8_t p = bitmap.pixels[i];
        const Rgb8 c = bitmap.palette[p];
        d.luminance[i] = p == 0 ? -1.0f : static_cast<float>(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
    }
    return d;
}

MarkFinding find_nearest_mark(const DialPixels& dial, int pivot_x, int pivot_y, int point_x, int point_y,
                              const MarkSearch& s)
{
    MarkFinding f;
    const double cx = pivot_x + 0.5, cy = pivot_y + 0.5;
    const double dx = point_x - pivot_x, dy = point_y - pivot_y;
    f.radius = std::hypot(dx, dy);
    const double base = std::atan2(dx, -dy);
    f.point_angle = normalised(to_degrees(base));
    if (f.radius < 2.0) return f;  // no direction to speak of
    // A point beyond the dial's reach has no mark near it (and its arcs would be endless).
    if (f.radius > 2.0 * (dial.width + dial.height) + s.arcs_inside_px) return f;
    const double half = std::clamp(s.window_px / f.radius, s.window_min_degrees * pi / 180, s.window_max_degrees * pi / 180);

    double best = 1e9;
    for (const WindowMark& m : marks_in_window(dial, cx, cy, f.radius, base, half, s)) {
        if (std::fabs(m.centre) >= best) continue;
        best = std::fabs(m.centre);
        f.found = true;
        f.mark_angle = normalised(to_degrees(base + m.centre));
        f.width_px = m.width_px;
        f.arcs = m.arcs;
    }
    if (f.found) {
        f.offset_px = std::max(0.0, best * f.radius - f.width_px / 2);
        f.offset_degrees = to_degrees(f.offset_px / f.radius);
    }
    return f;
}

}  // namespace panelhost

namespace panelhost {

std::vector<DialMark> find_marks_along(const DialPixels& dial, int pivot_x, int pivot_y, double radius,
                                       double from_degrees, double span_degrees, const MarkSearch& s)
{
    std::vector<DialMark> out;
    if (radius < 2.0 || radius > 2.0 * (dial.width + dial.height) + s.arcs_inside_px) return out;
    if (!(span_degrees >= 0) || span_degrees > 720.0) return out;
    const double span = span_degrees;
    // A mark is taken whose centre lies within half the widest stroke and a pixel past an end (a
    // point on its mark's edge is that far from its centre line). A stroke meeting a window's end
    // is not measured, so the windows reach two strokes' widths further, and the span is searched
    // in pieces of at most 60 degrees that overlap by as much.
    const double slack = to_degrees_of((s.max_stroke_px / 2 + 1) / radius);
    const double reach = slack + to_degrees_of(2 * s.max_stroke_px / radius);
    const double start = from_degrees - slack, end = from_degrees + span + slack;
    const double piece = 60.0;
    for (double lo = start - reach; lo < end + reach; lo += piece) {
        const double hi = std::min(end + reach, lo + piece + 2 * reach);
        const double base = (lo + hi) / 2 * pi / 180, half = (hi - lo) / 2 * pi / 180;
        for (const WindowMark& m : marks_in_window(dial, pivot_x + 0.5, pivot_y + 0.5, radius, base, half, s)) {
            const double at = to_degrees_of(base + m.centre);  // unwrapped, as from_degrees
            if (at < start || at > end) continue;
            // The overlap finds a mark twice: keep the first sighting.
            if (!out.empty() && std::fabs(at - out.back().unwrapped) * pi / 180 * radius <= s.alignment_px + 0.5) continue;
            if (!out.empty() && at < out.back().unwrapped) continue;
            out.push_back({normalised(at), at, m.width_px, m.arcs});
        }
        if (hi >= end + reach) break;
    }
    return out;
}

}  // namespace panelhost
