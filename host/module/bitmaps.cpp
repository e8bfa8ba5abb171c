// bitmaps.cpp - FindResourceEx, the header checks, and decoding through bmp8_decode_dib.
#include "module/bitmaps.h"

#include "base/bytes.h"
#include "base/text.h"

#include <cstring>
#include <algorithm>

namespace panelhost {

namespace {

constexpr WORD bitmap_language = 0x409;

}  // namespace

bool bitmap_size(const ModuleImage& module, std::uint32_t resource_id, int& width, int& height)
{
    if (resource_id == 0 || resource_id > 0xFFFF) return false;
    HRSRC found = FindResourceExA(module.handle(), reinterpret_cast<LPCSTR>(RT_BITMAP), MAKEINTRESOURCEA(resource_id),
                                  bitmap_language);
    HGLOBAL loaded = found ? LoadResource(module.handle(), found) : nullptr;
    const auto* data = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    const DWORD size = found ? SizeofResource(module.handle(), found) : 0;
    if (!data || size < bmp8_info_header_size || !module.contains(data, size)) return false;
    width = static_cast<std::int32_t>(read_u32(data + 4));
    height = static_cast<std::int32_t>(read_u32(data + 8));
    return width > 0 && height > 0;
}

LoadedBitmap load_bitmap(const ModuleImage& module, std::uint32_t resource_id)
{
    const std::string what = "bitmap " + hex(resource_id, 4);
    if (resource_id == 0 || resource_id > 0xFFFF)
        throw ModuleError(what + ": not a resource number (1 to 0xFFFF)");
    HRSRC found = FindResourceExA(module.handle(), reinterpret_cast<LPCSTR>(RT_BITMAP),
                                  MAKEINTRESOURCEA(resource_id), bitmap_language);
    if (!found) throw ModuleError(what + ": no such RT_BITMAP resource (language 0x409) in the module");
    HGLOBAL loaded = LoadResource(module.handle(), found);
    const auto* data = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    const DWORD size = SizeofResource(module.handle(), found);
    if (!data || !module.contains(data, size)) throw ModuleError(what + ": resource data outside the module");

    LoadedBitmap out;
    BitmapInfo& info = out.info;
    info.resource_id = resource_id;
    info.resource_size = size;
    if (size < bmp8_info_header_size)
        throw ModuleError(what + ": " + std::to_string(size) + " bytes, shorter than the 40-byte header");
    info.header_size = read_u32(data);
    if (info.header_size != bmp8_info_header_size)
        throw ModuleError(what + ": header size " + std::to_string(info.header_size) + ", expected 40 (BITMAPINFOHEADER)");
    info.width = static_cast<std::int32_t>(read_u32(data + 4));
    info.height = static_cast<std::int32_t>(read_u32(data + 8));
    const int planes = read_u16(data + 12);
    info.bits = read_u16(data + 14);
    info.compression = read_u32(data + 16);
    info.image_size = read_u32(data + 20);
    info.colours_used = read_u32(data + 32);
    if (info.width <= 0 || info.width > 16384 || info.height <= 0 || info.height > 16384)
        throw ModuleError(what + ": size " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                          " out of range (1 to 16384, rows bottom up)");
    if (planes != 1) throw ModuleError(what + ": " + std::to_string(planes) + " planes, expected 1");
    if (info.bits != 8) throw ModuleError(what + ": " + std::to_string(info.bits) + " bits per pixel, expected 8");
    if (info.compression != 0)
        throw ModuleError(what + ": compression " + std::to_string(info.compression) + ", expected none (BI_RGB)");
    if (info.colours_used > 256)
        throw ModuleError(what + ": " + std::to_string(info.colours_used) + " palette entries, more than 256");
    info.stride = bmp8_stride(info.width);
    const std::uint64_t entries = info.colours_used ? info.colours_used : 256;
    const std::uint64_t need = bmp8_info_header_size + entries * 4 + std::uint64_t(info.stride) * info.height;
    if (size < need)
        throw ModuleError(what + ": data truncated, " + std::to_string(size) + " bytes where the header needs " +
                          std::to_string(need));
    const std::string error = bmp8_decode_dib(data, size, out.bitmap);
    if (!error.empty()) throw ModuleError(what + ": " + error);
    const Rgb8 zero = out.bitmap.palette[0];
    if (!(zero == Rgb8{0, 0, 0}))
        throw ModuleError(what + ": palette entry 0 is (" + std::to_string(zero.r) + "," + std::to_string(zero.g) + "," +
                          std::to_string(zero.b) + "), not black (the transparent colour)");
    // Every pixel must name an entry of the palette the bitmap carries: one beyond it has no
    // colour (the renderer would draw it as opaque black).
    bool used[256] = {};
    const int width = out.bitmap.width;
    for (std::size_t i = 0; i < out.bitmap.pixels.size(); ++i) {
        const std::uint8_t p = out.bitmap.pixels[i];
        if (p >= entries)
            throw ModuleError(what + ": pixel (" + std::to_string(i % static_cast<std::size_t>(width)) + "," +
                              std::to_string(i / static_cast<std::size_t>(width)) + ") uses palette entry " + std::to_string(p) +
                              ", beyond its " + std::to_string(entries) + " colours");
        used[p] = true;
    }
    info.colours_referenced = static_cast<int>(std::count(used, used + 256, true));
    return out;
}

}  // namespace panelhost
