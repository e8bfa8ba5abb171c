// apng_reader.h - the tests' own reader of animated PNG files, written apart from panelhost's
// writer: it walks the chunks (checking every CRC with its own table), follows acTL, fcTL, IDAT
// and fdAT, hands each frame's zlib stream, re-wrapped as a plain PNG of the frame's region, to
// png_reader.h to decode, and composes the regions on the canvas as a browser shows them.
//
//   ApngRead a = apng_read(bytes);
//   a.error.empty(), a.frames.size() == a.declared_frames
//   a.frames[k].pixels      the canvas as shown while frame k is up (width x height x channels)
//   a.frames[k].region      what frame k's own data covered: x, y, width, height
//   std::vector<int> t = apng_ticks(a, 1, 30, error);   // frame shown at each 1/30 s: 0, 0, 1, 2 ...
//
// What it holds the file to: the signature; IHDR first; acTL before the first IDAT; one fcTL per
// frame, the first before IDAT and covering the whole canvas at 0,0 (so the default image is frame
// 0, what a reader without animation shows); every later region inside the canvas; dispose 0 to 2
// and blend 0 or 1; sequence numbers 0, 1, 2 ... over fcTL and fdAT in file order; as many frames
// as acTL declares; IEND last. Any break of these is an error.
//
// A colour key (tRNS) of an RGB file makes that colour transparent in every frame, whatever its
// blend, as a decoder does: the canvas is then RGBA (channels 4), the key's pixels alpha 0 and the
// rest alpha 255; `key_colour` holds the key.
//
// Composition, as the format has it: the canvas starts transparent black; before frame k is drawn,
// frame k - 1's disposal is done (none: left as it is; background: its region cleared to
// transparent black; previous: the canvas put back as it was before frame k - 1, which for frame 0
// is taken as background); then frame k's region is drawn with its blend (source: the region's
// pixels replace the canvas's, alpha and all; over: composed over them by alpha).
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "png_reader.h"  // decodes each frame

struct ApngRegion {
    int x = 0, y = 0, width = 0, height = 0;
};

struct ApngFrame {
    int width = 0, height = 0, channels = 0;  // the canvas's
    ApngRegion region;                        // the part this frame's data draws
    std::uint16_t delay_numerator = 0, delay_denominator = 0;
    int dispose = -1, blend = -1;
    std::vector<std::uint8_t> pixels;         // the canvas as shown while this frame is up
};

struct ApngRead {
    std::string error;  // "" when the file is a whole APNG
    int width = 0, height = 0;
    std::uint32_t declared_frames = 0, loops = 0;
    int colour_type = -1;                 // IHDR's: 2 RGB, 6 RGBA
    bool keyed = false;                   // an RGB file with tRNS
    std::uint8_t key_colour[3] = {0, 0, 0};
    std::vector<ApngFrame> frames;
};

