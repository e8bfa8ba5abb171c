// clock.h - a monotonic clock in seconds, for timing loops and progress.
#pragma once

namespace panelhost {

// Seconds from an arbitrary start, with the resolution of the performance counter.
double now_seconds();

}  // namespace panelhost
