// calibration.cpp - scale points measured against the dial's marks, and the warnings they give.
#include "app/report/calibration.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.h"
#include "module/bitmaps.h"

namespace panelhost {

namespace {

// Finds the printed mark nearest to every scale point of each needle, then counts the marks
// between points to work out which value that mark carries. calibrate_needles() fills one
// NeedleCalibration per needle and hands it to count_marks(), which unwraps the point directions
// into a running clockwise turn and lets ScaleMarks do the counting. The remaining functions read
// the finished calibrations and word them as warnings, labels, overlay points or notes. Counting
// relies on each point's mark and within flag, so both must be set for the whole table before it
// starts.
constexpr double uneven_ratio = 1.5;     // a gap between marks this far off the median's: uneven
constexpr double step_agreement = 0.02;  // two counts agree when their steps differ by at most 2 %
constexpr double class_ratio = 1.5;      // marks this much wider than the narrowest are long

// The marks along one stretch of a needle's scale, and where its table points fall among them.
class ScaleMarks {
public:
    // Keeps references only: the pixels, the calibration and the turns must outlive this object.
    // `turned` holds one entry per table point.
    ScaleMarks(const DialPixels& dial, const NeedleCalibration& c, const std::vector<double>& turned)
        : dial_(dial), c_(c), turned_(turned)
    {
    }

    // The count of point k from points a and b (a < b, k not between them or between them).
    MarkCount count(int k, int a, int b) const
    {
        MarkCount m;
        m.from_entry = a;
        m.to_entry = b;
        const int first = std::min(a, k), last = std::max(b, k);
        Stretch st;
        if (!stretch(first, last, st, m.why_not)) return m;
        // stretch() numbers its points from `first`: for k = 5, a = 3, b = 4 the positions are 2,
        // 0 and 1.
        const int ia = st.index[a - first], ib = st.index[b - first], ik = st.index[k - first];
        // Only the anchors must be on their marks. Point k may be off its own; the count then
        // names the mark it lies nearest to.
        for (int e : {a, b})
            if (!c_.points[e].within) {
                m.why_not = format("#%d, a point it is counted from, is off its mark", e);
                return m;
            }
        // Two anchors nearest to the same mark would make the division below one by zero.
        if (ib <= ia) {
            m.why_not = format("no marks between #%d and #%d", a, b);
            return m;
        }
        // With 10 on mark 2 and 30 on mark 12 the step is 20 / 10 = 2, and a point on mark 8 gets
        // 10 + 6 * 2 = 22. For k before a, ik - ia is negative and the count runs backwards.
        m.step = (c_.points[b].value - c_.points[a].value) / (ib - ia);
        m.value = c_.points[a].value + (ik - ia) * m.step;
        // Removes floating-point noise: a result within 1e-9 of a six-decimal number becomes that
        // number.
        if (std::fabs(m.value - std::round(m.value * 1e6) / 1e6) < 1e-9) m.value = std::round(m.value * 1e6) / 1e6;
        // The step is negative where values fall clockwise, hence the fabs. At a step of 2, a
        // count of 60.5 is still the point's own 60; 62 is not.
        m.own = std::fabs(m.value - c_.points[k].value) <= std::fabs(m.step) / 4;
        m.mark_class = st.classes ? (st.marks[ik].width_px >= st.long_from ? "long" : "short") : "";
        m.counted = true;
        return m;
    }

    // The value a mark between points a and b stands for, when they can be counted.
    bool step_of(int a, int b, double& step) const
    {
        // Counting a from itself keeps the stretch to a .. b, so marks beyond those two points
        // cannot make it fail.
        MarkCount m = count(a, a, b);
        if (!m.counted) return false;
        step = m.step;
        return true;
    }

private:
    struct Stretch {
        std::vector<DialMark> marks;
        std::vector<int> index;  // per point first .. last: the mark nearest to it
        bool classes = false;    // long and short marks
        double long_from = 0;    // width from which a mark is long
    };

