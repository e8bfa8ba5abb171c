// png_reader.h - the tests' one reader of the PNG files panelhost writes (through stb_image,
// compiled into each test that includes this header, file-local).
//
//   PngImage p = decode_png(bytes);          // the file's own channels
//   PngImage q = read_png_file(path, 4);     // straight RGBA whatever the file holds
//   p.ok, p.width, p.height, p.channels (the file's), p.pixels (width x height x p.pixel_size())
#pragma once

#include <cstdint>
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

// `channels` 0 keeps the file's channels; 3 or 4 converts to RGB or straight RGBA.
inline PngImage decode_png(const std::string& bytes, int channels = 0)
{
    PngImage p;
    p.asked = channels;
    stbi_uc* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                             &p.width, &p.height, &p.channels, channels);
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
