// panel_command.h - the commands on a panel file (run/panel_file.h) instead of one module.
//
// Every command takes a panel file; its row of the command table (option_table.h) names its
// handler here. The panel's gauges are learnt from their modules' checks (panel_gauges.h), then
// every gauge runs in a child panelhost of its own, asked by a job (gauge_job.h): its module at
// its width on the panel. So one gauge's fault or hang ends only its child; its one line (the
// line the module alone gives) is passed through and the command ends with that gauge's exit
// code. render, sheet, sweep and --animate drive each gauge's engine (gauge_driver.h), started
// once for the run, and compose and write the frames here, on the panel's ground; values and
// trace drive them too and print their table and lines from the engines' messages; calibrate
// runs the same command on each gauge's module and gives its output, gauge after gauge; check
// reports the layout. The panel file's variables are set for every gauge; a --var or
// script row must be read by at least one gauge. A panel file with a wrong key or value, or a
// panel file in a gauge's place, is one line "FILE:LINE: what is wrong", exit 2.
#pragma once

#include "app/cli/options.h"

namespace panelhost {

// True if the command line names a panel file where it names a module.
bool options_name_a_panel(const Options& o);

// Runs the command on the panel, in the panelhost the user started; returns the exit code.
int run_panel_command(const Options& o);
// Runs the command on its one module as a panel of that one gauge (a command whose row moves
// a module to its panel handler); returns the exit code.
int run_module_as_panel(const Options& o);

struct PanelRun;

// The handlers of the command table's rows: 0 or the exit code, its one line printed.
int panel_check(PanelRun& r);
int panel_trace(PanelRun& r);
int panel_values(PanelRun& r);
int panel_calibrate(PanelRun& r);
int panel_bench(PanelRun& r);
int panel_render(PanelRun& r);
int panel_sheet(PanelRun& r);
int panel_sweep(PanelRun& r);
int panel_view_command(PanelRun& r);

}  // namespace panelhost
