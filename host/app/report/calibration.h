// calibration.h - each needle's scale table against the printed marks of its dial.
//
// For every scale point the mark finder (render/dial_marks.h) looks for the radial mark nearest
// to the point's direction from the pivot, at the point's radius. A point further off that mark's
// stroke than the tolerance, or with no mark near it on a dial that has marks near the table's
// other points, is a warning; a table none of whose points has a mark near it is one note (the
// dial shows no marks to check against) and no warning. A table whose needle turns more than a
// full turn from its first point to its last has its points out of order around the dial (two of
// them swapped, say): a warning too, whatever the artwork. A needle whose pivot lies off the dial
// gets none of these: check's warning about the pivot says what is wrong.
//
// Which mark: a point on a mark may still be on the wrong one (the 62 % tick measured for 60 %).
// So the marks along the scale are counted. For each point two other points are taken as right
// (its neighbours either side; for an end point the two next to it), and the marks between them
// as evenly spaced in value: 30 % and 100 % with 35 marks between give 2 % a mark, and the point
// on the 16th mark from 30 % lies on the mark of 62 %. A count that gives a point another value
// than its own is a warning, named by the value it gives ("... lies on the mark of 62, not of
// 60") - but only where the count holds beyond the point's neighbours: the value a mark stands
// for must agree with a segment of the table that leaves the point and its neighbours out (else
// the neighbour of a wrong point would be blamed for it). Where the marks cannot be counted (too
// few table points, an anchor off its mark, no marks or unevenly spaced ones between them, a
// count the rest of the table does not bear out) the point's line says so, and nothing is
// guessed. The marks' classes (long and short, by their width) are named where a scale has both.
#pragma once

#include <string>
#include <vector>

#include "render/calibration_overlay.h"
#include "render/dial_marks.h"
#include "run/session.h"

namespace panelhost {

constexpr double default_mark_tolerance = 1.0;  // px: a point on a mark's anti-aliased edge passes

// What counting the dial's marks says of the mark a point lies on (or lies nearest to).
struct MarkCount {
    bool counted = false;
    std::string why_not;       // when not counted, why (a phrase: "too few table points to count from")
    int from_entry = -1;       // the two points taken as right
    int to_entry = -1;
    double step = 0;           // value a mark: their values' difference over the marks between them
    double value = 0;          // the value the count gives the point's mark
    bool own = true;           // that is the point's own value (within a quarter of a step)
    std::string mark_class;    // "long" or "short" where the scale has both, else ""
};

struct PointCalibration {
    int entry = 0;
    double value = 0;
    int x = 0, y = 0;
    double angle = 0;  // the entry's own direction from the pivot
    MarkFinding mark;
    bool within = false;  // on its mark, within the tolerance
    MarkCount count;
    bool wrong_mark() const { return within && count.counted && !count.own; }
};

struct NeedleCalibration {
    int element = 0;  // index in the model
    std::string name;
    int pivot_x = 0, pivot_y = 0;
    std::vector<PointCalibration> points;
    bool any_mark = false;   // some point has a mark near it
    double turn = 0;         // degrees the needle turns from the first entry to the last
    bool pivot_on_dial = true;  // else its angles say nothing of the dial: check warns of the pivot alone
};

// Every needle's table against the dial (the background bitmap). Reads the bitmaps; throws
// ModuleError as the bitmap checks do.
std::vector<NeedleCalibration> calibrate_needles(Session& session, double tolerance);

// The warnings of these calibrations, one line each without "panelhost: warning: FILE: ".
std::vector<std::string> calibration_warnings(const std::vector<NeedleCalibration>& needles, double tolerance);

// "the mark of 62" with the class where the scale has two ("the short mark of 62").
std::string counted_mark_name(const MarkCount& count);

// A point as the overlay draws it: ringed by its state, labelled with its value ("60 on 58" on
// another value's mark).
OverlayPoint overlay_point(const NeedleCalibration& needle, const PointCalibration& point);

// The note for a table with no mark near any of its points, or "".
std::string no_marks_note(const NeedleCalibration& needle);

}  // namespace panelhost
