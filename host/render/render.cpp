// render.cpp - draws placed elements onto an RGBA canvas (see render.h for the geometry).
//
// A frame is: the panel colour with every leading non-turning element on it (the background),
// which is built once and copied; then each needle, inverse-mapped over its turned bounding box
// only, row by row over the span of canvas pixels whose centres fall on the bitmap.
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace panelhost {

namespace {

// Identifies a bitmap a cache entry was made from. The contents' address catches a Bitmap8
// that was reassigned in place.
struct BitmapKey {
    const Bitmap8* bitmap = nullptr;
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    bool operator==(const BitmapKey&) const = default;
};

BitmapKey key_of(const Bitmap8& b) { return {&b, b.pixels.data(), b.width, b.height}; }

// The palette as premultiplied RGBA: entry 0 is (0,0,0,0), every other entry is opaque.
std::array<std::array<std::uint8_t, 4>, 256> premultiplied_palette(const Bitmap8& b)
{
    std::array<std::array<std::uint8_t, 4>, 256> colours{};
    for (int i = 1; i < 256; ++i) colours[i] = {b.palette[i].r, b.palette[i].g, b.palette[i].b, 255};
    return colours;
}

// A turning bitmap as premultiplied RGBA, one 32-bit word per pixel (bytes R, G, B, A in memory),
// inside a transparent border wide enough that the samplers read the words around any point
// they accept without bounds tests.
constexpr int texture_border = 4;

struct Texture {
    BitmapKey key;
    int width = 0;   // the bitmap's
    int height = 0;
    int pitch = 0;   // words per stored row: width + 2 borders
    std::vector<std::uint32_t> words;
    // Bitmap pixel (x, y), for x in -border .. width + border - 1 (and y likewise).
    const std::uint32_t* at(int x, int y) const
    {
        return words.data() + static_cast<std::ptrdiff_t>(y + texture_border) * pitch + x + texture_border;
    }
};

Texture make_texture(const Bitmap8& b)
{
    Texture t;
    t.key = key_of(b);
    t.width = b.width;
    t.height = b.height;
    t.pitch = b.width + 2 * texture_border;
    t.words.assign(static_cast<std::size_t>(t.pitch) * (b.height + 2 * texture_border), 0);
    const auto colours = premultiplied_palette(b);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            std::memcpy(const_cast<std::uint32_t*>(t.at(x, y)), colours[b.at(x, y)].data(), 4);
    return t;
}

// A non-turning bitmap as premultiplied RGBA with each row's opaque runs. Its pixels are either
// opaque or transparent, so drawing it "over" is copying its opaque runs.
struct RunImage {
    BitmapKey key;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> words;  // premultiplied RGBA, bytes R, G, B, A in memory
    struct Run {
        int start;
        int length;
    };
    std::vector<Run> runs;
    std::vector<std::size_t> row_runs;  // index of each row's first run; one extra at the end
};

RunImage make_run_image(const Bitmap8& b)
{
    RunImage s;
    s.key = key_of(b);
    s.width = b.width;
    s.height = b.height;
    s.words.assign(static_cast<std::size_t>(s.width) * s.height, 0);
    const auto colours = premultiplied_palette(b);
    for (int y = 0; y < s.height; ++y) {
        s.row_runs.push_back(s.runs.size());
        int run_start = -1;
        for (int x = 0; x < s.width; ++x) {
            const std::uint8_t index = b.at(x, y);
            std::memcpy(&s.words[static_cast<std::size_t>(y) * s.width + x], colours[index].data(), 4);
            if (index != 0 && run_start < 0) run_start = x;
            if (index == 0 && run_start >= 0) {
                s.runs.push_back({run_start, x - run_start});
                run_start = -1;
            }
        }
        if (run_start >= 0) s.runs.push_back({run_start, s.width - run_start});
    }
    s.row_runs.push_back(s.runs.size());
    return s;
}

// Copies the opaque runs of an image, each pixel made K x K, with its top-left corner at canvas
// (left, top).
void blit_runs(const RunImage& s, int k, std::int64_t left, std::int64_t top, RgbaImage& out)
{
    const std::int64_t width = static_cast<std::int64_t>(s.width) * k, height = static_cast<std::int64_t>(s.height) * k;
    if (left >= out.width || top >= out.height || left + width <= 0 || top + height <= 0) return;
    const int y_begin = static_cast<int>(std::max<std::int64_t>(0, top));
    const int y_end = static_cast<int>(std::min<std::int64_t>(out.height, top + height));
    for (int y = y_begin; y < y_end; ++y) {
        const int row = static_cast<int>((y - top) / k);
        const std::uint32_t* src = s.words.data() + static_cast<std::size_t>(row) * s.width;
        std::uint8_t* dst = out.pixel(0, y);
        for (std::size_t r = s.row_runs[row]; r < s.row_runs[row + 1]; ++r) {
            const int a = static_cast<int>(std::max<std::int64_t>(left + std::int64_t{s.runs[r].start} * k, 0));
            const int b = static_cast<int>(
                std::min<std::int64_t>(left + std::int64_t{s.runs[r].start + s.runs[r].length} * k, out.width));
            if (k == 1) {
                if (a < b) std::memcpy(dst + a * 4, src + (a - left), static_cast<std::size_t>(b - a) * 4);
                continue;
            }
            for (int x = a; x < b; ++x) std::memcpy(dst + x * 4, src + (x - left) / k, 4);
        }
    }
}

// cos and sin of a turn of `degrees` clockwise on screen; exact at multiples of 90 degrees so
// that quarter turns move pixels without rounding.
void turn_of(double degrees, double& c, double& s)
{
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    if (r == 0.0) { c = 1; s = 0; return; }
    if (r == 90.0) { c = 0; s = 1; return; }
    if (r == 180.0) { c = -1; s = 0; return; }
    if (r == 270.0) { c = 0; s = -1; return; }
    const double radians = r * (3.14159265358979323846 / 180.0);
    c = std::cos(radians);
    s = std::sin(radians);
}

// Smooth sampling averages 16 points per canvas pixel (a box filter). Point a lies in column a
// and row smooth_rows[a] of a 16 x 16 subdivision of the pixel, one point per row and column,
// in an order chosen (by search) so that along straight edges of the slopes a needle passes
// most often (0, 45, 26.6 degrees ...) the points spread evenly: an edge is placed to within
// 0.14 px, where a regular 4 x 4 grid is out by up to 0.25 px. Their sum, times
// 256 / smooth_samples, is the colour scaled to 0 .. 65280 that over() takes.
constexpr int smooth_samples = 16;
constexpr int smooth_rows[smooth_samples] = {1, 7, 4, 11, 13, 8, 15, 6, 2, 5, 10, 14, 0, 3, 9, 12};
static_assert(256 % smooth_samples == 0);

// Keeps coordinates near a bitmap positive, so that truncation is floor (the row spans keep them
// within a pixel or so of the bitmap).
constexpr int fixed_bias = 1024;

inline int floor_near(double v) { return static_cast<int>(v + fixed_bias) - fixed_bias; }

// "Over" with premultiplied colour. c and a are the source's colour channel and alpha scaled by
// 256 (0 .. 65280); dst is the canvas byte. The rounding keeps a source whose colour equals its
// alpha (white) from ever darkening the canvas.
inline std::uint8_t over(std::uint32_t c, std::uint32_t a, std::uint8_t dst)
{
    return static_cast<std::uint8_t>((c * 255 + dst * (65280 - a) + 32640) / 65280);
}

// Draws a turning element by inverse mapping. The bitmap continuous coordinate s maps to the
// dial point d = P + R (s - O), P and O the centres of the position and image_offset pixels and
// R the turn by angle - 90 degrees clockwise; each canvas pixel centre (and, for smooth, each
// of its sample points) is mapped back by R^-1 into the bitmap.
void draw_turned(const Texture& t, const PlacedElement& e, const RenderOptions& options, RgbaImage& out)
{
    if (!std::isfinite(e.angle_degrees)) return;
    const int w = t.width;
    const int h = t.height;
    const double k = options.scale;
    const bool smooth = options.sampling == RenderSampling::smooth;
    double c, s;
    turn_of(e.angle_degrees - 90.0, c, s);
    const double px = e.position_x + 0.5, py = e.position_y + 0.5;
    const double ox = e.offset_x + 0.5, oy = e.offset_y + 0.5;

    // The part of bitmap space whose samples can be non-transparent: the pixels themselves for
    // nearest; for smooth, further by the reach of a canvas pixel's sample points.
    const double margin = smooth ? 0.75 / k : 0.0;
    const double lo = -margin;
    const double hi_u = w + margin;
    const double hi_v = h + margin;

    // Smooth: bitmap offsets, from a canvas pixel's centre, of its sample points in 16.16 fixed
    // point, then of the corners of their bounding square.
    std::int32_t fixed_u[smooth_samples + 4], fixed_v[smooth_samples + 4];
    auto set_offset = [&](int q, double gx, double gy) {
        fixed_u[q] = static_cast<std::int32_t>(std::lround((gx * c + gy * s) / k * 65536.0));
        fixed_v[q] = static_cast<std::int32_t>(std::lround((-gx * s + gy * c) / k * 65536.0));
    };
    for (int q = 0; q < smooth_samples; ++q)
        set_offset(q, (q + 0.5) / smooth_samples - 0.5, (smooth_rows[q] + 0.5) / smooth_samples - 0.5);
    constexpr double reach = 0.5 - 0.5 / smooth_samples;
    set_offset(smooth_samples, -reach, -reach);
    set_offset(smooth_samples + 1, reach, -reach);
    set_offset(smooth_samples + 2, -reach, reach);
    set_offset(smooth_samples + 3, reach, reach);

    // Canvas bounding box of that region, turned.
    double min_x = 1e30, max_x = -1e30, min_y = 1e30, max_y = -1e30;
    for (double u : {lo, hi_u})
        for (double v : {lo, hi_v}) {
            const double dx = px + c * (u - ox) - s * (v - oy);
            const double dy = py + s * (u - ox) + c * (v - oy);
            min_x = std::min(min_x, dx), max_x = std::max(max_x, dx);
            min_y = std::min(min_y, dy), max_y = std::max(max_y, dy);
        }
    // Clamped as doubles first: a module may place an element anywhere.
    auto clamp_to = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit))); };
    const int x_begin = clamp_to(std::floor(min_x * k) - 1, out.width);
    const int x_end = clamp_to(std::ceil(max_x * k) + 1, out.width);
    const int y_begin = clamp_to(std::floor(min_y * k) - 1, out.height);
    const int y_end = clamp_to(std::ceil(max_y * k) + 1, out.height);
    if (x_begin >= x_end || y_begin >= y_end) return;

    // Along a canvas row, bitmap coordinates change by (c, -s) / K per pixel.
    const double du = c / k, dv = -s / k;
    for (int y = y_begin; y < y_end; ++y) {
        const double cy = (y + 0.5) / k - py;
        const double cx = (x_begin + 0.5) / k - px;
        const double u0 = ox + c * cx + s * cy;
        const double v0 = oy - s * cx + c * cy;

        // Pixels n steps from x_begin with lo < u0 + n du < hi_u and lo < v0 + n dv < hi_v.
        double n_min = 0, n_max = x_end - 1 - x_begin;
        auto limit = [&](double start, double step, double high) {
            if (std::fabs(step) < 1e-12) {
                if (start <= lo || start >= high) n_max = -1;
                return;
            }
            const double a = (lo - start) / step, b = (high - start) / step;
            n_min = std::max(n_min, std::min(a, b));
            n_max = std::min(n_max, std::max(a, b));
        };
        limit(u0, du, hi_u);
        limit(v0, dv, hi_v);
        if (n_min > n_max) continue;
        const int n_begin = std::max(0, static_cast<int>(std::floor(n_min)) - 1);
        const int n_end = std::min(x_end - x_begin, static_cast<int>(std::ceil(n_max)) + 2);

        std::uint8_t* row = out.pixel(x_begin, y);
        for (int n = n_begin; n < n_end; ++n) {
            const double u = u0 + n * du;
            const double v = v0 + n * dv;
            // The spans are computed loosely; a centre more than two pixels off the bitmap has
            // nothing of it under its points (and would read past the border).
            const int ci = floor_near(u), cj = floor_near(v);
            if (ci < -2 || ci >= w + 2 || cj < -2 || cj >= h + 2) continue;
            std::uint8_t* dst = row + n * 4;
            if (!smooth) {
                const std::uint32_t texel = *t.at(ci, cj);
                if (texel != 0) std::memcpy(dst, &texel, 4);
                continue;
            }
            // The centre in 16.16 fixed point, biased to stay positive.
            const std::int32_t fu = static_cast<std::int32_t>((u + fixed_bias) * 65536.0);
            const std::int32_t fv = static_cast<std::int32_t>((v + fixed_bias) * 65536.0);
            auto column = [&](int q) { return ((fu + fixed_u[q]) >> 16) - fixed_bias; };
            auto line = [&](int q) { return ((fv + fixed_v[q]) >> 16) - fixed_bias; };

            // When the corners of the points' bounding square fall in one bitmap pixel, so do all
            // the points (a pixel is convex): the canvas pixel takes that pixel whole.
            constexpr int corner = smooth_samples;
            const int i0 = column(corner), j0 = line(corner);
            if (i0 == column(corner + 1) && j0 == line(corner + 1) && i0 == column(corner + 2) &&
                j0 == line(corner + 2) && i0 == column(corner + 3) && j0 == line(corner + 3)) {
                const std::uint32_t texel = *t.at(i0, j0);
                if (texel != 0) std::memcpy(dst, &texel, 4);
                continue;
            }
            // Box filter: the mean of the pixels under the points. Bytes 0 and 2 of a word add up
            // in one 16-bit lane each, bytes 1 and 3 in the other word: 16 x 255 fits.
            std::uint32_t even = 0, odd = 0;
            for (int q = 0; q < smooth_samples; ++q) {
                const std::uint32_t texel = *t.at(column(q), line(q));
                even += texel & 0x00FF00FF;
                odd += (texel >> 8) & 0x00FF00FF;
            }
            if (odd >> 16 == 0) continue;  // no alpha under the points
            constexpr std::uint32_t to_65280 = 256 / smooth_samples;
            const std::uint32_t sum[4] = {(even & 0xFFFF) * to_65280, (odd & 0xFFFF) * to_65280,
                                          (even >> 16) * to_65280, (odd >> 16) * to_65280};
            for (int ch = 0; ch < 4; ++ch) dst[ch] = over(sum[ch], sum[3], dst[ch]);
        }
    }
}

