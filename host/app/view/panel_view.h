// panel_view.h - `panelhost view PANEL.json`: a whole panel live in one window, the window of
// `view MODULE` (view_window.h) on a panel of several gauges. Each gauge runs in an engine child
// of its own (app/engine/gauge_engine.h, the child of `view MODULE`, told its width on the panel and a
// transparent panel); the window lays their frames on the panel's ground as `render PANEL.json`
// does, and gives one slider per token across all gauges, which drives every gauge that reads it. A gauge whose engine faults, hangs or breaks the interface stops alone:
// its area shows its one line, the others run on; closing the window prints each stopped
// gauge's line and ends with the worst exit code.
//
//   PanelView panel;                     // from the panel file and its gauges' checks (app/cli)
//   panel.gauges.push_back({module, "gauge 1 (A.gau)", x, y, width, height, {"view", module, ...}});
//   int code = view_panel_main(options, panel);
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/view/view_command.h"
#include "render/render.h"

namespace panelhost {

struct PanelViewGauge {
    std::string module;                  // the path its engine opens
    std::string name;                    // "gauge 2 (VOK_QB7.rpm.4.gau)"
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::string> arguments;  // its engine's command line after the program's path
    std::vector<std::pair<std::string, std::string>> environment;  // set for its engine alone
                                         // (name, value): the job it is asked by
};

struct PanelView {
    std::string path;                    // the panel file
    RgbaImage ground;                    // the panel's ground (opaque), at the panel's size;
                                         // empty for the view of one module
    std::vector<PanelViewGauge> gauges;  // in drawing order
};

// The window on `panel`; `options` as for one gauge (the sliders' ranges and starting values,
// the rate, --frames, --status, the sampling).
int view_panel_main(const ViewOptions& options, const PanelView& panel);

}  // namespace panelhost
