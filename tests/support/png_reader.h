// png_reader.h - the tests' one reader of the PNG files panelhost writes (through stb_image,
// compiled into each test that includes this header, file-local).
//
//   PngImage p = decode_png(bytes);          // the file's own channels
//   PngImage q = read_png_file(path, 4);     // straight RGBA whatever the file holds
//   p.ok, p.width, p.height, p.channels (the file's), p.pixels (width x height x p.pixel_size())
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#ifndef STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#endif
#include <stb_image.h>
#pragma GCC diagnostic pop

struct PngImage {
    bool ok = false;     // the bytes decoded as a PNG
    std::string error;   // why not, when !ok
    int width = 0, height = 0;
    int channels = 0;    // as the file holds them: 3 (RGB) or 4 (RGBA), 1 or 2 for grey
    int asked = 0;       // the channels asked for (0: the file's)
    std::vector<std::uint8_t> pixels;  // rows top first, pixel_size() bytes a pixel

    int pixel_size() const { return asked ? asked : channels; }
    const std::uint8_t* pixel(int x, int y) const
    {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * static_cast<std::size_t>(pixel_size())];
    }
};

// "" or the first chunk whose CRC is not the one its type and data give ("chunk IDAT at 33: CRC
// 0x1234ABCD stored, 0x89AB0123 computed"), or a chunk that runs past the end. The decoder itself
// does not look at CRCs: a file whose bytes were damaged after it was written would pass.
inline std::string png_chunk_problem(const std::string& bytes)
{
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               static_cast<unsigned char>(bytes[at + 3]);
    };
    for (std::size_t at = 8; at < bytes.size();) {
        if (bytes.size() - at < 12) return "a chunk cut short at " + std::to_string(at);
        const std::uint32_t length = u32(at);
        if (length > bytes.size() - at - 12) return "chunk at " + std::to_string(at) + " runs past the end";
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = at + 4; i < at + 8 + length; ++i) {
            crc ^= static_cast<unsigned char>(bytes[i]);
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc = ~crc;
        const std::uint32_t stored = u32(at + 8 + length);
        if (stored != crc) {
            char text[96];
            std::snprintf(text, sizeof text, "chunk %s at %zu: CRC 0x%08X stored, 0x%08X computed", bytes.substr(at + 4, 4).c_str(),
                          at, static_cast<unsigned>(stored), static_cast<unsigned>(crc));
            return text;
        }
        at += 12 + length;
    }
    return "";
}

// `channels` 0 keeps the file's channels; 3 or 4 converts to RGB or straight RGBA. A chunk whose
// CRC is wrong fails the decoding (png_chunk_problem).
inline PngImage decode_png(const std::string& bytes, int channels = 0)
{
    PngImage p;
    p.asked = channels;
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0)
        if (std::string problem = png_chunk_problem(bytes); !problem.empty()) {
            p.error = problem;
            return p;
        }
    // Asked for no channels, stb_image would give RGB with a colour key (tRNS) as four channels yet
    // report three: the file's own count is asked for explicitly.
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int own = 0;
    if (channels == 0 && stbi_info_from_memory(data, static_cast<int>(bytes.size()), &p.width, &p.height, &own)) channels = own;
    stbi_uc* decoded = stbi_load_from_memory(data, static_cast<int>(bytes.size()), &p.width, &p.height, &p.channels, channels);
    if (!decoded) {
        p.error = stbi_failure_reason() ? stbi_failure_reason() : "not a PNG";
        p.width = p.height = p.channels = 0;
        return p;
    }
    p.pixels.assign(decoded, decoded + static_cast<std::size_t>(p.width) * p.height * static_cast<std::size_t>(p.pixel_size()));
    stbi_image_free(decoded);
    p.ok = true;
    return p;
}

inline PngImage decode_png(const std::vector<std::uint8_t>& bytes, int channels = 0)
{
    return decode_png(std::string(bytes.begin(), bytes.end()), channels);
}

inline PngImage read_png_file(const std::string& path, int channels = 0)
{
    std::ifstream in(path, std::ios::binary);
    PngImage p = decode_png(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), channels);
    if (!in.is_open()) p.error = path + ": cannot open";
    return p;
}
