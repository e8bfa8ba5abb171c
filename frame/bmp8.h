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

#include "le_bytes.h"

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

// The fields of the 40-byte info header, as stored (read without judging them).
struct Bmp8Header {
    std::uint32_t header_size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t image_size = 0;
    std::uint32_t colours_used = 0;       // 0 means 256
    std::uint32_t colours_important = 0;
};

// `data` holds at least bmp8_info_header_size bytes.
inline Bmp8Header bmp8_read_header(const std::uint8_t* data)
{
    Bmp8Header h;
    h.header_size = le_read_u32(data);
    h.width = static_cast<std::int32_t>(le_read_u32(data + 4));
    h.height = static_cast<std::int32_t>(le_read_u32(data + 8));
    h.planes = le_read_u16(data + 12);
    h.bits = le_read_u16(data + 14);
    h.compression = le_read_u32(data + 16);
    h.image_size = le_read_u32(data + 20);
    h.colours_used = le_read_u32(data + 32);
    h.colours_important = le_read_u32(data + 36);
    return h;
}

// The rules a gauge bitmap's header is held to, in the order they are checked: a 40-byte header,
// 1 to 16384 pixels each way (positive height: rows bottom up), 1 plane, 8 bits, BI_RGB, at most
// 256 palette entries, and the bytes for header, palette and rows all there.
enum class Bmp8Fault { none, short_header, header_size, size_range, planes, bits, compression, colours, truncated };

struct Bmp8Check {
    Bmp8Fault fault = Bmp8Fault::none;
    Bmp8Header header;        // read when the data holds a whole header
    std::size_t size = 0;     // bytes given
    std::uint64_t entries = 0;  // palette entries: colours_used, or 256 for 0
    int stride = 0;           // bytes a row, padded to 4
    std::uint64_t need = 0;   // bytes of header, palette and rows
    bool ok() const { return fault == Bmp8Fault::none; }
};

inline Bmp8Check bmp8_check_dib(const std::uint8_t* data, std::size_t size)
{
    Bmp8Check c;
    c.size = size;
    if (size < bmp8_info_header_size) return c.fault = Bmp8Fault::short_header, c;
    const Bmp8Header& h = c.header = bmp8_read_header(data);
    if (h.header_size != bmp8_info_header_size) return c.fault = Bmp8Fault::header_size, c;
    if (h.width <= 0 || h.width > 16384 || h.height <= 0 || h.height > 16384) return c.fault = Bmp8Fault::size_range, c;
    if (h.planes != 1) return c.fault = Bmp8Fault::planes, c;
    if (h.bits != 8) return c.fault = Bmp8Fault::bits, c;
    if (h.compression != 0) return c.fault = Bmp8Fault::compression, c;
    if (h.colours_used > 256) return c.fault = Bmp8Fault::colours, c;
    c.stride = bmp8_stride(h.width);
    c.entries = h.colours_used ? h.colours_used : 256;
    c.need = bmp8_info_header_size + c.entries * 4 + std::uint64_t(c.stride) * static_cast<std::uint64_t>(h.height);
    if (size < c.need) return c.fault = Bmp8Fault::truncated, c;
    return c;
}

// What is wrong, in a few words ("" when nothing is).
inline std::string bmp8_fault_text(const Bmp8Check& c)
{
    const Bmp8Header& h = c.header;
    switch (c.fault) {
    case Bmp8Fault::none: return "";
    case Bmp8Fault::short_header: return std::to_string(c.size) + " bytes, shorter than the 40-byte header";
    case Bmp8Fault::header_size: return "header size " + std::to_string(h.header_size) + ", expected 40 (BITMAPINFOHEADER)";
    case Bmp8Fault::size_range:
        return "size " + std::to_string(h.width) + " x " + std::to_string(h.height) + " out of range (1 to 16384, rows bottom up)";
    case Bmp8Fault::planes: return std::to_string(h.planes) + " planes, expected 1";
    case Bmp8Fault::bits: return std::to_string(h.bits) + " bits per pixel, expected 8";
    case Bmp8Fault::compression: return "compression " + std::to_string(h.compression) + ", expected none (BI_RGB)";
    case Bmp8Fault::colours: return std::to_string(h.colours_used) + " palette entries, more than 256";
    case Bmp8Fault::truncated:
        return "data truncated, " + std::to_string(c.size) + " bytes where the header needs " + std::to_string(c.need);
    }
    return "";
}

// The resource form: info header, palette, bottom-up padded rows.
inline std::vector<std::uint8_t> bmp8_encode_dib(const Bitmap8& b)
{
    const int stride = bmp8_stride(b.width);
    std::vector<std::uint8_t> out;
    out.reserve(bmp8_info_header_size + bmp8_palette_size + static_cast<std::size_t>(stride) * b.height);
    le_append_u32(out, bmp8_info_header_size);
    le_append_u32(out, static_cast<std::uint32_t>(b.width));
    le_append_u32(out, static_cast<std::uint32_t>(b.height));
    le_append_u16(out, 1);   // planes
    le_append_u16(out, 8);   // bits per pixel
    le_append_u32(out, 0);   // BI_RGB
    le_append_u32(out, static_cast<std::uint32_t>(stride * b.height));
    le_append_u32(out, 0);   // horizontal resolution
    le_append_u32(out, 0);   // vertical resolution
    le_append_u32(out, 256); // colours used
    le_append_u32(out, 256); // colours important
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

// Decodes the resource form. Accepts only what gauge bitmaps are (bmp8_check_dib). Returns ""
// or what is wrong.
inline std::string bmp8_decode_dib(const std::uint8_t* data, std::size_t size, Bitmap8& b)
{
    const Bmp8Check check = bmp8_check_dib(data, size);
    if (!check.ok()) return bmp8_fault_text(check);
    const int width = check.header.width, height = check.header.height;
    const std::size_t stride = static_cast<std::size_t>(check.stride);
    b.width = width;
    b.height = height;
    b.palette = {};
    const std::uint8_t* pal = data + bmp8_info_header_size;
    for (std::size_t i = 0; i < check.entries; ++i) b.palette[i] = Rgb8{pal[4 * i + 2], pal[4 * i + 1], pal[4 * i]};
    const std::uint8_t* rows = pal + check.entries * 4;
    b.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rows + stride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) b.at(x, y) = row[x];
    }
    return "";
}

inline std::string bmp8_write_file(const std::string& path, const Bitmap8& b)
{
    std::vector<std::uint8_t> dib = bmp8_encode_dib(b);
    std::vector<std::uint8_t> file;
    file.push_back('B');
    file.push_back('M');
    le_append_u32(file, static_cast<std::uint32_t>(bmp8_file_header_size + dib.size()));
    le_append_u32(file, 0);
    le_append_u32(file, bmp8_file_header_size + bmp8_info_header_size + bmp8_palette_size);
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
