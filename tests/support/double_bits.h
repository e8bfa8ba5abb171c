// double_bits.h - a 64-bit float's bit pattern and the float of a bit pattern, for tests that
// compare needle values bit for bit (a NaN's payload and the sign of zero count) and build
// the odd values they feed the gauges.
//
//   EXPECT_EQ(double_bits(got), double_bits(expected));
//   const double quiet_nan = double_from_bits(0x7FF8000000000000);
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint64_t double_bits(double d)
{
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

inline double double_from_bits(std::uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}
