// panel_bench.h - bench of modules and of a panel file, in the panelhost the user started, every
// module timed in a child panelhost of its own (gauge_job.h).
//
// `bench MODULE...`: each module's child times it beside the baseline module (app/bench/bench.h),
// the two open in that one process so that their rounds are taken in turn; it prints its text as
// the module alone gives it and hands its figures back in a file. They are joined here into the
// one document of --json, and --compare judges that document against the earlier one here,
// asking a module's child again for a figure found worse (app/bench/bench_compare.h).
// `bench PANEL.json`: a panel frame's cost on one core (update, generate and draw of every gauge
// at its width, and composing them), in microseconds and frames per second.
#pragma once

#include "app/cli/panel_run.h"

namespace panelhost {

// The modules of a run of modules (r.of_module), a gauge each: their text, or with --json their
// one "panelhost-bench" document, and with --compare the verdict's lines; returns 0, 1 for a
// figure worse than in the baseline document, or the exit code of the module that failed, its
// line printed.
int bench_modules(const PanelRun& r, Scratch& scratch);

// Prints the figures (text, or one JSON document "panelhost-panel-bench" with --json); returns
// 0 or the exit code of the gauge that failed, its line printed.
int bench_panel(const PanelRun& r);

}  // namespace panelhost
