// panel_compose.cpp - a panel's ground and gauges laid over it (see panel_compose.h); image
// files read with stb_image (its functions static to this file).
#include "render/panel_compose.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/input_file.h"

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

// Builds a panel picture in memory: an image file is decoded to RGBA, a ground is filled with one
// opaque colour, and images are blended over it. The reader takes the size from the header bytes
// first, so that an image over the caller's pixel limit is turned down before decoding. The ground
// must be laid before gauges are composed, because blending changes colours only and relies on the
// panel's alpha already being 255.
std::uint32_t big_endian_u32(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 | static_cast<unsigned char>(b[at + 3]);
}

// The bytes are joined as unsigned values and converted to signed at the end, so a BMP's negative
// height comes through as negative.
std::int32_t little_endian_i32(const std::string& b, std::size_t at)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

// The image's size from its own header, before the decoder sees it: the decoder refuses an image
// it would not hold (20000 x 20000) as if it were no image at all. "" or what is wrong.
std::string image_size(const std::string& b, std::int64_t& w, std::int64_t& h)
{
    static const char png_signature[] = "\x89PNG\r\n\x1a\n";
    if (b.compare(0, 8, png_signature, 8) == 0) {
        // The first chunk is IHDR: length, type, width, height (big-endian).
        if (b.size() < 24 || b.compare(12, 4, "IHDR") != 0) return "a PNG cut short before its image header";
        // The 24 bytes required above reach exactly to the end of the height, which occupies
        // offsets 16 + 4 to 23.
        w = big_endian_u32(b, 16);
        h = big_endian_u32(b, 20);
        return "";
    }
    if (b.compare(0, 2, "BM") == 0) {
        if (b.size() < 26) return "a BMP cut short before its image header";
        w = little_endian_i32(b, 18);
        h = little_endian_i32(b, 22);
        // The height is already 64 bits wide here, so negating even the lowest 32-bit value does
        // not overflow.
        if (h < 0) h = -h;  // a top-down bitmap
        return "";
    }
    return "not a PNG or BMP image";
}

}  // namespace

// Returns an empty string on success, otherwise the path followed by the problem. `out` is written
// only after decoding has succeeded, so a failed read leaves the caller's image as it was.
std::string render_read_image(const std::string& path, std::int64_t max_pixels, RgbaImage& out)
{
    std::string bytes;
    if (const std::string problem = read_input_file(path, InputKind::image, bytes); !problem.empty()) return path + ": " + problem;
    std::int64_t w = 0, h = 0;
    if (const std::string problem = image_size(bytes, w, h); !problem.empty()) return path + ": " + problem;
    if (w <= 0 || h <= 0 || w * h > max_pixels)
        return path + ": a " + std::to_string(w) + " x " + std::to_string(h) + " image, more than " + std::to_string(max_pixels) +
               " pixels";
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int width = 0, height = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds, so the copy below counts four bytes per
    // pixel and `channels` is not consulted.
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!pixels) {
        // The decoder's own words are terse ("bad IDAT", "outofdata", or none at all).
        const char* reason = stbi_failure_reason();
        return path + ": cannot decode the image: its data is cut short or damaged" +
               (reason && *reason ? std::string(" (") + reason + ")" : std::string());
    }
    out.width = width;
    out.height = height;
    out.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    // The decoder's buffer is released here because `out` now holds its own copy.
    stbi_image_free(pixels);
    return "";
}

void render_panel_ground(RgbaImage& panel, int width, int height, const PanelGround& ground)
{
    panel.width = width;
    panel.height = height;
    panel.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // With no pixels there is no first row to fill, and the writes below would have nowhere to go.
    if (panel.pixels.empty()) return;
    const std::uint8_t colour[4] = {ground.colour.r, ground.colour.g, ground.colour.b, 255};
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // Only the first row is built pixel by pixel; the others are copied from it.
    for (std::size_t i = 0; i < row; i += 4) std::memcpy(panel.pixels.data() + i, colour, 4);
    for (int y = 1; y < height; ++y) std::memcpy(panel.pixel(0, y), panel.pixels.data(), row);
    // An image smaller than the panel leaves the colour showing around it, a larger one is cropped
    // at the right and bottom, and its transparent parts let the colour through.
    if (ground.image) render_compose_over(panel, *ground.image, 0, 0);
}

void render_compose_over(RgbaImage& panel, const RgbaImage& gauge, int x, int y)
{
    // The sum is taken in 64 bits so that a large x cannot overflow. With x = -3, a gauge 10 wide
    // and a panel 100 wide, panel columns 0 to 6 are drawn, starting from gauge column 3.
    const int x0 = std::max(0, x), x1 = static_cast<int>(std::min<std::int64_t>(panel.width, std::int64_t{x} + gauge.width));
    const int y0 = std::max(0, y), y1 = static_cast<int>(std::min<std::int64_t>(panel.height, std::int64_t{y} + gauge.height));
    for (int py = y0; py < y1; ++py) {
        const std::uint8_t* src = gauge.pixel(x0 - x, py - y);
        std::uint8_t* dst = panel.pixel(x0, py);
        const int n = x1 - x0;
        for (int i = 0; i < n;) {
            const unsigned a = src[i * 4 + 3];
            if (a == 255) {
                // A run of opaque pixels is copied whole (their alpha is the panel's, 255).
                int end = i + 1;
                while (end < n && src[end * 4 + 3] == 255) ++end;
                std::memcpy(dst + i * 4, src + i * 4, static_cast<std::size_t>(end - i) * 4);
                i = end;
                continue;
            }
            // Alpha 0 leaves the panel pixel alone. Otherwise the colour is weighted by alpha, and
            // the 127 makes the division round to nearest: source 200 over 100 at alpha 128 gives
            // 38427 / 255 = 150.
            if (a != 0)
                for (int ch = 0; ch < 3; ++ch)
                    dst[i * 4 + ch] = static_cast<std::uint8_t>((src[i * 4 + ch] * a + dst[i * 4 + ch] * (255 - a) + 127) / 255);
            ++i;
        }
    }
}

}  // namespace panelhost
