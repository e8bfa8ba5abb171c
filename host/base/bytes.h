// bytes.h - little-endian fields read from a byte buffer at any alignment, in the host's names:
// the reading itself is frame/le_bytes.h, the one reader of the host, the bitmap format and the
// tests.
#pragma once

#include <cstdint>

#include "le_bytes.h"

namespace panelhost {

inline std::uint16_t read_u16(const std::uint8_t* p) { return le_read_u16(p); }
inline std::uint32_t read_u32(const std::uint8_t* p) { return le_read_u32(p); }

}  // namespace panelhost
