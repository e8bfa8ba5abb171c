// engine_calibration.cpp - calibrate's overlay prepared from the session and drawn over live frames.
#include "app/engine/engine_calibration.h"

#include "app/report/calibration.h"
#include "app/report/needle_overlay.h"

namespace panelhost {

// Builds one overlay per needle from the root element's bitmap and the needle's own, then loads
// the font last. That makes font_ the sign of success, which over() tests before it draws. Call it
// once per object: needles_ and overlays_ are only appended to.
void LiveCalibration::prepare(Session& session, int scale)
{
    // Set before anything can return early, so a gauge without elements or with unreadable bitmaps
    // also counts as prepared.
    prepared_ = true;
    GaugeModel& model = session.model();
    if (model.elements.empty()) return;
    try {
        const ElementHeader& root = *model.elements[0].header;
        dial_ = load_bitmap(session.module(), root.resource_id);
        for (const NeedleCalibration& c : calibrate_needles(session, default_mark_tolerance)) {
            const ElementHeader& h = *model.elements[c.element].header;
            // Held by pointer, so a bitmap keeps its address while the vector grows.
            needles_.push_back(std::make_unique<LoadedBitmap>(load_bitmap(session.module(), h.resource_id)));
            CalibrationOverlay o = needle_overlay(c, root, dial_.bitmap, h, needles_.back()->bitmap);
            o.scale = scale;
            overlays_.push_back(std::move(o));
        }
    } catch (const ModuleError&) {
        // One unreadable bitmap drops the overlays already built; font_ stays null and over()
        // returns a plain copy.
        overlays_.clear();
        return;
    }
    font_ = std::make_unique<LabelFont>(LabelFont::load());
}

RgbaImage LiveCalibration::over(const RgbaImage& frame) const
{
    RgbaImage out = frame;
    if (font_)
        for (const CalibrationOverlay& o : overlays_) draw_calibration_on_frame(o, *font_, out);
    return out;
}

}  // namespace panelhost