    // Finds the marks from point `first` to point `last`, ties each point to its nearest mark and
    // refuses uneven spacing, since count() divides the value evenly over the marks. On false,
    // why_not holds the reason.
    bool stretch(int first, int last, Stretch& st, std::string& why_not) const
    {
        double radius = 0;
        // The marks are searched along a single arc, so the points' radii are averaged.
        for (int e = first; e <= last; ++e) radius += c_.points[e].mark.radius;
        radius /= last - first + 1;
        const double from = c_.points[first].mark.point_angle;
        st.marks = find_marks_along(dial_, c_.pivot_x, c_.pivot_y, radius, from, turned_[last] - turned_[first]);
        if (st.marks.size() < 2) {
            why_not = format("too few marks from #%d to #%d", first, last);
            return false;
        }
        for (int e = first; e <= last; ++e) {
            // Unwrapped like the marks' angles: 20 degrees on from 350 is 370, not 10, so the
            // differences below need no wrap-around.
            const double at = from + turned_[e] - turned_[first];
            int best = 0;
            for (std::size_t i = 1; i < st.marks.size(); ++i)
                if (std::fabs(st.marks[i].unwrapped - at) < std::fabs(st.marks[best].unwrapped - at)) best = static_cast<int>(i);
            st.index.push_back(best);
        }
        // Only marks between the outermost matched ones are judged for spacing and width; others
        // found at the ends do not count.
        const int lo = *std::min_element(st.index.begin(), st.index.end());
        const int hi = *std::max_element(st.index.begin(), st.index.end());
        std::vector<double> gaps;
        double narrowest = 1e9, widest = 0;
        for (int i = lo; i <= hi; ++i) {
            if (i > lo) gaps.push_back(st.marks[i].unwrapped - st.marks[i - 1].unwrapped);
            narrowest = std::min(narrowest, st.marks[i].width_px);
            widest = std::max(widest, st.marks[i].width_px);
        }
        if (!gaps.empty()) {
            std::vector<double> sorted = gaps;
            std::sort(sorted.begin(), sorted.end());
            // The median, the upper one of the middle two for an even number of gaps. For gaps of
            // 5, 5 and 10 it is 5, and 10 exceeds 7.5, so a single missed mark is enough to refuse
            // the stretch.
            const double typical = sorted[sorted.size() / 2];
            for (double g : gaps)
                if (g > typical * uneven_ratio || g * uneven_ratio < typical) {
                    why_not = format("the marks from #%d to #%d are unevenly spaced (%.1f and %.1f degrees apart)", first,
                                     last, typical, g);
                    return false;
                }
        }
        // Widths from 2 to 4 px give two classes split at 3 px; widths from 2 to 2.5 px give none,
        // as 2.5 is below 2 * 1.5.
        st.classes = widest >= narrowest * class_ratio;
        st.long_from = (narrowest + widest) / 2;
        return true;
    }

    const DialPixels& dial_;
    const NeedleCalibration& c_;
    const std::vector<double>& turned_;
};

// Counts the marks for each of a needle's points (see calibration.h).
void count_marks(const DialPixels& dial, NeedleCalibration& c)
{
    const int n = static_cast<int>(c.points.size());
    std::vector<double> turned(c.points.size(), 0.0);  // clockwise from point 0, as the needle turns
    for (int k = 1; k < n; ++k) {
        // From 350 to 10 degrees fmod gives -340, which becomes 20. A point lying 1 degree back
        // counts as 359 forward, so `turned` never decreases.
        double step = std::fmod(c.points[k].mark.point_angle - c.points[k - 1].mark.point_angle, 360.0);
        if (step < 0) step += 360.0;
        turned[k] = turned[k - 1] + step;
    }
    // count() reads values, marks and within flags but not the counts written in this loop, so the
    // points can be handled in any order.
    const ScaleMarks marks(dial, c, turned);
    for (int k = 0; k < n; ++k) {
        MarkCount& m = c.points[k].count;
        if (n < 3) {
            m.why_not = "too few table points to count from";
            continue;
        }
        if (turned[n - 1] > 720.0) {
            m.why_not = "the table turns the needle more than two turns";
            continue;
        }
        // With 8 points, point 0 is counted from 1 and 2, point 7 from 5 and 6, and point 3 from 2
        // and 4.
        const int a = k == 0 ? 1 : k == n - 1 ? n - 3 : k - 1;
        const int b = k == 0 ? 2 : k == n - 1 ? n - 2 : k + 1;
        m = marks.count(k, a, b);
        if (!m.counted || m.own) continue;
        // Another value: believed only if a stretch of the table away from k and its anchors
        // gives the same value a mark.
        std::vector<std::pair<int, int>> others;
        // Each segment leaves k out and shares one anchor with the count: for k = 3 these are 1 to
        // 2 and 4 to 5.
        if (k == 0) others = {{2, 3}};
        else if (k == n - 1) others = {{n - 4, n - 3}};
        else others = {{k - 2, k - 1}, {k + 1, k + 2}};
        bool any = false, agrees = false;
        for (auto [x, y] : others) {
            // Near the ends a segment may fall outside the table. With three points none is left,
            // `any` stays false and the count stands unchecked.
            if (x < 0 || y >= n) continue;
            any = true;
            double step = 0;
            if (marks.step_of(x, y, step) && std::fabs(step - m.step) <= step_agreement * std::fabs(m.step)) agrees = true;
        }
        // Take values 0, 10, 20, 30, 40 at 2 a mark, with the point of 30 one mark too far. The
        // point of 20 then counts as 19.09 at a step of 1.82; its outer segments give 2 and 2.5,
        // so it is not blamed. The point of 30 counts as 32 at a step of 2, which the segment from
        // 10 to 20 confirms.
        if (any && !agrees) {
            m.counted = false;
            m.why_not = format("counted from #%d and #%d it would be %.4g, which the rest of the table does not bear out",
                               a, b, m.value);
        }
    }
}

}  // namespace

std::vector<NeedleCalibration> calibrate_needles(Session& session, double tolerance)
{
    std::vector<NeedleCalibration> out;
    GaugeModel& g = session.model();
    if (g.elements.empty()) return out;
    const ElementHeader& root = *g.elements[0].header;
    const LoadedBitmap dial = load_bitmap(session.module(), root.resource_id);
    const DialPixels pixels = dial_pixels(dial.bitmap, root.position.x, root.position.y);
    for (int i : g.needles()) {
        const ElementInfo& e = g.elements[i];
        const NeedleElement& n = *e.needle_element();
        NeedleCalibration c;
        c.element = i;
        c.name = e.name;
        c.pivot_x = e.header->position.x;
        c.pivot_y = e.header->position.y;
        // Half-open box: the first column and row belong to the dial, the ones at position plus
        // size do not.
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
            p.angle = k < angles.size() ? angles[k] : 0.0;
            p.mark = find_nearest_mark(pixels, c.pivot_x, c.pivot_y, p.x, p.y);
            p.within = p.mark.found && p.mark.offset_px <= tolerance;
            c.any_mark = c.any_mark || p.mark.found;
            c.points.push_back(p);
        }
        // The clockwise turn from each entry's direction to the next one's, as the host follows it.
        for (std::size_t k = 1; k < c.points.size(); ++k) {
            // Uses the entries' own directions, where count_marks() uses those of the mark finder.
            // Directions 200, 290, 270, 340 add up to 90 + 340 + 70 = 500, while in order they
            // make 140.
            double step = std::fmod(c.points[k].angle - c.points[k - 1].angle, 360.0);
            if (step < 0) step += 360.0;
            c.turn += step;
        }
        // Must follow the point loop, which sets any_mark. Where it is skipped, the counts keep
        // their defaults and wrong_mark() stays false.
        if (c.pivot_on_dial && c.any_mark) count_marks(pixels, c);
        out.push_back(std::move(c));
    }
    return out;
}

