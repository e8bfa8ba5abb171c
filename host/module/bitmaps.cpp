// bitmaps.cpp - FindResourceEx, the header checks (bmp8_check_dib) and decoding through
// bmp8_decode_dib, then the host's own: palette entry 0 black, every pixel within the palette.
#include "module/bitmaps.h"

#include "base/text.h"

#include <cstring>
#include <algorithm>

namespace panelhost {

namespace {

// Finds a module's RT_BITMAP resource by number in one fixed language and reads it in two ways.
// bitmap_size takes just the dimensions from the header and answers false on failure, so it can
// run before any decoding. load_bitmap checks the header, decodes, and then tests the palette and
// every pixel, throwing ModuleError at the first fault.
constexpr WORD bitmap_language = 0x409;

}  // namespace

bool bitmap_size(const ModuleImage& module, std::uint32_t resource_id, int& width, int& height)
{
    // MAKEINTRESOURCE keeps only the low 16 bits, so without this test 0x12000 would find resource
    // 0x2000.
    if (resource_id == 0 || resource_id > 0xFFFF) return false;
    HRSRC found = FindResourceExA(module.handle(), reinterpret_cast<LPCSTR>(RT_BITMAP), MAKEINTRESOURCEA(resource_id),
                                  bitmap_language);
    HGLOBAL loaded = found ? LoadResource(module.handle(), found) : nullptr;
    const auto* data = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    const DWORD size = found ? SizeofResource(module.handle(), found) : 0;
    // The size must cover the info header before bmp8_read_header reads it. Failures up to here
    // leave width and height untouched, while the final test below can return false with both
    // already written.
    if (!data || size < bmp8_info_header_size || !module.contains(data, size)) return false;
    const Bmp8Header header = bmp8_read_header(data);
    width = header.width;
    height = header.height;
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

    // Runs before decoding, and its result supplies the header fields of info, the stride and the
    // palette size used below.
    const Bmp8Check check = bmp8_check_dib(data, size);
    if (!check.ok()) throw ModuleError(what + ": " + bmp8_fault_text(check));
    LoadedBitmap out;
    BitmapInfo& info = out.info;
    info.resource_id = resource_id;
    info.resource_size = size;
    info.header_size = check.header.header_size;
    info.width = check.header.width;
    info.height = check.header.height;
    info.bits = check.header.bits;
    info.compression = check.header.compression;
    info.image_size = check.header.image_size;
    info.colours_used = check.header.colours_used;
    info.stride = check.stride;
    // The limit for pixels comes from the check, not from info.colours_used, where 0 means 256:
    // compared with that 0, every pixel would be refused.
    const std::uint64_t entries = check.entries;
    const std::string error = bmp8_decode_dib(data, size, out.bitmap);
    if (!error.empty()) throw ModuleError(what + ": " + error);
    // The palette is filled by the decoding, so this test can only follow it.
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
        // With 16 entries, pixel value 15 passes and 16 is refused. The message turns the index
        // into a position: at width 4, index 9 is pixel (1,2).
        if (p >= entries)
            throw ModuleError(what + ": pixel (" + std::to_string(i % static_cast<std::size_t>(width)) + "," +
                              std::to_string(i / static_cast<std::size_t>(width)) + ") uses palette entry " + std::to_string(p) +
                              ", beyond its " + std::to_string(entries) + " colours");
        used[p] = true;
    }
    // Counts distinct entries, not pixels: the pixels 0, 0, 3, 3 give 2.
    info.colours_referenced = static_cast<int>(std::count(used, used + 256, true));
    return out;
}

}  // namespace panelhost
