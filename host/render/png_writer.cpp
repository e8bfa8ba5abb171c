// png_writer.cpp - PNG and APNG chunks around rows filtered here and deflated by zlib.
#include "render/png_writer.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

namespace panelhost {

namespace {

// Measured on the shipped gauges' frames (283 x 284, RGB). Whole images (render, numbered
// frames): every row filtered with "up" (the byte above subtracted) and deflated with zlib's
// run-length strategy gives 80.6 KB a frame in about 6 ms; the five-filter heuristic (per row the
// filter of the least sum of residues) with level 6 gives 82.5 KB in 35 ms. A dial's rows repeat
// the row above almost everywhere but under the needles, so "up" leaves long runs of zeros, which
// is what the run-length strategy packs.
// An animation's frames are cut to what changed (png_compress_change): mostly the needles' edges
// over the dial's marks and numerals, whose few colours repeat along and across the rows. There
// the rows are best left unfiltered, for zlib's match search to find the repeats: over the 300
// regions of an rpm.3 sweep (13,800 pixels each on average), unfiltered rows at level 7 give
// 10.8 KB a region in 3.3 ms (level 6: 11.0 KB in 2.2 ms; level 8: 10.7 KB in 12 ms; level 9:
// 10.65 KB in 18 ms), while "up" at level 9 gives 16.1 KB, the five-filter heuristic per row 17.2
// KB and a choice per row by the least entropy 12.5 KB. The first frame, whole and unfiltered at
// level 7, is about 47 KB (78 KB with "up").
constexpr int whole_level = 6;  // ignored by Z_RLE but for 0 (store)
constexpr int whole_strategy = Z_RLE;
constexpr std::uint8_t whole_filter = 2;  // up
constexpr int region_level = 7;
constexpr int region_strategy = Z_DEFAULT_STRATEGY;
constexpr std::uint8_t region_filter = 0;  // none
constexpr int whole_memory_level = 8;
constexpr int region_memory_level = 9;     // zlib's largest hash table: a little smaller, as fast

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// One chunk: length, type, data, CRC of type and data. zlib's lengths are uInt: a chunk's data
// is always far below 4 GB here (an image is at most render_max_canvas_pixels).
void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size)
{
    put32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(4 + size));
    put32(out, static_cast<std::uint32_t>(crc));
}

void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data)
{
    put_chunk(out, type, data.data(), data.size());
}

void put_header(std::vector<std::uint8_t>& out, const PngImageData& data)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), signature, signature + 8);
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(data.width));
    put32(ihdr, static_cast<std::uint32_t>(data.height));
    ihdr.push_back(8);                          // bits per channel
    ihdr.push_back(data.with_alpha ? 6 : 2);    // colour type: RGBA or RGB
    ihdr.push_back(0);                          // compression: deflate
    ihdr.push_back(0);                          // filter method: adaptive, five filters
    ihdr.push_back(0);                          // no interlace
    put_chunk(out, "IHDR", ihdr);
}

bool usable(const PngImageData& data) { return data.width > 0 && data.height > 0 && !data.zlib.empty(); }

// The rows of `image` from (x, y), width x height, as the file's channels (straight, alpha dropped
// unless with_alpha), each row filtered with `filter`: 0 none or 2 up.
std::vector<std::uint8_t> filtered_rows(const RgbaImage& image, int x, int y, int width, int height, bool with_alpha,
                                        std::uint8_t filter)
{
    RgbaImage part;
    part.width = width;
    part.height = height;
    part.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int r = 0; r < height; ++r)
        std::memcpy(part.pixel(0, r), image.pixel(x, y + r), static_cast<std::size_t>(width) * 4);
    const std::vector<std::uint8_t> straight = render_to_straight(part);
    const int bpp = with_alpha ? 4 : 3;
    const std::size_t length = static_cast<std::size_t>(width) * bpp;
    std::vector<std::uint8_t> filtered((length + 1) * height);
    std::vector<std::uint8_t> row(length), above(length, 0);
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* source = straight.data() + static_cast<std::size_t>(r) * width * 4;
        if (with_alpha) std::memcpy(row.data(), source, length);
        else
            for (int i = 0; i < width; ++i) std::memcpy(&row[static_cast<std::size_t>(i) * 3], source + i * 4, 3);
        std::uint8_t* out = filtered.data() + (length + 1) * r;
        out[0] = filter;
        if (filter == whole_filter)
            for (std::size_t i = 0; i < length; ++i) out[1 + i] = static_cast<std::uint8_t>(row[i] - above[i]);
        else
            std::memcpy(out + 1, row.data(), length);
        above.swap(row);
    }
    return filtered;
}

