// art_light.h - how light falls on a round bezel: brightness by angle and across a band.
//
// A bezel lit from one side is described by two arcs: where it is brightest and where it is
// darkest, with brightness changing smoothly in between.
//
//   constexpr ArtLighting rim{345, 45, 165, 225};   // lit 345-45 deg, dark 165-225 deg
//   double k = art_lighting(rim, angle);             // 1 lit .. 0 dark
//
// A lit band (a rim a few pixels wide) is rounded: art_band_profile gives its brightness
// across, full over the middle third and falling to the given fractions at its edges. An
// angle ramp gives a colour by angle from a few keyed colours (a hub rim's shading).
#pragma once

#include "art_canvas.h"

#include <vector>

struct ArtLighting {
    double lit_from, lit_to;     // brightest, clockwise from..to
    double dark_from, dark_to;   // darkest, clockwise from..to
};

// 1 between the lit angles, 0 between the dark ones, a smooth ramp across the two gaps.
inline double art_lighting(const ArtLighting& l, double angle)
{
    if (art_sweep(l.lit_from, angle) <= art_sweep(l.lit_from, l.lit_to)) return 1;
    if (art_sweep(l.dark_from, angle) <= art_sweep(l.dark_from, l.dark_to)) return 0;
    if (art_sweep(l.lit_to, angle) < art_sweep(l.lit_to, l.dark_from))
        return 1 - art_smoothstep(0, 1, art_sweep(l.lit_to, angle) / art_sweep(l.lit_to, l.dark_from));
    return art_smoothstep(0, 1, art_sweep(l.dark_to, angle) / art_sweep(l.dark_to, l.lit_from));
}

// Brightness across a band by the fraction t (0 inner edge .. 1 outer edge).
inline double art_band_profile(double t, double inner, double outer)
{
    if (t < 1.0 / 3) return inner + (1 - inner) * art_smoothstep(0, 1.0 / 3, t);
    if (t > 2.0 / 3) return 1 - (1 - outer) * art_smoothstep(2.0 / 3, 1, t);
    return 1;
}

struct ArtAngleKey {
    double angle;
    ArtColour colour;
};

// The colour at `angle`, interpolated between the keys around it (keys in clockwise order;
// the last wraps round to the first).
inline ArtColour art_angle_ramp(const std::vector<ArtAngleKey>& keys, double angle)
{
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const ArtAngleKey& a = keys[i];
        const ArtAngleKey& b = keys[(i + 1) % keys.size()];
        const double span = art_sweep(a.angle, b.angle), at = art_sweep(a.angle, angle);
        if (at <= span && span > 0) return art_mix(a.colour, b.colour, at / span);
    }
    return keys.front().colour;
}
