// resample.cpp - area averaging of premultiplied RGBA (see resample.h).
//
// Each output column is a short list of (source column, weight) with weights summing to 1, the
// same for rows; the rows pass writes floats, the columns pass rounds to bytes.
#include "render/resample.h"

#include <algorithm>
#include <cmath>

namespace panelhost {

namespace {

struct Tap {
    int source;
    float weight;
};

// For every output index, the source indices its cell covers and by how much. Exact in
// integers: output cell x covers source [x * n, (x + 1) * n) / m in units of 1 / m.
std::vector<std::vector<Tap>> taps_for(int n, int m)
{
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(m));
    for (int x = 0; x < m; ++x) {
        const std::int64_t lo = std::int64_t{x} * n, hi = std::int64_t{x + 1} * n;  // in source units times m
        for (std::int64_t s = lo / m; s * m < hi; ++s) {
            const std::int64_t a = std::max(lo, s * m), b = std::min(hi, (s + 1) * m);
            if (b > a) taps[x].push_back({static_cast<int>(s), static_cast<float>(static_cast<double>(b - a) / n)});
        }
    }
    return taps;
}

}  // namespace

void render_resample_area(const RgbaImage& in, int width, int height, RgbaImage& out)
{
    if (in.width <= 0 || in.height <= 0 || width < 1 || height < 1 ||
        static_cast<std::int64_t>(width) * height > render_max_canvas_pixels) {
        out = RgbaImage{};
        return;
    }
    if (width == in.width && height == in.height) {
        out = in;
        return;
    }
    const auto columns = taps_for(in.width, width);
    const auto rows = taps_for(in.height, height);
    // Rows pass: every source row to `width` float pixels.
    std::vector<float> across(static_cast<std::size_t>(width) * in.height * 4);
    for (int y = 0; y < in.height; ++y) {
        const std::uint8_t* src = in.pixel(0, y);
        float* dst = across.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (const Tap& t : columns[x])
                for (int ch = 0; ch < 4; ++ch) sum[ch] += t.weight * src[t.source * 4 + ch];
            for (int ch = 0; ch < 4; ++ch) dst[x * 4 + ch] = sum[ch];
        }
    }
    // Columns pass, rounded to bytes.
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    std::vector<float> sum(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (const Tap& t : rows[y]) {
            const float* src = across.data() + static_cast<std::size_t>(t.source) * width * 4;
            for (int i = 0; i < width * 4; ++i) sum[i] += t.weight * src[i];
        }
        std::uint8_t* dst = out.pixel(0, y);
        for (int i = 0; i < width * 4; ++i)
            dst[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[i]), 0L, 255L));
    }
}

int render_scale_for_width(int width, int dial_width)
{
    if (width <= 0 || dial_width <= 0) return 0;
    return std::max(1, (width + dial_width - 1) / dial_width);
}

int render_height_for_width(int width, int dial_width, int dial_height)
{
    if (width <= 0 || dial_width <= 0 || dial_height <= 0) return 0;
    const std::int64_t h = (std::int64_t{dial_height} * width * 2 + dial_width) / (2 * std::int64_t{dial_width});
    return static_cast<int>(std::max<std::int64_t>(1, h));
}

}  // namespace panelhost
