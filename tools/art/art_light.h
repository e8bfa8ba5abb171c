// art_light.h - how brightly a lit ring of a bezel shows at a given angle.
//
// A bezel ring lit from one side is fully lit between two angles, fully dark between two
// others, and changes smoothly with the angle in the two gaps between those ranges. Angles are
// degrees clockwise from straight up; every range runs clockwise from its first angle.
//
//   constexpr ArtLighting bevel{270, 30, 60, 240};   // lit 270..30, dark 60..240
//   double k = art_lit_fraction(bevel, 45.0);         // 0.5: half-way through the gap
#pragma once

#include "art_canvas.h"

struct ArtLighting {
    double lit_from, lit_to, dark_from, dark_to;
};

// 1 between the lit angles, 0 between the dark ones, a smooth ramp across each gap.
inline double art_lit_fraction(const ArtLighting& l, double angle)
{
    if (art_sweep(l.lit_from, angle) <= art_sweep(l.lit_from, l.lit_to)) return 1;
    if (art_sweep(l.dark_from, angle) <= art_sweep(l.dark_from, l.dark_to)) return 0;
    if (art_sweep(l.lit_to, angle) < art_sweep(l.lit_to, l.dark_from))
        return 1 - art_smoothstep(0, 1, art_sweep(l.lit_to, angle) / art_sweep(l.lit_to, l.dark_from));
    return art_smoothstep(0, 1, art_sweep(l.dark_to, angle) / art_sweep(l.dark_to, l.lit_from));
}
