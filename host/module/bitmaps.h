// bitmaps.h - an element's bitmap, loaded from the module's RT_BITMAP resources and checked.
//
// Gauge bitmaps are 8-bit palettised DIBs without file header (frame/bmp8.h), language 0x409,
// with palette entry 0 black: the transparent colour.
#pragma once

#include <cstdint>

#include "bmp8.h"
#include "module/module_image.h"

namespace panelhost {

struct BitmapInfo {
    std::uint32_t resource_id = 0;
    std::uint32_t resource_size = 0;  // bytes of the resource
    std::uint32_t header_size = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    int bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;   // as the header says (0 means 256)
    std::uint32_t image_size = 0;     // as the header says
    int colours_referenced = 0;       // distinct palette entries that some pixel uses
};

struct LoadedBitmap {
    BitmapInfo info;
    Bitmap8 bitmap;
};

// Finds, checks and decodes the bitmap; throws ModuleError ("bitmap 0x2000: what is wrong").
LoadedBitmap load_bitmap(const ModuleImage& module, std::uint32_t resource_id);

// The width and height in the bitmap's header, read without decoding it (for bounding the host's
// work before any of it is done); false when there is no header to read (load_bitmap says why).
bool bitmap_size(const ModuleImage& module, std::uint32_t resource_id, int& width, int& height);

// The most pixels the elements' bitmaps may hold together (each element counts its own, shared
// or not): the host decodes, keeps and turns every one of them.
constexpr std::uint64_t max_total_bitmap_pixels = std::uint64_t{1} << 26;

}  // namespace panelhost
