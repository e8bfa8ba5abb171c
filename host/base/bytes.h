// bytes.h - little-endian fields read from a byte buffer at any alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace panelhost {

inline std::uint16_t read_u16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline std::uint32_t read_u32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace panelhost
