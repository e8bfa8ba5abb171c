// each_module.h - `check A.gau B.gau ...` and `check --json`: one panelhost run per module.
//
// Each module is checked by a panelhost of its own (started with the same options and that one
// module), so that one module's fault cannot end the others' checks. Text: each run prints its
// report and verdict; a failed one is followed by "FILE: FAILED (exit N)". JSON: each run's
// document holds its one module; they are joined into one document, a module that failed given
// by its exit code and error line. The exit code is the worst of them.
#pragma once

#include "app/cli/options.h"

namespace panelhost {

int check_each_module(const Options& options);
// True in a panelhost started by check_each_module: it checks its one module itself.
bool in_one_module_run();

// The document a single-module check --json prints, around the module's object.
extern const char* const check_json_head;
extern const char* const check_json_tail;

}  // namespace panelhost
