// bmp8.h - 8-bit palettised Windows bitmaps, as gauge modules carry them.
//
// A gauge bitmap is a device-independent bitmap: the 40-byte BITMAPINFOHEADER (positive height,
// so rows are stored bottom row first; 1 plane; 8 bits; BI_RGB; image size = stride x height;
// resolution 0; 256 colours used and important), a palette of exactly 256 entries of
// blue, green, red, 0, and the rows padded with zero bytes to a multiple of 4. On disk a BMP file
// puts the 14-byte file header in front; as a resource the DIB stands alone.
//
// In memory a Bitmap8 keeps rows top row first, one palette index per pixel, without padding.
//
//   Bitmap8 b = ...;
//   std::vector<std::uint8_t> dib = bmp8_encode_dib(b);      // resource form
//   std::string error = bmp8_write_file("dial.bmp", b);      // "" on success
//   std::string error = bmp8_read_file("dial.bmp", b);       // "" on success
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Rgb8 {
    std::uint8_t r, g, b;
    bool operator==(const Rgb8&) const = default;
};

struct Bitmap8 {
    int width = 0;
    int height = 0;
    std::array<Rgb8, 256> palette{};      // entry 0 is (0,0,0), the transparent colour
    std::vector<std::uint8_t> pixels;     // width * height palette indices, top row first

    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

constexpr int bmp8_info_header_size = 40;
constexpr int bmp8_file_header_size = 14;
constexpr int bmp8_palette_size = 256 * 4;

inline int bmp8_stride(int width) { return (width + 3) & ~3; }

namespace bmp8_detail {
inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline std::uint32_t get32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace bmp8_detail

// The resource form: info header, palette, bottom-up padded rows.
inline std::vector<std::uint8_t> bmp8_encode_dib(const Bitmap8& b)
{
    using namespace bmp8_detail;
    const int stride = bmp8_stride(b.width);
    std::vector<std::uint8_t> out;
    out.reserve(bmp8_info_header_size + bmp8_palette_size + static_cast<std::size_t>(stride) * b.height);
    put32(out, bmp8_info_header_size);
    put32(out, static_cast<std::uint32_t>(b.width));
    put32(out, static_cast<std::uint32_t>(b.height));
    put16(out, 1);   // planes
    put16(out, 8);   // bits per pixel
    put32(out, 0);   // BI_RGB
    put32(out, static_cast<std::uint32_t>(stride * b.height));
    put32(out, 0);   // horizontal resolution
    put32(out, 0);   // vertical resolution
    put32(out, 256); // colours used
    put32(out, 256); // colours important
    for (const Rgb8& c : b.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = b.height - 1; y >= 0; --y) {
        for (int x = 0; x < b.width; ++x) out.push_back(b.at(x, y));
        for (int x = b.width; x < stride; ++x) out.push_back(0);
    }
    return out;
}

// Decodes the resource form. Accepts only what gauge bitmaps are: 8 bits, BI_RGB, a 40-byte
// header, up to 256 palette entries. Returns "" or what is wrong.
inline std::string bmp8_decode_dib(const std::uint8_t* data, std::size_t size, Bitmap8& b)
{
    using namespace bmp8_detail;
    if (size < bmp8_info_header_size) return "bitmap shorter than its 40-byte header";
    const std::uint32_t header_size = get32(data);
    if (header_size != bmp8_info_header_size)
        return "bitmap header size " + std::to_string(header_size) + ", expected 40";
    const std::int32_t width = static_cast<std::int32_t>(get32(data + 4));
    const std::int32_t height = static_cast<std::int32_t>(get32(data + 8));
    const std::uint16_t planes = get16(data + 12);
    const std::uint16_t bits = get16(data + 14);
    const std::uint32_t compression = get32(data + 16);
    const std::uint32_t colours_used = get32(data + 32);
    if (width <= 0 || width > 16384 || height <= 0 || height > 16384)
        return "bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " out of range";
    if (planes != 1) return "bitmap has " + std::to_string(planes) + " planes, expected 1";
    if (bits != 8) return "bitmap has " + std::to_string(bits) + " bits per pixel, expected 8";
    if (compression != 0) return "bitmap compression " + std::to_string(compression) + ", expected none (BI_RGB)";
    if (colours_used > 256) return "bitmap uses " + std::to_string(colours_used) + " colours, more than 256";
    const std::size_t entries = colours_used == 0 ? 256 : colours_used;
    const std::size_t stride = static_cast<std::size_t>(bmp8_stride(width));
    const std::size_t need = bmp8_info_header_size + entries * 4 + stride * static_cast<std::size_t>(height);
    if (size < need)
        return "bitmap data truncated: " + std::to_string(size) + " bytes, expected " + std::to_string(need);
    b.width = width;
    b.height = height;
    b.palette = {};
    const std::uint8_t* pal = data + bmp8_info_header_size;
    for (std::size_t i = 0; i < entries; ++i) b.palette[i] = Rgb8{pal[4 * i + 2], pal[4 * i + 1], pal[4 * i]};
    const std::uint8_t* rows = pal + entries * 4;
    b.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rows + stride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) b.at(x, y) = row[x];
    }
    return "";
}

inline std::string bmp8_write_file(const std::string& path, const Bitmap8& b)
{
    using namespace bmp8_detail;
    std::vector<std::uint8_t> dib = bmp8_encode_dib(b);
    std::vector<std::uint8_t> file;
    file.push_back('B');
    file.push_back('M');
    put32(file, static_cast<std::uint32_t>(bmp8_file_header_size + dib.size()));
    put32(file, 0);
    put32(file, bmp8_file_header_size + bmp8_info_header_size + bmp8_palette_size);
    file.insert(file.end(), dib.begin(), dib.end());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return path + ": cannot open for writing";
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (std::fclose(f) != 0 || !ok) return path + ": write failed";
    return "";
}

inline std::string bmp8_read_file(const std::string& path, Bitmap8& b)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return path + ": cannot open";
    std::vector<std::uint8_t> file;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    if (file.size() < bmp8_file_header_size || file[0] != 'B' || file[1] != 'M') return path + ": not a BMP file";
    std::string error = bmp8_decode_dib(file.data() + bmp8_file_header_size, file.size() - bmp8_file_header_size, b);
    return error.empty() ? "" : path + ": " + error;
}