namespace apng_reader_detail {

inline std::uint32_t crc(const std::uint8_t* p, std::size_t n)
{
    static std::uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        made = true;
    }
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline void put_chunk(std::string& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    std::string chunk(type, 4);
    chunk.append(reinterpret_cast<const char*>(data), size);
    const std::uint32_t c = crc(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(size >> s);
    out += chunk;
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(c >> s);
}

}  // namespace apng_reader_detail

inline ApngRead apng_read(const std::string& file)
{
    using namespace apng_reader_detail;
    ApngRead r;
    const auto* b = reinterpret_cast<const std::uint8_t*>(file.data());
    const std::size_t n = file.size();
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n < 8 || std::memcmp(b, signature, 8) != 0) return r.error = "no PNG signature", r;
    std::vector<std::uint8_t> ihdr;
    std::vector<std::vector<std::uint8_t>> streams;  // one zlib stream per frame
    bool have_actl = false, seen_idat = false, seen_iend = false;
    std::uint32_t next_sequence = 0;
    std::size_t at = 8;
    int chunk_number = 0;
    while (at < n) {
        if (n - at < 12) return r.error = "a chunk cut short at byte " + std::to_string(at), r;
        const std::uint32_t length = be32(b + at);
        if (length > n - at - 12) return r.error = "a chunk longer than the file at byte " + std::to_string(at), r;
        const std::string type(reinterpret_cast<const char*>(b + at + 4), 4);
        const std::uint8_t* data = b + at + 8;
        if (crc(b + at + 4, length + 4) != be32(data + length)) return r.error = type + " chunk with a wrong CRC", r;
        at += 12 + length;
        if (seen_iend) return r.error = "a chunk after IEND", r;
        if (chunk_number++ == 0 && type != "IHDR") return r.error = "the first chunk is " + type + ", not IHDR", r;
        if (type == "IHDR") {
            if (length != 13) return r.error = "IHDR of " + std::to_string(length) + " bytes", r;
            ihdr.assign(data, data + length);
            r.width = static_cast<int>(be32(data));
            r.height = static_cast<int>(be32(data + 4));
            r.colour_type = data[9];
        } else if (type == "tRNS") {
            if (seen_idat) return r.error = "tRNS after IDAT", r;
            if (r.colour_type != 2 || length != 6) return r.error = "tRNS of " + std::to_string(length) +
                                                                  " bytes for colour type " + std::to_string(r.colour_type), r;
            r.keyed = true;
            // Three 16-bit samples; for 8-bit channels a sample above 255 matches no pixel.
            if (data[0] || data[2] || data[4]) r.keyed = false;
            r.key_colour[0] = data[1];
            r.key_colour[1] = data[3];
            r.key_colour[2] = data[5];
        } else if (type == "acTL") {
            if (seen_idat) return r.error = "acTL after IDAT", r;
            if (length != 8) return r.error = "acTL of " + std::to_string(length) + " bytes", r;
            have_actl = true;
            r.declared_frames = be32(data);
            r.loops = be32(data + 4);
        } else if (type == "fcTL") {
            if (length != 26) return r.error = "fcTL of " + std::to_string(length) + " bytes", r;
            if (be32(data) != next_sequence++) return r.error = "fcTL out of sequence", r;
            ApngFrame f;
            f.width = r.width;
            f.height = r.height;
            const std::uint32_t w = be32(data + 4), h = be32(data + 8), x = be32(data + 12), y = be32(data + 16);
            if (w == 0 || h == 0 || x > static_cast<std::uint32_t>(r.width) || y > static_cast<std::uint32_t>(r.height) ||
                w > r.width - x || h > r.height - y)
                return r.error = "frame " + std::to_string(r.frames.size()) + ": a region outside the canvas", r;
            if (r.frames.empty() && (x != 0 || y != 0 || w != static_cast<std::uint32_t>(r.width) ||
                                     h != static_cast<std::uint32_t>(r.height)))
                return r.error = "the first frame is not the whole canvas at 0,0", r;
            f.region = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
            f.delay_numerator = static_cast<std::uint16_t>(data[20] << 8 | data[21]);
            f.delay_denominator = static_cast<std::uint16_t>(data[22] << 8 | data[23]);
            f.dispose = data[24];
            f.blend = data[25];
            if (f.dispose > 2 || f.blend > 1) return r.error = "fcTL with dispose " + std::to_string(f.dispose) +
                                                               " and blend " + std::to_string(f.blend), r;
            r.frames.push_back(f);
            streams.emplace_back();
        } else if (type == "IDAT") {
            if (!have_actl) return r.error = "no acTL before IDAT: not animated", r;
            if (streams.size() != 1) return r.error = "IDAT not right after the first fcTL", r;
            seen_idat = true;
            streams[0].insert(streams[0].end(), data, data + length);
        } else if (type == "fdAT") {
            if (length < 4 || be32(data) != next_sequence++) return r.error = "fdAT out of sequence", r;
            if (streams.size() < 2) return r.error = "fdAT before the second fcTL", r;
            streams.back().insert(streams.back().end(), data + 4, data + length);
        } else if (type == "IEND") {
            seen_iend = true;
        }
    }
    if (!seen_iend) return r.error = "no IEND", r;
    if (!have_actl) return r.error = "no acTL: not animated", r;
    if (r.frames.size() != r.declared_frames)
        return r.error = "acTL declares " + std::to_string(r.declared_frames) + " frames, the file has " +
                         std::to_string(r.frames.size()), r;
    std::vector<std::uint8_t> canvas, before;  // before: the canvas as it was before the last frame
    for (std::size_t k = 0; k < streams.size(); ++k) {
        ApngFrame& f = r.frames[k];
        std::vector<std::uint8_t> header = ihdr;  // the frame's region as a PNG of its own
        for (int i = 0; i < 4; ++i) {
            header[i] = static_cast<std::uint8_t>(f.region.width >> (24 - 8 * i));
            header[4 + i] = static_cast<std::uint8_t>(f.region.height >> (24 - 8 * i));
        }
        std::string png(reinterpret_cast<const char*>(signature), 8);
        put_chunk(png, "IHDR", header.data(), header.size());
        put_chunk(png, "IDAT", streams[k].data(), streams[k].size());
        put_chunk(png, "IEND", nullptr, 0);
        PngImage part = decode_png(png);
        if (!part.ok) return r.error = "frame " + std::to_string(k) + " does not decode: " + part.error, r;
        if (r.keyed && part.channels == 3) {
            // The key's pixels transparent black, as tRNS has it; the others opaque.
            std::vector<std::uint8_t> rgba;
            rgba.reserve(part.pixels.size() / 3 * 4);
            for (std::size_t i = 0; i < part.pixels.size(); i += 3) {
                const bool clear = std::memcmp(&part.pixels[i], r.key_colour, 3) == 0;
                for (int ch = 0; ch < 3; ++ch) rgba.push_back(clear ? 0 : part.pixels[i + ch]);
                rgba.push_back(clear ? 0 : 255);
            }
            part.pixels.swap(rgba);
            part.channels = 4;
        }
        const int c = part.channels;
        const std::size_t row = static_cast<std::size_t>(r.width) * c;
        if (k == 0) canvas.assign(row * r.height, 0);
        else {
            const ApngFrame& last = r.frames[k - 1];
            const int dispose = k == 1 && last.dispose == 2 ? 1 : last.dispose;
            if (dispose == 1)
                for (int y = 0; y < last.region.height; ++y)
                    std::memset(&canvas[(last.region.y + y) * row + static_cast<std::size_t>(last.region.x) * c], 0,
                                static_cast<std::size_t>(last.region.width) * c);
            else if (dispose == 2)
                canvas = before;
        }
        before = canvas;
        for (int y = 0; y < f.region.height; ++y)
            for (int x = 0; x < f.region.width; ++x) {
                const std::uint8_t* from = part.pixel(x, y);
                std::uint8_t* to = &canvas[(f.region.y + y) * row + static_cast<std::size_t>(f.region.x + x) * c];
                if (f.blend == 0 || c != 4) {
                    std::memcpy(to, from, c);
                    continue;
                }
                // Over, in straight alpha: out = from + to (1 - a_from), in premultiplied terms.
                const double af = from[3] / 255.0, at = to[3] / 255.0, ao = af + at * (1 - af);
                for (int i = 0; i < 3; ++i)
                    to[i] = ao == 0 ? 0
                                    : static_cast<std::uint8_t>((from[i] * af + to[i] * at * (1 - af)) / ao + 0.5);
                to[3] = static_cast<std::uint8_t>(ao * 255 + 0.5);
            }
        f.channels = c;
        f.pixels = canvas;
    }
    return r;
}

// The frame shown at each tick of `numerator` / `denominator` seconds, in order: a frame whose delay
// is n ticks is there n times. Empty, with `error` set, when a delay is no whole number of ticks.
inline std::vector<int> apng_ticks(const ApngRead& a, std::uint16_t numerator, std::uint16_t denominator,
                                   std::string& error)
{
    std::vector<int> ticks;
    for (std::size_t k = 0; k < a.frames.size(); ++k) {
        const ApngFrame& f = a.frames[k];
        // delay / tick = (f.n / f.d) / (n / d) = f.n * d / (f.d * n)
        const std::uint64_t top = std::uint64_t{f.delay_numerator} * denominator;
        const std::uint64_t bottom = std::uint64_t{f.delay_denominator} * numerator;
        if (bottom == 0 || top == 0 || top % bottom != 0) {
            error = "frame " + std::to_string(k) + " lasts " + std::to_string(f.delay_numerator) + "/" +
                    std::to_string(f.delay_denominator) + " s, not a whole number of ticks of " +
                    std::to_string(numerator) + "/" + std::to_string(denominator) + " s";
            return {};
        }
        ticks.insert(ticks.end(), static_cast<std::size_t>(top / bottom), static_cast<int>(k));
    }
    return ticks;
}