// Deflates `filtered` into data.zlib; false if zlib fails.
bool deflate_rows(const std::vector<std::uint8_t>& filtered, int level, int memory_level, int strategy, PngImageData& data)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, memory_level, strategy) != Z_OK) return false;
    data.zlib.resize(deflateBound(&z, static_cast<uLong>(filtered.size())));
    z.next_in = const_cast<std::uint8_t*>(filtered.data());
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = data.zlib.data();
    z.avail_out = static_cast<uInt>(data.zlib.size());
    const int status = deflate(&z, Z_FINISH);
    const uLong written = z.total_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END) return false;
    data.zlib.resize(written);
    return true;
}

// The region (x, y, width, height) of `image`, at that offset, compressed the way of a region.
PngImageData png_compress_region(const RgbaImage& image, int x, int y, int width, int height, bool with_alpha)
{
    PngImageData data;
    data.width = width;
    data.height = height;
    data.x = x;
    data.y = y;
    data.with_alpha = with_alpha;
    if (!deflate_rows(filtered_rows(image, x, y, width, height, with_alpha, region_filter), region_level,
                      region_memory_level, region_strategy, data))
        return PngImageData{};
    return data;
}

}  // namespace

PngImageData png_compress(const RgbaImage& image, bool with_alpha)
{
    PngImageData data;
    if (image.width <= 0 || image.height <= 0) return data;
    data.width = image.width;
    data.height = image.height;
    data.with_alpha = with_alpha;
    if (!deflate_rows(filtered_rows(image, 0, 0, image.width, image.height, with_alpha, whole_filter), whole_level,
                      whole_memory_level, whole_strategy, data))
        return PngImageData{};
    return data;
}

PngImageData png_compress_change(const RgbaImage& image, const RgbaImage* previous, bool with_alpha)
{
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return {};
    if (!previous || image.width != previous->width || image.height != previous->height ||
        image.pixels.size() != previous->pixels.size())
        return png_compress_region(image, 0, 0, image.width, image.height, with_alpha);
    // Rows first (whole rows compare fastest), then the columns within the rows that differ.
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
    int top = 0, bottom = image.height - 1;
    while (top < image.height && std::memcmp(image.pixel(0, top), previous->pixel(0, top), row_bytes) == 0) ++top;
    if (top == image.height) {
        PngImageData same = png_compress_region(image, 0, 0, 1, 1, with_alpha);
        same.unchanged = true;
        return same;
    }
    while (std::memcmp(image.pixel(0, bottom), previous->pixel(0, bottom), row_bytes) == 0) --bottom;
    int left = image.width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < left; ++x)
            if (std::memcmp(image.pixel(x, y), previous->pixel(x, y), 4) != 0) {
                left = x;
                break;
            }
        for (int x = image.width - 1; x > right; --x)
            if (std::memcmp(image.pixel(x, y), previous->pixel(x, y), 4) != 0) {
                right = x;
                break;
            }
    }
    return png_compress_region(image, left, top, right - left + 1, bottom - top + 1, with_alpha);
}

