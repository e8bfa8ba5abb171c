// art_needle.h - laying down needle bitmaps pixel by pixel.
//
// Needles are small and described to the pixel: which rows carry which grey, where each row's
// body ends and which blended pixels follow it. These helpers write such greys straight onto a
// canvas (opaque), to be quantised with art_quantise_grey_ramp.
//
//   art_grey(c, 0, 6, 66);                                   // the pivot pixel
//   art_tapered_row(c, 6, 26, 115, 231, {189, 123, 24});     // body 26-115, then the point
#pragma once

#include "art_canvas.h"

#include <cstddef>
#include <initializer_list>

inline void art_grey(ArtCanvas& c, int x, int y, int grey)
{
    c.set(x, y, {double(grey), double(grey), double(grey)});
}

// Row `row`: the body grey from column `from` to `end`, then the blended greys outwards.
inline void art_tapered_row(ArtCanvas& c, int row, int from, int end, int body, const int* blend, std::size_t blends)
{
    for (int x = from; x <= end; ++x) art_grey(c, x, row, body);
    for (std::size_t i = 0; i < blends; ++i) art_grey(c, end + 1 + static_cast<int>(i), row, blend[i]);
}
template <std::size_t N>
void art_tapered_row(ArtCanvas& c, int row, int from, int end, int body, const int (&blend)[N])
{
    art_tapered_row(c, row, from, end, body, blend, N);
}
inline void art_tapered_row(ArtCanvas& c, int row, int from, int end, int body, std::initializer_list<int> blend)
{
    art_tapered_row(c, row, from, end, body, blend.begin(), blend.size());
}
