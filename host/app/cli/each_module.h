// each_module.h - a command on modules (not a panel file): each run in a supervised child
// panelhost asked by a job (gauge_job.h), the panelhost the user started only watching.
//
// view: the window runs here, its engine is such a child (app/view/view_command.h).
// One module of a command whose row says panel_of_one: a panel of that one gauge, run by the
// command's panel handler (panel_command.h); `check A.gau B.gau ...` is a panel of their
// gauges, a child each. Any other: the whole run is the child's job; its standard output is the
// user's, its error output follows once it has ended (a --json run that failed gets its failure
// document here).
#pragma once

#include "app/cli/options.h"

namespace panelhost {

// Runs the command on its modules; returns the exit code to end with.
int run_on_modules(Options& options);

// The document a single-module check --json prints, around the module's object.
extern const char* const check_json_head;
extern const char* const check_json_tail;

}  // namespace panelhost
