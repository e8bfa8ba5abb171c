// gauge_art.h - the bitmaps of a described gauge (see gauge_art.cpp for what they look like).
#pragma once

#include <string>

#include "art_text.h"
#include "bmp8.h"
#include "gauge_description.h"

namespace gauge_description {

// The dial; "" or "PATH:LINE: what is wrong" for a numeral or label line that lies off the face.
std::string draw_dial(const GaugeDescription& d, const ArtFont& numeral_font, const ArtFont& label_font, Bitmap8& out);
// Needle k, pointing along +x from its pivot (needle_pivot_x, needle_pivot_y).
Bitmap8 draw_needle(const Needle& n);

}  // namespace gauge_description
