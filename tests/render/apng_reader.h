// apng_reader.h - the tests' own reader of animated PNG files, written apart from panelhost's
// writer: it walks the chunks (checking every CRC with its own table), follows acTL, fcTL, IDAT
// and fdAT, and hands each frame's zlib stream, re-wrapped as a plain PNG, to png_reader.h to decode.
//
//   ApngRead a = apng_read(bytes);
//   a.error.empty(), a.frames.size() == a.declared_frames, a.frames[k].pixels (width x height x channels)
//
// What it holds the file to: the signature; IHDR first; acTL before the first IDAT; one fcTL per
// frame, the first before IDAT (so the default image is frame 0, what a reader without animation
// shows); sequence numbers 0, 1, 2 ... over fcTL and fdAT in file order; every frame the whole
// canvas at 0,0; as many frames as acTL declares; IEND last. Any break of these is an error.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "png_reader.h"  // decodes each frame

struct ApngFrame {
    int width = 0, height = 0, channels = 0;
    std::uint16_t delay_numerator = 0, delay_denominator = 0;
    int dispose = -1, blend = -1;
    std::vector<std::uint8_t> pixels;
};

struct ApngRead {
    std::string error;  // "" when the file is a whole APNG
    int width = 0, height = 0;
    std::uint32_t declared_frames = 0, loops = 0;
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
            f.width = static_cast<int>(be32(data + 4));
            f.height = static_cast<int>(be32(data + 8));
            if (f.width != r.width || f.height != r.height || be32(data + 12) != 0 || be32(data + 16) != 0)
                return r.error = "a frame that is not the whole canvas at 0,0", r;
            f.delay_numerator = static_cast<std::uint16_t>(data[20] << 8 | data[21]);
            f.delay_denominator = static_cast<std::uint16_t>(data[22] << 8 | data[23]);
            f.dispose = data[24];
            f.blend = data[25];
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
    for (std::size_t k = 0; k < streams.size(); ++k) {
        std::string png(reinterpret_cast<const char*>(signature), 8);
        put_chunk(png, "IHDR", ihdr.data(), ihdr.size());
        put_chunk(png, "IDAT", streams[k].data(), streams[k].size());
        put_chunk(png, "IEND", nullptr, 0);
        PngImage frame = decode_png(png);
        if (!frame.ok) return r.error = "frame " + std::to_string(k) + " does not decode: " + frame.error, r;
        r.frames[k].channels = frame.channels;
        r.frames[k].pixels = std::move(frame.pixels);
    }
    return r;
}
