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
#pragma once

#include <string>
#include <vector>

#include "render/dial_marks.h"
#include "run/session.h"

namespace panelhost {

constexpr double default_mark_tolerance = 1.0;  // px: a point on a mark's anti-aliased edge passes

struct PointCalibration {
    int entry = 0;
    double value = 0;
    int x = 0, y = 0;
    double angle = 0;  // the entry's own direction from the pivot
    MarkFinding mark;
    bool within = false;  // on its mark, within the tolerance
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

// The note for a table with no mark near any of its points, or "".
std::string no_marks_note(const NeedleCalibration& needle);

}  // namespace panelhost