// Canvas coordinate of a non-turning element's top-left corner.
std::int64_t origin(int position, int offset, int k) { return (static_cast<std::int64_t>(position) - offset) * k; }

void fill_ground(const GroundColour& ground, RgbaImage& out)
{
    const std::uint8_t colour[4] = {ground.rgb.r, ground.rgb.g, ground.rgb.b, 255};
    if (ground.transparent) {
        std::fill(out.pixels.begin(), out.pixels.end(), std::uint8_t{0});
        return;
    }
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) std::memcpy(out.pixels.data() + i, colour, 4);
}

}  // namespace

struct FrameRenderer::Caches {
    std::vector<Texture> textures;
    std::vector<RunImage> run_images;

    // The panel with the frame's leading non-turning elements on it.
    struct BaseLayer {
        GroundColour ground;
        int scale = 0;
        int width = 0, height = 0;
        struct Part {
            BitmapKey key;
            std::int64_t left, top;
            bool operator==(const Part&) const = default;
        };
        std::vector<Part> parts;
        std::vector<std::uint8_t> pixels;
    } base;

    const Texture& texture(const Bitmap8& b)
    {
        for (const Texture& t : textures)
            if (t.key == key_of(b)) return t;
        textures.push_back(make_texture(b));
        return textures.back();
    }
    const RunImage& run_image(const Bitmap8& b)
    {
        for (const RunImage& s : run_images)
            if (s.key == key_of(b)) return s;
        run_images.push_back(make_run_image(b));
        return run_images.back();
    }
};

