// placeholder_bitmap - writes a stand-in gauge bitmap of the right size and resource form.
//
//   placeholder_bitmap OUT.bmp dial   WIDTH HEIGHT
//   placeholder_bitmap OUT.bmp needle WIDTH HEIGHT PIVOT_X PIVOT_Y
//
// A dial placeholder is a flat grey disc filling the bitmap's width (transparent outside); a
// needle placeholder is a light bar from the pivot to the right edge along the pivot's row. The
// palette is the grey ramp (entry i = (i,i,i)), so entry 0 is black and marks transparency.
// They let a module be built, loaded and drawn before its real artwork exists.
#include "bmp8.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    auto usage = [] {
        std::fprintf(stderr, "usage: placeholder_bitmap OUT.bmp dial WIDTH HEIGHT | OUT.bmp needle WIDTH HEIGHT PIVOT_X PIVOT_Y\n");
        return 2;
    };
    if (argc < 5) return usage();
    const bool needle = std::strcmp(argv[2], "needle") == 0;
    if (!needle && std::strcmp(argv[2], "dial") != 0) return usage();
    if (needle && argc != 7) return usage();
    Bitmap8 b;
    b.width = std::atoi(argv[3]);
    b.height = std::atoi(argv[4]);
    if (b.width <= 0 || b.height <= 0) return usage();
    for (int i = 0; i < 256; ++i) b.palette[i] = Rgb8{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    b.pixels.assign(static_cast<std::size_t>(b.width) * b.height, 0);
    if (needle) {
        const int px = std::atoi(argv[5]), py = std::atoi(argv[6]);
        for (int y = py - 1; y <= py + 1; ++y)
            for (int x = px; x < b.width; ++x)
                if (y >= 0 && y < b.height) b.at(x, y) = y == py ? 230 : 160;
    } else {
        const double c = (b.width - 1) / 2.0, r = b.width / 2.0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                const double dx = x - c, dy = y - c;
                if (dx * dx + dy * dy <= r * r) b.at(x, y) = (dx * dx + dy * dy > (r - 4) * (r - 4)) ? 120 : 40;
            }
    }
    const std::string error = bmp8_write_file(argv[1], b);
    if (!error.empty()) {
        std::fprintf(stderr, "placeholder_bitmap: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