// The tolerance is only printed here; `within` was settled in calibrate_needles(), so both calls
// need the same value.
std::vector<std::string> calibration_warnings(const std::vector<NeedleCalibration>& needles, double tolerance)
{
    std::vector<std::string> w;
    for (const NeedleCalibration& c : needles) {
        if (!c.pivot_on_dial) continue;
        // Comes before the any_mark test because it needs no printed marks.
        if (c.turn >= 360.0 && c.points.size() > 1)
            w.push_back(format("%s scale table turns the needle %.1f degrees from #0 (value %s) to #%d (value %s), more than a "
                               "full turn: its points are out of order around the dial",
                               c.name.c_str(), c.turn, format_double(c.points.front().value).c_str(),
                               c.points.back().entry, format_double(c.points.back().value).c_str()));
        if (!c.any_mark) continue;  // nothing printed to check against: calibrate's note
        for (const PointCalibration& p : c.points) {
            const std::string head = format("%s scale table #%d (value %s)", c.name.c_str(), p.entry, format_double(p.value).c_str());
            // wrong_mark() requires `within`, so a point gets this warning or one of the two
            // below, not both.
            if (p.wrong_mark())
                w.push_back(format("%s lies on %s, not of %s", head.c_str(), counted_mark_name(p.count).c_str(),
                                   format_double(p.value).c_str()));
            if (p.within) continue;
            if (p.mark.found)
                w.push_back(format("%s lies %.1f px (%.1f degrees) from the nearest mark on the dial%s (tolerance %.1f px)",
                                   head.c_str(), p.mark.offset_px, p.mark.offset_degrees,
                                   p.count.counted ? (", " + counted_mark_name(p.count)).c_str() : "", tolerance));
            else
                w.push_back(format("%s lies near no mark on the dial (none at radius %.1f within a few degrees of %.1f)",
                                   head.c_str(), p.mark.radius, p.mark.point_angle));
        }
    }
    return w;
}

std::string counted_mark_name(const MarkCount& count)
{
    if (!count.counted) return "";
    return "the " + (count.mark_class.empty() ? "" : count.mark_class + " ") + "mark of " + format_double(count.value);
}

OverlayPoint overlay_point(const NeedleCalibration& c, const PointCalibration& p)
{
    OverlayPoint o{p.x, p.y, p.angle, format_double(p.value), PointState::no_mark};
    // no_mark is for a dial without marks near the whole table. A single point without a mark,
    // where others have one, ends up as off_mark below.
    if (!c.any_mark) return o;
    if (p.wrong_mark()) {
        o.label += " on " + format_double(p.count.value);
        o.state = PointState::other_mark;
    } else {
        o.state = p.within ? PointState::on_mark : PointState::off_mark;
    }
    return o;
}

std::string no_marks_note(const NeedleCalibration& c)
{
    if (c.any_mark || c.points.empty()) return "";
    return c.name + ": the dial shows no marks near its scale table's points; the table was not checked against the artwork";
}

}  // namespace panelhost
