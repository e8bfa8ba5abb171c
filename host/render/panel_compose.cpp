// panel_compose.cpp - a panel's ground and gauges laid over it (see panel_compose.h); image
// files read with stb_image (its functions static to this file).
#include "render/panel_compose.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/wide.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace panelhost {

namespace {

// 256 MiB also keeps the file size well within the int that stb_image takes as a length.
constexpr std::uint64_t max_image_file_bytes = std::uint64_t{256} << 20;

}  // namespace

// Returns an empty string on success, otherwise a message starting with the path; `out` is changed
// only once decoding has succeeded.
std::string render_read_image(const std::string& path, std::int64_t max_pixels, RgbaImage& out)
{
    std::uint64_t size = 0;
    std::string reason;
    if (!file_size(path, size, reason)) return path + ": cannot open: " + reason;
    if (size > max_image_file_bytes) return path + ": " + std::to_string(size) + " bytes, more than an image may have here";
    std::FILE* f = open_file(path, "rb");
    if (!f) return path + ": cannot open: " + errno_text(errno);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A short read counts as a failure, so a file that shrank after its size was taken is not
    // decoded.
    const bool read = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!read) return path + ": cannot read it";
    int w = 0, h = 0, channels = 0;
    // This reads the dimensions without decoding the pixels, so an oversized image is refused
    // before memory is spent on it.
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels))
        return path + ": not a PNG or BMP image";
    // The product is taken in 64 bits, as 65536 x 65536 would overflow an int.
    if (w <= 0 || h <= 0 || static_cast<std::int64_t>(w) * h > max_pixels)
        return path + ": a " + std::to_string(w) + " x " + std::to_string(h) + " image, more than " +
               std::to_string(max_pixels) + " pixels";
    // The final 4 asks for RGBA whatever the file holds; images without alpha come back opaque.
    // Alpha is straight, not premultiplied.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) return path + ": cannot decode the image (" + stbi_failure_reason() + ")";
    out.width = w;
    out.height = h;
    out.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return "";
}

void render_panel_ground(RgbaImage& panel, int width, int height, const PanelGround& ground)
{
    panel.width = width;
    panel.height = height;
    // Old contents need no clearing, as every pixel is overwritten below.
    panel.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    if (panel.pixels.empty()) return;
    const std::uint8_t colour[4] = {ground.colour.r, ground.colour.g, ground.colour.b, 255};
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // Only the first row is built pixel by pixel; the others are copies of it.
    for (std::size_t i = 0; i < row; i += 4) std::memcpy(panel.pixels.data() + i, colour, 4);
    for (int y = 1; y < height; ++y) std::memcpy(panel.pixel(0, y), panel.pixels.data(), row);
    // The image sits at the top-left corner: a larger one is clipped, and a smaller one leaves the
    // colour showing around it.
    if (ground.image) render_compose_over(panel, *ground.image, 0, 0);
}

void render_compose_over(RgbaImage& panel, const RgbaImage& gauge, int x, int y)
{
    // The overlap is computed in 64 bits so that x plus the width cannot overflow. With x = -10, a
    // gauge 100 wide and a panel 50 wide, columns 0 to 49 are drawn, starting at gauge column 10.
    const int x0 = std::max(0, x), x1 = static_cast<int>(std::min<std::int64_t>(panel.width, std::int64_t{x} + gauge.width));
    const int y0 = std::max(0, y), y1 = static_cast<int>(std::min<std::int64_t>(panel.height, std::int64_t{y} + gauge.height));
    for (int py = y0; py < y1; ++py) {
        const std::uint8_t* src = gauge.pixel(x0 - x, py - y);
        std::uint8_t* dst = panel.pixel(x0, py);
        const int n = x1 - x0;
        for (int i = 0; i < n;) {
            // The gauge's alpha is straight here, so its colour is multiplied by it below;
            // premultiplied frames would come out too dark.
            const unsigned a = src[i * 4 + 3];
            if (a == 255) {
                // A run of opaque pixels is copied whole (their alpha is the panel's, 255).
                int end = i + 1;
                while (end < n && src[end * 4 + 3] == 255) ++end;
                std::memcpy(dst + i * 4, src + i * 4, static_cast<std::size_t>(end - i) * 4);
                i = end;
                continue;
            }
            // The panel's own alpha is left alone, so it stays opaque. A gauge value of 240 with
            // alpha 64 over 90 gives 32677 / 255 = 128.
            if (a != 0)
                for (int ch = 0; ch < 3; ++ch)
                    dst[i * 4 + ch] = static_cast<std::uint8_t>((src[i * 4 + ch] * a + dst[i * 4 + ch] * (255 - a) + 127) / 255);
            ++i;
        }
    }
}

}  // namespace panelhost
