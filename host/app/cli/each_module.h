// each_module.h - `check A.gau B.gau ...` and `check --json`: one panelhost run per module.
//
// Each module is checked by a panelhost of its own (asked by a job, gauge_job.h: the run's
// options and that one module), so that one module's fault cannot end the others' checks. Text: each run prints its
// report and verdict; a failed one is followed by "FILE: FAILED (exit N)". JSON: each run's
// document holds its one module; they are joined into one document, a module that failed given
// by its exit code and error line. The exit code is the worst of them.
#pragma once

#include <string>
#include <vector>

#include "app/cli/options.h"

namespace panelhost {

int check_each_module(const Options& options);
// True in a panelhost started by check_each_module: it checks its one module itself.
bool in_one_module_run();

// Runs this panelhost on `args` (a child of its own, which supervises the module's run) and
// waits for it; its standard output and error are captured whole. code is -1 if it could not be
// started, or if a temporary file for its output could not be made. A child that ended in failure
// without an error line of its own (Wine could not start it, or it was ended from outside) gets
// one about `file` at the end of err ("panelhost: FILE: its panelhost ended with exit code 1
// without saying why (on the Unix side: ...)").
struct CapturedRun {
    int code = -1;
    std::string out, err;
};
CapturedRun run_panelhost_captured(const std::vector<std::string>& args, const std::string& file);
// As run_panelhost_captured, its standard output this process's own (out stays empty).
CapturedRun run_panelhost_to_stdout(const std::vector<std::string>& args, const std::string& file);

// The document a single-module check --json prints, around the module's object.
extern const char* const check_json_head;
extern const char* const check_json_tail;

}  // namespace panelhost
