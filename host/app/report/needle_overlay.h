// needle_overlay.h - one needle's calibration as the overlay record that draws it over its dial,
// for calibrate's picture and for view's live overlay (F9) alike.
//
//   CalibrationOverlay o = needle_overlay(c, root, dial.bitmap, needle_header, needle.bitmap);
//   o.caption = ...;  o.scale = 3;    // the callers' own
//
// The dial is placed where the root element puts it, the needle ghosted from its own record's
// image offset about the calibration's pivot, and each scale point labelled and ringed as
// overlay_point (calibration.h) has it: on its mark, on another value's, off any, or no mark on
// the dial to hold it to. The overlay
// points at `dial` and `needle_bitmap`, which must outlive it.
#pragma once

#include "app/report/calibration.h"
#include "gauge_frame.h"
#include "render/calibration_overlay.h"

namespace panelhost {

CalibrationOverlay needle_overlay(const NeedleCalibration& c, const ElementHeader& root, const Bitmap8& dial, const ElementHeader& needle,
                                  const Bitmap8& needle_bitmap);

}  // namespace panelhost
