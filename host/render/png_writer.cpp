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
// regions of an rpm.3 sweep (13,800 pixels each on average), written whole (blended source),
// unfiltered rows at level 7 give 10.8 KB a region in 3.3 ms (level 6: 11.0 KB in 2.2 ms; level 8:
// 10.7 KB in 12 ms; level 9: 10.65 KB in 18 ms), while "up" at level 9 gives 16.1 KB, the
// five-filter heuristic per row 17.2 KB and a choice per row by the least entropy 12.5 KB.
// Blended over, the unchanged pixels of a region are all the key's colour (or transparent black),
// long runs that cost next to nothing: the 300-frame rpm.3 sweep is 802 KB at level 7 (3.3 MB
// blended source), 783 KB at level 8, 778 KB at level 9; single-threaded, level 8 adds about
// 0.3 ms a frame to level 7 and level 9 about 1 ms. Unfiltered still wins: "sub" at level 7 gives
// 1.02 MB, "up" 1.03 MB, and zlib's run-length strategy 3.8 MB unfiltered, 1.2 MB with "up".
// Over is used wherever it is allowed, with no trial of source: of the 1,800 regions of 301-frame
// sweeps of rpm.3, rpm.4 and the fuel gauge on a grey and a transparent ground, one (the fuel
// gauge's) came out no larger written whole; on average a region is 2.4 KB over and 10.9 KB
// source for the RPM gauges, 2.0 KB and 3.0 KB for the fuel gauge.
// The first frame, whole and unfiltered at level 7, is about 47 KB (78 KB with "up").
constexpr int whole_level = 6;  // ignored by Z_RLE but for 0 (store)
constexpr int whole_strategy = Z_RLE;
constexpr std::uint8_t whole_filter = 2;  // up
constexpr int region_level = 7;             // a region blended source
constexpr int over_level = 8;               // a region blended over, its unchanged pixels transparent
constexpr int region_strategy = Z_DEFAULT_STRATEGY;
constexpr std::uint8_t region_filter = 0;  // none
constexpr int whole_memory_level = 8;
constexpr int region_memory_level = 9;     // zlib's largest hash table: a little smaller, as fast
constexpr std::uint32_t key_series_start = 0xFE01FD;
constexpr std::uint32_t key_series_stride = 0x9E3779;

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

bool is_key(const std::uint8_t* straight, const PngColourKey& key)
{
    return straight[0] == key.red && straight[1] == key.green && straight[2] == key.blue;
}

// Straight RGBA of the region (x, y, width, height) of `image`.
std::vector<std::uint8_t> straight_region(const RgbaImage& image, int x, int y, int width, int height)
{
    RgbaImage part;
    part.width = width;
    part.height = height;
    part.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int r = 0; r < height; ++r)
        std::memcpy(part.pixel(0, r), image.pixel(x, y + r), static_cast<std::size_t>(width) * 4);
    return render_to_straight(part);
}

// Straight RGBA pixels, width x height, as the file's channels (alpha dropped unless with_alpha),
// each row filtered with `filter`: 0 none, 1 sub or 2 up.
std::vector<std::uint8_t> filtered_rows(const std::vector<std::uint8_t>& straight, int width, int height,
                                        bool with_alpha, std::uint8_t filter)
{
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
        if (filter == 2)
            for (std::size_t i = 0; i < length; ++i) out[1 + i] = static_cast<std::uint8_t>(row[i] - above[i]);
        else if (filter == 1)
            for (std::size_t i = 0; i < length; ++i)
                out[1 + i] = static_cast<std::uint8_t>(row[i] - (i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0));
        else
            std::memcpy(out + 1, row.data(), length);
        above.swap(row);
    }
    return filtered;
}

