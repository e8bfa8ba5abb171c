// calibrate_command.h - `panelhost calibrate`: each needle's scale table shown and checked against its dial.
//
//   panelhost calibrate MODULE [--out DIR] [--var ...] [--range TOKEN=MIN:MAX] [--mark-tolerance PX]
//
// Loads and runs the module as check does (and refuses whatever check refuses, with its line and
// exit code), then for each needle writes into DIR (default: the current folder):
//   GAUGE_elemN_overlay.png  the dial with the needle ghosted at every scale point (render/calibration_overlay.h)
//   GAUGE_elemN_angle.svg    value -> angle as the host interpolates the table, its points, the
//                            clamping beyond both ends and any wrap
//   GAUGE_elemN_values.svg   token -> needle value through the module's own callback, each sample
//                            held for calibrate_hold_updates updates (past any delay line)
// and prints one line per scale point (or, with --json, one document "panelhost-calibrate").
// Points off their marks are check's warnings (app/calibration.h); --strict makes the first an error.
#pragma once

#include "app/cli/options.h"

namespace panelhost {

constexpr int calibrate_hold_updates = 16;
constexpr int calibrate_samples = 321;  // fine enough for the vernier, which runs 0 to 99 every 10 % of engine speed

int run_calibrate_command(Options& o);

}  // namespace panelhost