std::vector<std::uint8_t> png_file(const PngImageData& data)
{
    std::vector<std::uint8_t> out;
    if (!usable(data)) return out;
    out.reserve(data.zlib.size() + 64);
    put_header(out, data);
    put_chunk(out, "IDAT", data.zlib);
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

ApngBuilder::ApngBuilder(std::uint32_t frames, ApngDelay delay) : frames_(frames), delay_(delay) {}

bool ApngBuilder::add(const PngImageData& frame)
{
    if (!usable(frame) || added_ >= frames_ || delay_.numerator == 0 || delay_.denominator == 0) return false;
    if (added_ == 0) {
        if (frame.x != 0 || frame.y != 0) return false;
        width_ = frame.width;
        height_ = frame.height;
        with_alpha_ = frame.with_alpha;
        put_header(file_, frame);
        std::vector<std::uint8_t> actl;
        put32(actl, frames_);  // frames: the count the file holds, set again by finish
        put32(actl, 0);        // loops: forever
        actl_at_ = file_.size();
        put_chunk(file_, "acTL", actl);
    } else if (frame.with_alpha != with_alpha_ || frame.x < 0 || frame.y < 0 || frame.width > width_ - frame.x ||
               frame.height > height_ - frame.y) {
        return false;
    } else if (frame.unchanged) {
        // The last frame stays on screen one delay longer: its fcTL's delay numerator grows, and
        // that chunk's CRC is made again (length 4, type 4, then the delay at byte 20 of the data).
        std::uint8_t* fctl = file_.data() + last_fctl_at_;
        const std::uint32_t shown = std::uint32_t{fctl[8 + 20]} << 8 | fctl[8 + 21];
        if (shown + delay_.numerator <= 0xFFFF) {
            const std::uint32_t longer = shown + delay_.numerator;
            fctl[8 + 20] = static_cast<std::uint8_t>(longer >> 8);
            fctl[8 + 21] = static_cast<std::uint8_t>(longer);
            const uLong crc = crc32(0L, fctl + 4, 4 + 26);
            for (int i = 0; i < 4; ++i) fctl[8 + 26 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            ++added_;
            return true;
        }
    }
    std::vector<std::uint8_t> fctl;
    put32(fctl, sequence_++);
    put32(fctl, static_cast<std::uint32_t>(frame.width));
    put32(fctl, static_cast<std::uint32_t>(frame.height));
    put32(fctl, static_cast<std::uint32_t>(frame.x));
    put32(fctl, static_cast<std::uint32_t>(frame.y));
    put16(fctl, delay_.numerator);
    put16(fctl, delay_.denominator);
    fctl.push_back(0);  // dispose: none (the canvas keeps this frame; the next one covers what changed)
    fctl.push_back(0);  // blend: source (the region replaces the canvas under it, alpha and all)
    last_fctl_at_ = file_.size();
    put_chunk(file_, "fcTL", fctl);
    if (added_ == 0) {
        put_chunk(file_, "IDAT", frame.zlib);
    } else {
        std::vector<std::uint8_t> fdat;
        fdat.reserve(frame.zlib.size() + 4);
        put32(fdat, sequence_++);
        fdat.insert(fdat.end(), frame.zlib.begin(), frame.zlib.end());
        put_chunk(file_, "fdAT", fdat);
    }
    ++added_;
    ++written_;
    return true;
}

std::vector<std::uint8_t> ApngBuilder::finish()
{
    if (added_ == 0 || added_ != frames_) return {};
    // acTL counts the fcTL chunks the file holds: fewer than the frames added when some repeated.
    std::uint8_t* actl = file_.data() + actl_at_;
    for (int i = 0; i < 4; ++i) actl[8 + i] = static_cast<std::uint8_t>(written_ >> (24 - 8 * i));
    const uLong crc = crc32(0L, actl + 4, 4 + 8);
    for (int i = 0; i < 4; ++i) actl[8 + 8 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    put_chunk(file_, "IEND", nullptr, 0);
    std::vector<std::uint8_t> out;
    out.swap(file_);
    added_ = frames_ + 1;  // finished: no more frames, no second file
    return out;
}

ApngDelay apng_delay_for_rate(double rate)
{
    if (!(rate >= 1 && rate <= 1000)) return {};
    // A whole rate is exact (1 / rate); otherwise a denominator of 1000 keeps the error below 0.1 %.
    if (rate == std::floor(rate)) return {1, static_cast<std::uint16_t>(rate)};
    const double numerator = std::round(1000.0 / rate);
    return {static_cast<std::uint16_t>(numerator < 1 ? 1 : numerator), 1000};
}

}  // namespace panelhost