FrameRenderer::FrameRenderer() : caches_(new Caches) {}
FrameRenderer::~FrameRenderer() { delete caches_; }
void FrameRenderer::forget() { *caches_ = Caches{}; }

void FrameRenderer::draw(const std::vector<PlacedElement>& elements, const RenderOptions& options, RgbaImage& out)
{
    if (options.canvas_width <= 0 || options.canvas_height <= 0 || options.scale < 1 ||
        options.scale > render_max_scale ||
        static_cast<std::int64_t>(options.canvas_width) * options.canvas_height * options.scale * options.scale >
            render_max_canvas_pixels) {
        out = RgbaImage{};
        return;
    }
    const int k = options.scale;
    out.width = options.canvas_width * k;
    out.height = options.canvas_height * k;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);

    // Leading non-turning elements make the base layer.
    std::size_t first_turned = 0;
    std::vector<Caches::BaseLayer::Part> parts;
    for (; first_turned < elements.size(); ++first_turned) {
        const PlacedElement& e = elements[first_turned];
        if (e.rotated) break;
        if (!e.bitmap) continue;
        parts.push_back({key_of(*e.bitmap), origin(e.position_x, e.offset_x, k), origin(e.position_y, e.offset_y, k)});
    }
    Caches::BaseLayer& base = caches_->base;
    if (!(base.ground == options.ground && base.scale == k && base.width == out.width && base.height == out.height &&
          base.parts == parts)) {
        fill_ground(options.ground, out);
        for (std::size_t i = 0; i < first_turned; ++i) {
            const PlacedElement& e = elements[i];
            if (!e.bitmap) continue;
            blit_runs(caches_->run_image(*e.bitmap), k, origin(e.position_x, e.offset_x, k),
                      origin(e.position_y, e.offset_y, k), out);
        }
        base.ground = options.ground;
        base.scale = k;
        base.width = out.width;
        base.height = out.height;
        base.parts = parts;
        base.pixels = out.pixels;
    } else {
        std::memcpy(out.pixels.data(), base.pixels.data(), out.pixels.size());
    }

    for (std::size_t i = first_turned; i < elements.size(); ++i) {
        const PlacedElement& e = elements[i];
        if (!e.bitmap) continue;
        if (e.rotated)
            draw_turned(caches_->texture(*e.bitmap), e, options, out);
        else
            blit_runs(caches_->run_image(*e.bitmap), k, origin(e.position_x, e.offset_x, k),
                      origin(e.position_y, e.offset_y, k), out);
    }
}

RgbaImage FrameRenderer::draw(const std::vector<PlacedElement>& elements, const RenderOptions& options)
{
    RgbaImage out;
    draw(elements, options, out);
    return out;
}

std::vector<std::uint8_t> render_to_straight(const RgbaImage& image)
{
    std::vector<std::uint8_t> straight(image.pixels);
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const unsigned a = straight[i + 3];
        if (a == 255) continue;
        for (int ch = 0; ch < 3; ++ch)
            straight[i + ch] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (straight[i + ch] * 255u + a / 2) / a));
    }
    return straight;
}

void render_from_straight(RgbaImage& image)
{
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const unsigned a = image.pixels[i + 3];
        if (a == 255) continue;
        for (int ch = 0; ch < 3; ++ch) image.pixels[i + ch] = static_cast<std::uint8_t>((image.pixels[i + ch] * a + 127) / 255);
    }
}

}  // namespace panelhost