// The other way: rows as filtered_rows writes them back to straight RGBA (alpha 255 for RGB);
// false for a filter it does not write or rows of the wrong length.
bool unfiltered_pixels(const std::vector<std::uint8_t>& filtered, int width, int height, bool with_alpha,
                       std::vector<std::uint8_t>& straight)
{
    const int bpp = with_alpha ? 4 : 3;
    const std::size_t length = static_cast<std::size_t>(width) * bpp;
    if (filtered.size() != (length + 1) * height) return false;
    straight.assign(static_cast<std::size_t>(width) * height * 4, 255);
    std::vector<std::uint8_t> row(length), above(length, 0);
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* in = filtered.data() + (length + 1) * r;
        if (in[0] > 2) return false;
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t before = in[0] == 2 ? above[i] : in[0] == 1 && i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
            row[i] = static_cast<std::uint8_t>(in[1 + i] + before);
        }
        std::uint8_t* out = straight.data() + static_cast<std::size_t>(r) * width * 4;
        for (int i = 0; i < width; ++i) std::memcpy(out + i * 4, &row[static_cast<std::size_t>(i) * bpp], bpp);
        above.swap(row);
    }
    return true;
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

// Inflates a frame's zlib stream of exactly `size` bytes; false if it is not that.
bool inflate_rows(const std::uint8_t* zlib, std::size_t zlib_size, std::size_t size, std::vector<std::uint8_t>& rows)
{
    rows.resize(size);
    uLongf length = static_cast<uLongf>(size);
    return uncompress(rows.data(), &length, zlib, static_cast<uLong>(zlib_size)) == Z_OK && length == size;
}

// The region (x, y, width, height) of `image`, at that offset, compressed the way of a region:
// blended over, its pixels equal to `previous`'s transparent, when `previous` is given and the
// region allows it (see png_compress_change).
PngImageData png_compress_region(const RgbaImage& image, const RgbaImage* previous, int x, int y, int width,
                                 int height, bool with_alpha, const PngColourKey& key)
{
    PngImageData data;
    data.width = width;
    data.height = height;
    data.x = x;
    data.y = y;
    data.with_alpha = with_alpha;
    if (!with_alpha) data.key = key;
    std::vector<std::uint8_t> straight = straight_region(image, x, y, width, height);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> same;  // per pixel: equal to the frame before
    bool over = previous && (with_alpha || key.set);
    if (over) {
        same.resize(pixels);
        for (int r = 0; r < height && over; ++r)
            for (int i = 0; i < width; ++i) {
                const std::size_t at = static_cast<std::size_t>(r) * width + i;
                same[at] = std::memcmp(image.pixel(x + i, y + r), previous->pixel(x + i, y + r), 4) == 0;
                const std::uint8_t* p = &straight[at * 4];
                if (!same[at] && (with_alpha ? p[3] != 255 : is_key(p, key))) {
                    over = false;
                    break;
                }
            }
    }
    if (over) {
        const std::uint8_t clear[4] = {key.red, key.green, key.blue, 255};
        const std::uint8_t* mask = with_alpha ? nullptr : clear;
        for (std::size_t at = 0; at < pixels; ++at)
            if (same[at]) {
                if (mask) std::memcpy(&straight[at * 4], mask, 4);
                else std::memset(&straight[at * 4], 0, 4);
            }
        data.over = true;
    } else if (!with_alpha && key.set) {
        for (std::size_t at = 0; at < pixels && !data.shows_key; ++at) data.shows_key = is_key(&straight[at * 4], key);
    }
    if (!deflate_rows(filtered_rows(straight, width, height, with_alpha, region_filter),
                      data.over ? over_level : region_level, region_memory_level, region_strategy, data))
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
    if (!deflate_rows(filtered_rows(straight_region(image, 0, 0, image.width, image.height), image.width, image.height,
                                    with_alpha, whole_filter),
                      whole_level, whole_memory_level, whole_strategy, data))
        return PngImageData{};
    return data;
}

