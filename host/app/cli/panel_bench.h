// panel_bench.h - `bench PANEL.json`: a panel frame's cost on one core (update, generate and
// draw of every gauge at its width, and composing them), in microseconds and frames per second.
#pragma once

#include "app/cli/panel_run.h"

namespace panelhost {

// Prints the figures (text, or one JSON document "panelhost-panel-bench" with --json); returns
// 0 or the exit code of the gauge that failed, its line printed.
int bench_panel(const PanelRun& r);

}  // namespace panelhost
