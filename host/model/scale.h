// scale.h - a needle's scale table as angles about its pivot.
//
// Angles are degrees clockwise from 12 o'clock as seen on the screen (y grows downwards). A table
// lists its entries in rising value, and the needle travels clockwise as the value rises: between
// two entries it turns the clockwise way from the lower entry's direction to the higher one's,
// however far that is (more than half a turn, or nearly a full one). Values outside the table
// hold the needle at the table's ends.
#pragma once

#include <vector>

namespace panelhost {

struct ScalePoint {
    double x = 0, y = 0;  // dial pixels
    double value = 0;
};

// Direction from the pivot to (x, y), in [0, 360).
double scale_angle(double pivot_x, double pivot_y, double x, double y);
double scale_distance(double pivot_x, double pivot_y, double x, double y);

class Scale {
public:
    Scale() = default;
    // Entries in rising value; the caller has validated them (at least one, values rising).
    Scale(double pivot_x, double pivot_y, const std::vector<ScalePoint>& entries);

    // Each entry's own direction, in [0, 360).
    const std::vector<double>& entry_angles() const { return angles_; }
    // The needle's direction for `value`, in [0, 360). A value that is not a number shows the
    // table's first entry.
    double angle_of(double value) const;

private:
    std::vector<double> values_;
    std::vector<double> angles_;     // [0, 360)
    std::vector<double> unwrapped_;  // each entry at or clockwise of the one before
};

}  // namespace panelhost
