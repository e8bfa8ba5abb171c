// png_output.cpp - PNG encoding of rendered images, with stb_image_write (implemented here,
// and only here, in the whole program).
#include "render/render.h"

#include "base/output_file.h"

#include <cstdio>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#pragma GCC diagnostic pop

namespace panelhost {

namespace {

void append_bytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> render_encode_png(const RgbaImage& image, bool with_alpha)
{
    std::vector<std::uint8_t> pixels = render_to_straight(image);
    if (!with_alpha) {
        std::size_t o = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4, o += 3) {
            pixels[o] = pixels[i];
            pixels[o + 1] = pixels[i + 1];
            pixels[o + 2] = pixels[i + 2];
        }
        pixels.resize(o);
    }
    const int channels = with_alpha ? 4 : 3;
    std::vector<std::uint8_t> png;
    if (image.width <= 0 || image.height <= 0) return png;
    if (!stbi_write_png_to_func(append_bytes, &png, image.width, image.height, channels, pixels.data(),
                                image.width * channels))
        png.clear();
    return png;
}

std::string render_write_png(const std::string& path, const RgbaImage& image, bool with_alpha)
{
    const std::vector<std::uint8_t> png = render_encode_png(image, with_alpha);
    if (png.empty()) return path + ": cannot encode an empty image as PNG";
    const std::string problem = write_whole_file(path, png.data(), png.size());
    return problem.empty() ? "" : path + ": " + problem;
}

}  // namespace panelhost