PngColourKey png_choose_key(const RgbaImage& first)
{
    // A set of the 2^24 colours, one bit each (2 MB), of the pixels of `first` as written.
    std::vector<std::uint64_t> present(std::size_t{1} << 18, 0);
    const std::vector<std::uint8_t> straight = render_to_straight(first);
    for (std::size_t i = 0; i + 3 < straight.size(); i += 4) {
        const std::uint32_t c = std::uint32_t{straight[i]} << 16 | std::uint32_t{straight[i + 1]} << 8 | straight[i + 2];
        present[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
    // The series starts at a colour unlikely in a dial's art (a green-tinged magenta), then steps by
    // an odd stride, which visits every colour before it repeats; an image has far fewer colours
    // than 2^24, so the loop ends after a few steps.
    std::uint32_t c = key_series_start;
    while (present[c >> 6] >> (c & 63) & 1) c = (c + key_series_stride) & 0xFFFFFF;
    return {true, static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
}

PngImageData png_compress_change(const RgbaImage& image, const RgbaImage* previous, bool with_alpha, PngColourKey key)
{
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return {};
    if (!previous || image.width != previous->width || image.height != previous->height ||
        image.pixels.size() != previous->pixels.size())
        return png_compress_region(image, nullptr, 0, 0, image.width, image.height, with_alpha, key);
    // Rows first (whole rows compare fastest), then the columns within the rows that differ.
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
    int top = 0, bottom = image.height - 1;
    while (top < image.height && std::memcmp(image.pixel(0, top), previous->pixel(0, top), row_bytes) == 0) ++top;
    if (top == image.height) {
        PngImageData same = png_compress_region(image, nullptr, 0, 0, 1, 1, with_alpha, key);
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
    return png_compress_region(image, previous, left, top, right - left + 1, bottom - top + 1, with_alpha, key);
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
        if (frame.x != 0 || frame.y != 0 || frame.over || frame.shows_key) return false;
        width_ = frame.width;
        height_ = frame.height;
        with_alpha_ = frame.with_alpha;
        key_ = frame.with_alpha ? PngColourKey{} : frame.key;
        put_header(file_, frame);
        if (key_.set) {
            // The key as three 16-bit samples (of which 8 bits are used).
            const std::uint8_t trns[6] = {0, key_.red, 0, key_.green, 0, key_.blue};
            put_chunk(file_, "tRNS", trns, sizeof trns);
        }
        std::vector<std::uint8_t> actl;
        put32(actl, frames_);  // frames: the count the file holds, set again by finish
        put32(actl, 0);        // loops: forever
        actl_at_ = file_.size();
        put_chunk(file_, "acTL", actl);
    } else if (frame.with_alpha != with_alpha_ || frame.x < 0 || frame.y < 0 || frame.width > width_ - frame.x ||
               frame.height > height_ - frame.y || (!with_alpha_ && !(frame.key == key_))) {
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
    if (frame.shows_key && !made_rgba_) {
        make_rgba();
        if (!made_rgba_) return false;  // a keyed file cannot show the key's colour
    }
    if (!made_rgba_) return append(frame);
    PngImageData rgba;
    return to_rgba(frame, !frame.shows_key, rgba) && append(rgba);
}

bool ApngBuilder::append(const PngImageData& frame)
{
    std::vector<std::uint8_t> fctl;
    put32(fctl, sequence_++);
    put32(fctl, static_cast<std::uint32_t>(frame.width));
    put32(fctl, static_cast<std::uint32_t>(frame.height));
    put32(fctl, static_cast<std::uint32_t>(frame.x));
    put32(fctl, static_cast<std::uint32_t>(frame.y));
    put16(fctl, delay_.numerator);
    put16(fctl, delay_.denominator);
    fctl.push_back(0);                   // dispose: none (the canvas keeps this frame; the next one covers what changed)
    fctl.push_back(frame.over ? 1 : 0);  // blend: over (transparent pixels leave the canvas) or source (replace it)
    last_fctl_at_ = file_.size();
    frames_at_.push_back({last_fctl_at_, !frame.shows_key});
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

// `frame`, RGB, as RGBA: its pixels of the file's key colour alpha 0 when key_transparent (as a
// decoder of the keyed file showed them), every pixel opaque otherwise.
bool ApngBuilder::to_rgba(const PngImageData& frame, bool key_transparent, PngImageData& out) const
{
    if (frame.with_alpha) {
        out = frame;
        return true;
    }
    std::vector<std::uint8_t> rows, straight;
    const std::size_t size = (static_cast<std::size_t>(frame.width) * 3 + 1) * frame.height;
    if (!inflate_rows(frame.zlib.data(), frame.zlib.size(), size, rows) ||
        !unfiltered_pixels(rows, frame.width, frame.height, false, straight))
        return false;
    if (key_transparent && key_.set)
        for (std::size_t at = 0; at < straight.size(); at += 4)
            if (is_key(&straight[at], key_)) std::memset(&straight[at], 0, 4);
    out = frame;
    out.with_alpha = true;
    out.key = {};
    out.shows_key = false;
    return deflate_rows(filtered_rows(straight, frame.width, frame.height, true, region_filter),
                        frame.over ? over_level : region_level, region_memory_level, region_strategy, out);
}

// Writes the file so far again as RGBA without tRNS: the same chunks in the same order, each
// frame's rows inflated and deflated again with an alpha channel. A frame whose own data cannot
// be read back (never, for data this file wrote) stops the rewrite and leaves the file keyed.
void ApngBuilder::make_rgba()
{
    std::vector<std::uint8_t> out;
    PngImageData header;
    header.width = width_;
    header.height = height_;
    header.with_alpha = true;
    put_header(out, header);
    const std::size_t actl_at = out.size();
    out.insert(out.end(), file_.begin() + static_cast<std::ptrdiff_t>(actl_at_),
               file_.begin() + static_cast<std::ptrdiff_t>(actl_at_ + 12 + 8));
    std::vector<Written> at;
    for (std::size_t k = 0; k < frames_at_.size(); ++k) {
        const std::size_t fctl_at = frames_at_[k].fctl_at, data_at = fctl_at + 12 + 26;
        const std::uint8_t* fctl = file_.data() + fctl_at + 8;
        const std::uint8_t* chunk = file_.data() + data_at;
        const std::uint32_t length = std::uint32_t{chunk[0]} << 24 | std::uint32_t{chunk[1]} << 16 |
                                     std::uint32_t{chunk[2]} << 8 | chunk[3];
        const std::size_t skip = k == 0 ? 0 : 4;  // an fdAT's sequence number
        PngImageData frame;
        frame.width = static_cast<int>(std::uint32_t{fctl[4]} << 24 | std::uint32_t{fctl[5]} << 16 |
                                       std::uint32_t{fctl[6]} << 8 | fctl[7]);
        frame.height = static_cast<int>(std::uint32_t{fctl[8]} << 24 | std::uint32_t{fctl[9]} << 16 |
                                        std::uint32_t{fctl[10]} << 8 | fctl[11]);
        frame.zlib.assign(chunk + 8 + skip, chunk + 8 + length);
        PngImageData rgba;
        if (!to_rgba(frame, frames_at_[k].key_transparent, rgba)) return;
        at.push_back({out.size(), frames_at_[k].key_transparent});
        out.insert(out.end(), file_.begin() + static_cast<std::ptrdiff_t>(fctl_at),
                   file_.begin() + static_cast<std::ptrdiff_t>(data_at));
        std::vector<std::uint8_t> data(chunk + 8, chunk + 8 + skip);
        data.insert(data.end(), rgba.zlib.begin(), rgba.zlib.end());
        put_chunk(out, k == 0 ? "IDAT" : "fdAT", data);
    }
    file_.swap(out);
    frames_at_.swap(at);
    actl_at_ = actl_at;
    last_fctl_at_ = frames_at_.empty() ? 0 : frames_at_.back().fctl_at;
    made_rgba_ = true;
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
