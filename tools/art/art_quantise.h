// art_quantise.h - turns a drawn ArtCanvas into an 8-bit palettised gauge bitmap.
//
// Gauge bitmaps reserve palette entry 0, (0,0,0), for transparent pixels; no visible pixel may
// show (0,0,0). Both quantisers therefore split pixels first by coverage (below
// `visible_alpha` a pixel is transparent, entry 0; at or above it the pixel is opaque and shows
// its colour laid over black, so a dial's outline blends into a thin dark edge) and lift a
// visible colour that would come out (0,0,0) to `near_black`.
//
// art_quantise_adaptive gives the bitmap its own palette: each channel is rounded to the 32
// levels of a 5-bit channel widened to 8 bits ((v << 3) | (v >> 2): 0, 8, 16, 24, 33, 41, ...),
// and the distinct colours are sorted darkest first into the entries after 0. A budget limits
// the palette to `max_entries` (entry 0 included; at most 256): while there are more colours,
// the rarest is merged into its nearest neighbour. A colour the gauge's description names
// exactly, such as (192,195,192), may lie between the 5-bit levels: pixels drawn in one of the
// budget's `exact` colours keep it as drawn, and those colours are never merged away. Unused
// entries are black fill.
//
//   Bitmap8 dial = art_quantise_adaptive(canvas);                         // up to 256 entries
//   Bitmap8 dial = art_quantise_adaptive(canvas, {128, {{192, 195, 192}}}); // 128, one kept as drawn
//
// art_quantise_grey_ramp uses the fixed needle palette, entry i = (i,i,i), each visible pixel
// taking its grey level as index (never 0).
#pragma once

#include "art_canvas.h"
#include "bmp8.h"

#include <vector>

struct ArtQuantiseOptions {
    double visible_alpha = 0.25;    // coverage from which a pixel is opaque
    Rgb8 near_black{8, 8, 8};      // what a visible (0,0,0) becomes
    bool snap_to_levels = true;     // round channels to the 5-bit levels (adaptive palette)
};

// The 5-bit level nearest to v (0..255).
std::uint8_t art_level(double v);

struct ArtPaletteBudget {
    int max_entries = 256;       // entry 0 included
    std::vector<Rgb8> exact;     // colours kept as drawn
};

Bitmap8 art_quantise_adaptive(const ArtCanvas& canvas, const ArtPaletteBudget& budget = {},
                              const ArtQuantiseOptions& options = {});
Bitmap8 art_quantise_grey_ramp(const ArtCanvas& canvas, const ArtQuantiseOptions& options = {});

// The number of palette entries some pixel refers to (entry 0 included if used).
int art_palette_entries_used(const Bitmap8& b);
