// each_module.h - a command on modules (not a panel file): each a gauge of a panel of them, run
// in a supervised child panelhost asked by a job (gauge_job.h), the panelhost the user started
// only watching and joining what the children give.
//
// view: the window runs here, its engine is such a child (app/view/view_command.h). Any other
// command runs its panel handler (panel_command.h) on a panel of its modules, each at (0,0), a
// child each: a module alone gives what its own run gives; `check A.gau B.gau ...` and
// `bench A.gau B.gau ...` join their modules' reports and documents into one.
#pragma once

#include "app/cli/options.h"

namespace panelhost {

// Runs the command on its modules; returns the exit code to end with.
int run_on_modules(Options& options);

}  // namespace panelhost
