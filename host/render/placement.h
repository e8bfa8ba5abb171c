// placement.h - what the host hands its drawing code for one frame.
//
// element_list_plot walks the element tree and produces one PlacedElement per element, in
// drawing order (background first, then each next_element list above it). The drawing code
// needs nothing else from the module: the decoded bitmap, where its image_offset goes, and for
// a needle the direction in which its +x axis points.
#pragma once

#include "bmp8.h"

namespace panelhost {

struct PlacedElement {
    const Bitmap8* bitmap = nullptr;  // the element's decoded bitmap (palette entry 0 transparent)
    int position_x = 0;               // element position, dial pixels
    int position_y = 0;
    int offset_x = 0;                 // image_offset: the bitmap pixel placed at position
    int offset_y = 0;
    bool rotated = false;             // true for needles: the bitmap turns about offset
    double angle_degrees = 0.0;       // needles: where the bitmap's +x axis points, in degrees
                                      // clockwise from 12 o'clock (90 leaves it unturned)
};

}  // namespace panelhost
