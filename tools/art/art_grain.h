// art_grain.h - deterministic pseudo-random grain for gauge artwork.
//
// The artwork must come out byte for byte the same on every machine, so nothing here uses the
// standard library's distributions (their results differ between libraries). ArtRandom is a
// SplitMix64 generator for sequential draws; art_hash gives a pixel's own random number from a
// seed and its coordinates, so a grain does not depend on the order in which pixels are drawn.
//
//   ArtPaint face = art_grain(101, {{{33, 33, 41}, 27}, {{33, 33, 33}, 19}, ...});
#pragma once

#include "art_canvas.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

class ArtRandom {
public:
    explicit ArtRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0,1), from the top 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    std::uint64_t state_;
};

// The random number of pixel (x,y) under a seed: uniform in [0,1).
inline double art_hash(std::uint64_t seed, int x, int y)
{
    ArtRandom r(seed * 0x100000001B3ull ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) ^
                static_cast<std::uint32_t>(y));
    r.next();
    return r.uniform();
}

// One colour of a grain and its share (any positive weights; they need not add up to 100).
struct ArtSpeck {
    ArtColour colour;
    double weight;
};

// Picks a colour from the specks by the weight, for the uniform number u in [0,1).
inline ArtColour art_pick(const std::vector<ArtSpeck>& specks, double u)
{
    double total = 0;
    for (const ArtSpeck& s : specks) total += s.weight;
    double at = u * total;
    for (const ArtSpeck& s : specks) {
        if (at < s.weight) return s.colour;
        at -= s.weight;
    }
    return specks.back().colour;
}

// A paint whose every pixel is one of the specks, chosen at random by weight.
inline ArtPaint art_grain(std::uint64_t seed, std::vector<ArtSpeck> specks)
{
    return [seed, specks = std::move(specks)](int x, int y) { return art_pick(specks, art_hash(seed, x, y)); };
}

// The mean colour of a grain, for checking proportions against a stated mean.
inline ArtColour art_grain_mean(const std::vector<ArtSpeck>& specks)
{
    ArtColour m;
    double total = 0;
    for (const ArtSpeck& s : specks) {
        m.r += s.colour.r * s.weight;
        m.g += s.colour.g * s.weight;
        m.b += s.colour.b * s.weight;
        total += s.weight;
    }
    return art_scale(m, 1.0 / total);
}
