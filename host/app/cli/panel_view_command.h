// panel_view_command.h - `panelhost view PANEL.json`: the panel file's gauges, checked and laid
// out as for every panel command, handed to the panel's window (app/view/panel_view.h).
#pragma once

#include "app/cli/panel_run.h"

namespace panelhost {

// The view options that a panel's window has no use for, refused (exit 2) before any gauge runs.
void refuse_panel_view_options(const Options& o);

// The window on the panel of `r` (its gauges checked, every one passed); its exit code.
int panel_view(const PanelRun& r);

}  // namespace panelhost
