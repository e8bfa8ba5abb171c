// calibration.cpp - scale points measured against the dial's marks, and the warnings they give.
#include "app/report/calibration.h"

#include <cmath>

#include "base/text.h"
#include "module/bitmaps.h"

namespace panelhost {

// The tolerance only decides each point's within flag. The mark search does not use it, so the
// measured offsets are the same for any tolerance.
std::vector<NeedleCalibration> calibrate_needles(Session& session, double tolerance)
{
    std::vector<NeedleCalibration> out;
    GaugeModel& g = session.model();
    // The first element is taken as the root carrying the dial, so a model without elements has
    // nothing to measure.
    if (g.elements.empty()) return out;
    const ElementHeader& root = *g.elements[0].header;
    const LoadedBitmap dial = load_bitmap(session.module(), root.resource_id);
    // The dial is read once for all needles. The root's position goes along because pivots and
    // scale points are compared with the bitmap as placed there, not with its own corner.
    const DialPixels pixels = dial_pixels(dial.bitmap, root.position.x, root.position.y);
    for (int i : g.needles()) {
        const ElementInfo& e = g.elements[i];
        const NeedleElement& n = *e.needle_element();
        NeedleCalibration c;
        c.element = i;
        c.name = e.name;
        c.pivot_x = e.header->position.x;
        c.pivot_y = e.header->position.y;
        // Left and top edges count as on the dial, right and bottom do not: a dial 200 wide at x
        // 10 covers 10 to 209.
        c.pivot_on_dial = c.pivot_x >= root.position.x && c.pivot_y >= root.position.y &&
                          c.pivot_x < root.position.x + dial.bitmap.width && c.pivot_y < root.position.y + dial.bitmap.height;
        const std::vector<double>& angles = e.scale.entry_angles();
        for (std::uint32_t k = 0; k < n.scale_table_size; ++k) {
            const NonlinearityEntry& entry = n.scale_table[k];
            PointCalibration p;
            p.entry = static_cast<int>(k);
            p.value = entry.value;
            p.x = entry.point.x;
            p.y = entry.point.y;
            // Falls back to 0 if there are fewer angles than table entries.
            p.angle = k < angles.size() ? angles[k] : 0.0;
            p.mark = find_nearest_mark(pixels, c.pivot_x, c.pivot_y, p.x, p.y);
            // The offset is looked at only if a mark was found, and a point exactly at the
            // tolerance still passes.
            p.within = p.mark.found && p.mark.offset_px <= tolerance;
            c.any_mark = c.any_mark || p.mark.found;
            c.points.push_back(p);
        }
        // The clockwise turn from each entry's direction to the next one's, as the host follows it.
        for (std::size_t k = 1; k < c.points.size(); ++k) {
            // fmod keeps the sign of its first operand, so a negative step gets 360 added: from
            // 350 to 10 degrees gives -340, then 20. A step back therefore counts as nearly a full
            // turn, which is how disorder shows: 0, 90, 45, 180 adds 90 + 315 + 135 = 540.
            double step = std::fmod(c.points[k].angle - c.points[k - 1].angle, 360.0);
            if (step < 0) step += 360.0;
            c.turn += step;
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<std::string> calibration_warnings(const std::vector<NeedleCalibration>& needles, double tolerance)
{
    std::vector<std::string> w;
    for (const NeedleCalibration& c : needles) {
        // Skips the turn warning as well, not just those about marks, since both rest on angles
        // from the pivot.
        if (!c.pivot_on_dial) continue;
        if (c.turn >= 360.0 && c.points.size() > 1)
            w.push_back(format("%s scale table turns the needle %.1f degrees from #0 (value %s) to #%d (value %s), more than a "
                               "full turn: its points are out of order around the dial",
                               c.name.c_str(), c.turn, format_double(c.points.front().value).c_str(),
                               c.points.back().entry, format_double(c.points.back().value).c_str()));
        // Stands after the turn warning on purpose: that one needs no artwork and must be given
        // even for a dial without marks.
        if (!c.any_mark) continue;  // nothing printed to check against: calibrate's note
        for (const PointCalibration& p : c.points) {
            if (p.within) continue;
            const std::string head = format("%s scale table #%d (value %s)", c.name.c_str(), p.entry, format_double(p.value).c_str());
            // The offsets make sense only for a mark that was found; otherwise the text gives the
            // radius and direction that were searched.
            if (p.mark.found)
                w.push_back(format("%s lies %.1f px (%.1f degrees) from the nearest mark on the dial (tolerance %.1f px)",
                                   head.c_str(), p.mark.offset_px, p.mark.offset_degrees, tolerance));
            else
                w.push_back(format("%s lies near no mark on the dial (none at radius %.1f within a few degrees of %.1f)",
                                   head.c_str(), p.mark.radius, p.mark.point_angle));
        }
    }
    return w;
}

std::string no_marks_note(const NeedleCalibration& c)
{
    // any_mark is false for an empty table too, so the second test keeps a needle without points
    // from getting a note about them.
    if (c.any_mark || c.points.empty()) return "";
    return c.name + ": the dial shows no marks near its scale table's points; the table was not checked against the artwork";
}

}  // namespace panelhost
