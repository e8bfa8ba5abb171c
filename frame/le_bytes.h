// le_bytes.h - little-endian fields of a byte buffer, read and written at any alignment: the one
// reader of the bitmap format (bmp8.h), of panelhost (host/base/bytes.h) and of the tests' and
// tools' file readers and patchers.
#pragma once

#include <cstdint>
#include <vector>

inline std::uint16_t le_read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t le_read_u32(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void le_write_u16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void le_write_u32(std::uint8_t* p, std::uint32_t v)
{
    le_write_u16(p, v & 0xFFFF);
    le_write_u16(p + 2, v >> 16);
}

// Appends the field to `out`.
inline void le_append_u16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void le_append_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    le_append_u16(out, v & 0xFFFF);
    le_append_u16(out, v >> 16);
}
