// art_preview.cpp - the PNG preview of art_preview.h.
#include "art_preview.h"

#include <stb_image_write.h>

#include <cmath>

// Composes an RGB picture in memory from palettised bitmaps and writes it out enlarged. The
// picture starts filled with the panel colour, and each draw call overwrites pixels where the
// bitmap's index is not 0, so later calls cover earlier ones and a dial has to be drawn before its
// needle. Parts that fall outside the picture are dropped.
ArtPreview::ArtPreview(int width, int height, Rgb8 panel)
    : width_(width), height_(height), px_(static_cast<std::size_t>(width) * height, panel)
{
}

void ArtPreview::draw(const Bitmap8& b, int x0, int y0)
{
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const int tx = x0 + x, ty = y0 + y;
            if (b.at(x, y) == 0 || tx < 0 || ty < 0 || tx >= width_ || ty >= height_) continue;
            px_[static_cast<std::size_t>(ty) * width_ + tx] = b.palette[b.at(x, y)];
        }
}

void ArtPreview::draw_needle(const Bitmap8& needle, ArtPoint pivot, ArtPoint position, double angle)
{
    // Goes from picture pixels back to needle pixels, so a turned needle has no holes. At angle 0,
    // s = 0 and c = 1: a pixel 5 above `position` has dy = -5 and so u = 5, five columns along the
    // needle.
    const double a = art_radians(angle), s = std::sin(a), c = std::cos(a);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const double dx = x - position.x, dy = y - position.y;
            const double u = dx * s - dy * c, v = dx * c + dy * s;   // needle +x and +y
            const int nx = static_cast<int>(std::lround(pivot.x + u)), ny = static_cast<int>(std::lround(pivot.y + v));
            if (nx < 0 || ny < 0 || nx >= needle.width || ny >= needle.height || needle.at(nx, ny) == 0) continue;
            px_[static_cast<std::size_t>(y) * width_ + x] = needle.palette[needle.at(nx, ny)];
        }
}

std::string ArtPreview::write_png(const std::string& path, int scale) const
{
    if (scale < 1) scale = 1;
    const int w = width_ * scale, h = height_ * scale;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer division repeats each source pixel: at scale 2, output columns 4 and 5 both
            // read column 2.
            const Rgb8 p = px_[static_cast<std::size_t>(y / scale) * width_ + x / scale];
            unsigned char* o = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            o[0] = p.r, o[1] = p.g, o[2] = p.b;
        }
    if (!stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3)) return path + ": cannot write PNG";
    return "";
}
