// commands.h - each command's handler on its module (the rows of option_table.h name them), run on parsed options.
//
// Each runs in the child panelhost (guard started), prints its output and returns the exit
// code; a failure prints one line "panelhost: FILE: what is wrong" and ends the process with
// the outcome's exit code.
#pragma once

#include <string>

#include "app/cli/options.h"
#include "guard/outcome.h"

namespace panelhost {

// Exits 2 with one line if a --var or script row sets a token the module never reads (unless
// --allow-unread); runs the module once, with one update, to learn the tokens it reads.
void refuse_unread_tokens(Options& o, const std::string& module);

// The commands' handlers (option_table.h: each command's row names its own).
// bench: its one module's figures beside the baseline module, its text on stdout (unless --json
// or --quiet) and its document on stdout with --json, or into the job's figures_file for the
// panelhost that joins the modules' documents (app/cli/panel_bench.h).
int run_bench_command(Options& o);
// view: the window in the panelhost the user started, the engine in its child.
int run_view(Options& o);

// Prints "panelhost: FILE: message" and ends the process with the outcome's exit code.
[[noreturn]] void fail(const std::string& file, const Outcome& o);

}  // namespace panelhost
