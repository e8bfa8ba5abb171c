// needle_overlay.cpp - a needle's calibration as its overlay record (needle_overlay.h).
#include "app/report/needle_overlay.h"

#include "base/text.h"

namespace panelhost {

// Gathers the two element records, the two bitmaps and the calibration into one overlay record,
// with the scale points in table order. The bitmaps are held by pointer, not copied; fields not
// named here keep their defaults until the caller sets them.
CalibrationOverlay needle_overlay(const NeedleCalibration& c, const ElementHeader& root, const Bitmap8& dial, const ElementHeader& needle,
                                  const Bitmap8& needle_bitmap)
{
    CalibrationOverlay o{.dial = &dial, .dial_x = root.position.x, .dial_y = root.position.y,
                         .needle = &needle_bitmap, .needle_offset_x = needle.image_offset.x, .needle_offset_y = needle.image_offset.y,
                         .pivot_x = c.pivot_x, .pivot_y = c.pivot_y};
    for (const PointCalibration& p : c.points) o.points.push_back(overlay_point(c, p));
    return o;
}

}  // namespace panelhost
