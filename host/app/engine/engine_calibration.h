// engine_calibration.h - the calibration overlay over a live gauge's frames (the engine's, for the
// view's F9).
// The engine prepares it once from the module's records and bitmaps (the same scale points,
// their marks and the ghosted needles as `calibrate`'s overlay, app/report/calibration.h and
// render/calibration_overlay.h) and draws it over each frame while the window asks for it.
#pragma once

#include <memory>
#include <vector>

#include "module/bitmaps.h"
#include "render/calibration_overlay.h"
#include "run/session.h"

namespace panelhost {

class LiveCalibration {
public:
    // Reads every needle's table against the dial; nothing is drawn when the bitmaps cannot be read.
    void prepare(Session& session, int scale);
    bool prepared() const { return prepared_; }
    // A copy of `frame` with the overlay drawn over it.
    RgbaImage over(const RgbaImage& frame) const;

private:
    bool prepared_ = false;
    std::unique_ptr<LabelFont> font_;
    LoadedBitmap dial_;
    std::vector<std::unique_ptr<LoadedBitmap>> needles_;
    std::vector<CalibrationOverlay> overlays_;
};

}  // namespace panelhost
