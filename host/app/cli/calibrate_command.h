// calibrate_command.h - `panelhost calibrate`: each needle's scale table shown and checked against its dial.
//
//   panelhost calibrate MODULE [--out DIR] [--var ...] [--range TOKEN=MIN:MAX] [--mark-tolerance PX]
//
// Loads and runs the module as check does (and refuses whatever check refuses, with its line and
// exit code), then for each needle writes its overlay and plots into DIR (default: the current
// folder; the files are app/calibrate/calibrate.h's) and prints one line per scale point (or,
// with --json, one document "panelhost-calibrate"). Points off their marks are check's warnings
// (app/report/calibration.h); --strict makes the first an error.
#pragma once

#include "app/cli/options.h"

namespace panelhost {

int run_calibrate_command(Options& o);

}  // namespace panelhost
