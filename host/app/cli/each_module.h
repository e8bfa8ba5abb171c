// each_module.h - a command on modules (not a panel file): each run in a supervised child
// panelhost asked by a job (gauge_job.h), the panelhost the user started only watching.
//
// view: the window runs here, its engine is such a child (app/view/view_command.h).
// One module of a command whose row says panel_of_one: a panel of that one gauge, run by the
// command's panel handler (panel_command.h). Any other: the whole run is the child's job; its
// standard output is the user's, its error output follows once it has ended (a --json run that
// failed gets its failure document here).
// `check A.gau B.gau ...` and `check --json`: a child per module, so that one module's fault
// cannot end the others' checks. Text: each child prints its report and verdict; a failed one
// is followed by "FILE: FAILED (exit N)". JSON: each child's document holds its one module;
// they are joined into one document, a module that failed given by its exit code and error
// line. The exit code is the worst of them.
#pragma once

#include "app/cli/options.h"

namespace panelhost {

// Runs the command on its modules; returns the exit code to end with.
int run_on_modules(Options& options);

// The document a single-module check --json prints, around the module's object.
extern const char* const check_json_head;
extern const char* const check_json_tail;

}  // namespace panelhost
