// panel_view_command.cpp - `panelhost view PANEL.json` (panel_view_command.h): each gauge's
// engine child is asked by a job (gauge_job.h): `view` of its module at the gauge's width on a
// transparent panel, with the run's settings and the panel's variables; the window composes
// their frames on the panel's ground.
#include "app/cli/panel_view_command.h"

#include <memory>
#include <string>
#include <vector>

#include "app/cli/gauge_job.h"
#include "app/view/panel_view.h"
#include "base/text.h"

namespace panelhost {

void refuse_panel_view_options(const Options& o)
{
    // What the window of one gauge has and a panel's has not: its trend strip, its recording
    // and its benchmark.
    static const char* const single_gauge_only[] = {"--trend", "--record", "--bench"};
    for (const char* own : single_gauge_only)
        for (const std::string& a : o.option_args)
            if (a == own) usage_error(std::string(own) + ": view of a panel file has no " +
                                      (a == "--trend" ? "trend strip" : a == "--record" ? "recording" : "benchmark") +
                                      "; it belongs to view MODULE");
}

int panel_view(const PanelRun& r)
{
    RgbaImage ground_image;
    PanelGround ground;
    if (int code = load_ground(r, ground_image, ground)) return code;
    PanelView view;
    view.path = r.panel.path;
    // Each engine is asked by a job (its module at its width on a transparent panel, the run's
    // variables over the panel's), in a file that lasts as long as the window: F5 starts the
    // engine again on it.
    std::vector<std::unique_ptr<GaugeJobFile>> jobs;
    render_panel_ground(view.ground, r.panel.width, r.panel.height, ground);
    for (std::size_t i = 0; i < r.gauges.gauges.size(); ++i) {
        const LaidGauge& g = r.gauges.gauges[i];
        PanelViewGauge v;
        v.module = g.entry->module;
        v.name = gauge_name(r.gauges, i);
        v.x = g.entry->x;
        v.y = g.entry->y;
        v.width = g.width;
        v.height = g.height;
        Options job = gauge_options(r, "view", i);
        draw_for_panel(r, i, job);
        jobs.push_back(std::make_unique<GaugeJobFile>(job));
        if (jobs.back()->path().empty()) {
            r.error(r.o.module() + ": cannot write the job of " + v.name);
            return 1;
        }
        v.arguments = {"view", v.module};  // what a list of processes shows; the engine reads its job
        v.environment = {{gauge_job_variable, jobs.back()->path()}};
        view.gauges.push_back(v);
    }
    // The sliders start at the panel's variables, a --var over them.
    ViewOptions options = r.o.view;
    options.initial = r.panel.variables;
    options.initial.insert(options.initial.end(), r.o.view.initial.begin(), r.o.view.initial.end());
    return view_panel_main(options, view);
}

}  // namespace panelhost
