// calibrate_json.h - `calibrate --json` ends in one document, also when its run fails.
//
// In the panelhost the user started, the child that runs the module has its standard output and
// its error output caught: a run that succeeded passes its document on; one that failed anywhere
// (also where the child itself cannot say so: its watchdog, a crash the supervisor reports) is the
// document {"format": "panelhost-calibrate", "verdict": "FAILED", "exit_code", "error"}, the error
// line (without "panelhost: ") as check --json gives it. Error output is passed on as it was.
#pragma once

#include "app/cli/options.h"

namespace panelhost {

int supervise_calibrate_json(const Options& o);

}  // namespace panelhost
