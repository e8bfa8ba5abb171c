// panel_command.h - the commands on a panel file (run/panel_file.h) instead of one module.
//
//   panelhost check  PANEL.json [--json]   every module checked, the layout checked, notes
//   panelhost render PANEL.json --out F.png   the whole panel: each gauge's own render at its
//                                          width, laid on the panel's background
//   panelhost sheet  PANEL.json --var T=V1,V2 --out F.png   a panel per value
//   panelhost sweep  PANEL.json --var T=A:B:N --out DIR     a panel per frame of one run
//   panelhost values PANEL.json / trace PANEL.json   every gauge on the same variables, one
//                                          column group (values) or line prefix (trace) a gauge
//
// Every gauge runs in a child panelhost of its own (the same command on its module), so one
// gauge's fault or hang ends only its child; its one line (the line `check` prints for that
// module) is passed through and the command ends with that gauge's exit code. The panel file's
// variables are set for every gauge; a --var or script row must be read by at least one gauge.
// A panel file with a wrong key or value is one line "FILE:LINE: what is wrong", exit 2.
#pragma once

#include "app/cli/options.h"

namespace panelhost {

// True if the command line names a panel file where it names a module.
bool options_name_a_panel(const Options& o);

// Runs the command on the panel, in the panelhost the user started; returns the exit code.
int run_panel_command(const Options& o);

}  // namespace panelhost
