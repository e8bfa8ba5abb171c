// resample.cpp - area averaging of premultiplied RGBA (see resample.h).
//
// Each output column is a short list of (source column, weight) with weights summing to 1, the
// same for rows; the rows pass writes floats, the columns pass rounds to bytes.
#include "render/resample.h"

#include "render/draw_settings.h"

#include <algorithm>
#include <cmath>

namespace panelhost {

// Walks the source cells under each output cell in whole units, so no float error creeps in. With
// n = 3 and m = 2, output 0 covers units [0, 3) and source cell 0 covers [0, 2), which gives
// weights 10923 and 5461, together 16384.
void AreaResampler::make_taps(int n, int m, Taps& taps)
{
    // A table already made for this pair of sizes is kept, so frames of one size pay for it once.
    if (taps.from == n && taps.to == m) return;
    taps = Taps{n, m, {}, {}, {}};
    // Output cell x covers source [x * n, (x + 1) * n) / m; in units of 1 / m, exactly. Each
    // cell's weights are rounded to 1 / 2^14 with the remainder on its largest tap, so that they
    // sum to exactly 1.
    for (int x = 0; x < m; ++x) {
        const int first = static_cast<int>(taps.source.size());
        taps.first.push_back(first);
        const std::int64_t lo = std::int64_t{x} * n, hi = std::int64_t{x + 1} * n;
        std::uint32_t total = 0;
        int largest = first;
        for (std::int64_t s = lo / m; s * m < hi; ++s) {
            const std::int64_t a = std::max(lo, s * m), b = std::min(hi, (s + 1) * m);
            if (b <= a) continue;
            const auto w = static_cast<std::uint32_t>(((b - a) * (std::int64_t{1} << 14) + n / 2) / n);
            taps.source.push_back(static_cast<int>(s));
            taps.weight.push_back(w);
            total += w;
            if (w > taps.weight[static_cast<std::size_t>(largest)]) largest = static_cast<int>(taps.weight.size()) - 1;
        }
        // The subtraction is unsigned and may wrap, yet the sum still comes out right. Six equal
        // taps round to 2731 each, 16386 in all, so the largest drops to 2729; three equal taps
        // give 16383 and the first gains 1.
        taps.weight[static_cast<std::size_t>(largest)] += (1u << 14) - total;  // total is within a few units of 2^14
    }
    // The extra entry lets the passes read first[x + 1] for the last output cell too.
    taps.first.push_back(static_cast<int>(taps.source.size()));
}

// Runs the rows pass over the whole source before any output row is summed, because an output row
// may read several source rows. `in` must not be the same object as `out`, which gets its new size
// before `in` is read.
void AreaResampler::resample(const RgbaImage& in, int width, int height, RgbaImage& out)
{
    if (in.width <= 0 || in.height <= 0 || width < 1 || height < 1 ||
        static_cast<std::int64_t>(width) * height > render_max_canvas_pixels) {
        out = RgbaImage{};
        return;
    }
    // This path leaves the tap tables alone. They are set together and only when a size differs,
    // so they never both describe an unchanged size, and resample_changed at equal sizes ends up
    // here as well.
    if (width == in.width && height == in.height) {
        out = in;
        return;
    }
    make_taps(in.width, width, columns_);
    make_taps(in.height, height, rows_);
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // One row per source row but already at the output width, four channels per cell.
    across_.resize(static_cast<std::size_t>(width) * 4 * in.height);
    sum_.resize(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < in.height; ++y) rows_pass(in, y, 0, width);
    for (int y = 0; y < height; ++y) columns_pass(y, 0, width, out);
}

namespace {

using RowSpan = AreaResampler::RowSpan;

// Grows `span` to the smallest single span holding both, gap included: {2, 4} and {10, 12} give
// {2, 12}. Empty spans are passed over, since their zeros would otherwise pull the left end to
// column 0.
void widen(RowSpan& span, const RowSpan& by)
{
    if (by.right <= by.left) return;
    if (span.right <= span.left) span = by;
    else span = {std::min(span.left, by.left), std::max(span.right, by.right)};
}

}  // namespace

// Works in two steps: changed source spans mark the output cells to redo, then those cells mark
// the source cells they need. The caller must pass the `out` of the previous frame untouched; only
// its size can be checked here.
void AreaResampler::resample_changed(const RgbaImage& in, int width, int height, const std::vector<RowSpan>& changed, RgbaImage& out)
{
    if (out.width != width || out.height != height || columns_.from != in.width || columns_.to != width ||
        rows_.from != in.height || rows_.to != height || out.pixels.size() != static_cast<std::size_t>(width) * height * 4 ||
        changed.size() != static_cast<std::size_t>(in.height)) {
        resample(in, width, height, out);
        return;
    }
    // The output cells whose source spans meet a changed span, widened by one for the spans' ends.
    auto output_columns = [&](const RowSpan& s) -> RowSpan {
        if (s.right <= s.left) return {};
        // Going from 283 to 150 columns, the span [100, 110) becomes [52, 60): 53 less one, and 59
        // plus one.
        const int left = std::max(0, static_cast<int>(std::int64_t{s.left} * width / in.width) - 1);
        const int right = std::min(width, static_cast<int>((std::int64_t{s.right} * width + in.width - 1) / in.width) + 1);
        return {left, right};
    };
    output_spans_.assign(static_cast<std::size_t>(height), RowSpan{});
    source_spans_.assign(static_cast<std::size_t>(in.height), RowSpan{});
    for (int y = 0; y < height; ++y)
        for (int t = rows_.first[y]; t < rows_.first[y + 1]; ++t)
            widen(output_spans_[y], output_columns(changed[rows_.source[t]]));
    // Every source row an output row to redo reads, over that row's columns.
    for (int y = 0; y < height; ++y)
        for (int t = rows_.first[y]; t < rows_.first[y + 1]; ++t) widen(source_spans_[rows_.source[t]], output_spans_[y]);
    // A source row without changes of its own is still passed over when an output row to redo
    // reads it.
    for (int y = 0; y < in.height; ++y)
        if (source_spans_[y].right > source_spans_[y].left) rows_pass(in, y, source_spans_[y].left, source_spans_[y].right);
    for (int y = 0; y < height; ++y)
        if (output_spans_[y].right > output_spans_[y].left) columns_pass(y, output_spans_[y].left, output_spans_[y].right, out);
}

// Cells are written at their absolute column, so a partial span lands where a whole pass would put
// it.
void AreaResampler::rows_pass(const RgbaImage& in, int y, int x0, int x1)
{
    // In 1 / 256: at most 255 x 256, 16 bits.
    const std::uint8_t* src = in.pixel(0, y);
    std::uint16_t* dst = across_.data() + static_cast<std::size_t>(y) * columns_.to * 4;
    for (int x = x0; x < x1; ++x) {
        std::uint32_t r = 0, g = 0, b = 0, a = 0;
        for (int t = columns_.first[x]; t < columns_.first[x + 1]; ++t) {
            const std::uint32_t w = columns_.weight[t];
            const std::uint8_t* p = src + columns_.source[t] * 4;
            r += w * p[0], g += w * p[1], b += w * p[2], a += w * p[3];
        }
        // Weights sum to 2^14, so dropping 6 bits leaves 8 fractional ones; adding 32 rounds. A
        // channel of 255 gives exactly 65280, which still fits 16 bits.
        dst[x * 4] = static_cast<std::uint16_t>((r + 32) >> 6);
        dst[x * 4 + 1] = static_cast<std::uint16_t>((g + 32) >> 6);
        dst[x * 4 + 2] = static_cast<std::uint16_t>((b + 32) >> 6);
        dst[x * 4 + 3] = static_cast<std::uint16_t>((a + 32) >> 6);
    }
}

void AreaResampler::columns_pass(int y, int x0, int x1, RgbaImage& out)
{
    // 2^14 x 65280 fits 32 bits; rounded to bytes.
    const std::size_t n = static_cast<std::size_t>(columns_.to) * 4;
    const int i0 = x0 * 4, i1 = x1 * 4;
    std::uint32_t* sum = sum_.data();
    std::fill(sum + i0, sum + i1, 0u);
    for (int t = rows_.first[y]; t < rows_.first[y + 1]; ++t) {
        const std::uint32_t w = rows_.weight[t];
        const std::uint16_t* src = across_.data() + static_cast<std::size_t>(rows_.source[t]) * n;
        for (int i = i0; i < i1; ++i) sum[i] += w * src[i];
    }
    std::uint8_t* dst = out.pixel(0, y);
    // The sum carries 14 + 8 fractional bits, hence the shift by 22 with half of that added first.
    // A full channel, 65280 x 2^14, comes back as 255.
    for (int i = i0; i < i1; ++i) dst[i] = static_cast<std::uint8_t>((sum[i] + (1u << 21)) >> 22);
}

void render_resample_area(const RgbaImage& in, int width, int height, RgbaImage& out)
{
    AreaResampler().resample(in, width, height, out);
}

// A positive width takes precedence over the scale setting.
int draw_scale(const DrawSettings& settings, int dial_width)
{
    return settings.width > 0 ? render_scale_for_width(settings.width, dial_width) : settings.scale;
}

int render_scale_for_width(int width, int dial_width)
{
    if (width <= 0 || dial_width <= 0) return 0;
    // Division rounded up: width 300 on a 283 dial gives 582 / 283 = 2, while 566 gives 848 / 283,
    // also 2.
    return std::max(1, (width + dial_width - 1) / dial_width);
}

int render_height_for_width(int width, int dial_width, int dial_height)
{
    if (width <= 0 || dial_width <= 0 || dial_height <= 0) return 0;
    // Rounds to nearest in integers by doubling both sides: a 283 x 284 dial at width 150 gives
    // 85483 / 566 = 151.
    const std::int64_t h = (std::int64_t{dial_height} * width * 2 + dial_width) / (2 * std::int64_t{dial_width});
    return static_cast<int>(std::max<std::int64_t>(1, h));
}

}  // namespace panelhost
