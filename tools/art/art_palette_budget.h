// art_palette_budget.h - an adaptive palette held to a number of entries, keeping named colours.
//
// Like art_quantise_adaptive (art_quantise.h): a pixel below `visible_alpha` coverage is
// transparent (entry 0); a visible pixel shows its colour laid over black, rounded to the 5-bit
// levels, and never (0,0,0) (it becomes `near_black`). Two things differ:
//
// - A colour the gauge's description names exactly, such as (192,195,192), may lie between the
//   5-bit levels. Pixels drawn in one of the `exact` colours keep it as drawn, and those colours
//   are never merged away.
// - The palette holds at most `max_entries` entries, entry 0 included: the rarest other colours
//   are merged into their nearest neighbour until the rest fit.
//
// Entries are sorted darkest first after entry 0; the unused entries are black fill.
//
//   Bitmap8 dial = art_quantise_budget(canvas, {128, {{192, 195, 192}, {157, 159, 161}}});
#pragma once

#include "art_canvas.h"
#include "art_quantise.h"
#include "bmp8.h"

#include <vector>

struct ArtPaletteBudget {
    int max_entries = 256;       // entry 0 included
    std::vector<Rgb8> exact;     // colours kept as drawn
};

Bitmap8 art_quantise_budget(const ArtCanvas& canvas, const ArtPaletteBudget& budget,
                            const ArtQuantiseOptions& options = {});
