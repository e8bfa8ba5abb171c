// scale.cpp - angles of scale entries and interpolation between them.
#include "model/scale.h"

#include <cmath>

namespace panelhost {

namespace {

constexpr double pi = 3.14159265358979323846;

double normalised(double degrees)
{
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360.0;
    if (a >= 360.0) a -= 360.0;
    return a;
}

}  // namespace

double scale_angle(double pivot_x, double pivot_y, double x, double y)
{
    // Clockwise from up on the screen: up is -y, right is +x.
    return normalised(std::atan2(x - pivot_x, pivot_y - y) * 180.0 / pi);
}

double scale_distance(double pivot_x, double pivot_y, double x, double y)
{
    return std::hypot(x - pivot_x, y - pivot_y);
}

Scale::Scale(double pivot_x, double pivot_y, const std::vector<ScalePoint>& entries)
{
    for (const ScalePoint& e : entries) {
        values_.push_back(e.value);
        const double a = scale_angle(pivot_x, pivot_y, e.x, e.y);
        angles_.push_back(a);
        if (unwrapped_.empty()) {
            unwrapped_.push_back(a);
        } else {
            // The clockwise step from the previous entry, 0 up to (not including) a full turn.
            unwrapped_.push_back(unwrapped_.back() + normalised(a - angles_[angles_.size() - 2]));
        }
    }
}

double Scale::angle_of(double value) const
{
    if (values_.empty()) return 0.0;
    if (!(value > values_.front())) return angles_.front();  // below the table, or not a number
    if (value >= values_.back()) return angles_.back();
    std::size_t i = 1;
    while (values_[i] < value) ++i;
    const double t = (value - values_[i - 1]) / (values_[i] - values_[i - 1]);
    return normalised(unwrapped_[i - 1] + t * (unwrapped_[i] - unwrapped_[i - 1]));
}

}  // namespace panelhost
