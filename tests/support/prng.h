// prng.h - the test programs' own random numbers (fuzzer mutants, reference-test samples).
//
// A fixed seed must give the same mutants and the same test values on every machine and with
// every standard library, so nothing here uses std:: engines or distributions: SplitMix64 for
// seeding and a xoshiro256** stream, with integer-only helpers on top.
#pragma once

#include <cstdint>

#include "double_bits.h"

inline std::uint64_t splitmix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class Prng {
public:
    // One stream per (seed, index) pair, so mutant i can be rebuilt alone.
    explicit Prng(std::uint64_t seed, std::uint64_t index = 0)
    {
        std::uint64_t s = seed ^ (index * 0xD1B54A32D192ED03ull) ^ 0x5DEECE66Dull;
        for (auto& w : s_) w = splitmix64(s);
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(next() >> 32); }

    // Uniform in [0, n) for n > 0 (rejection sampling keeps it exactly uniform).
    std::uint64_t below(std::uint64_t n)
    {
        if (n <= 1) return 0;
        const std::uint64_t limit = ~0ull - (~0ull % n);
        std::uint64_t v;
        do v = next(); while (v >= limit);
        return v % n;
    }
    // Uniform in [lo, hi], both ends included.
    std::int64_t range(std::int64_t lo, std::int64_t hi)
    {
        return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo) + 1));
    }
    bool chance(unsigned percent) { return below(100) < percent; }

    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) { return items[below(N)]; }

    // A double from its bit pattern: every pattern, including NaN payloads, is reachable.
    double bits_double() { return double_from_bits(next()); }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};
