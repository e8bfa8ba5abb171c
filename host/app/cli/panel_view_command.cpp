// panel_view_command.cpp - `panelhost view PANEL.json` (panel_view_command.h): each gauge's
// engine child is `view MODULE` at the gauge's width on a transparent panel, with the run's
// options and the panel's variables; the window composes their frames on the panel's ground.
#include "app/cli/panel_view_command.h"

#include <string>
#include <vector>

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

namespace {

// An engine's command line, written from its gauge's job: the engine's own settings only (the
// window keeps the rest), each value as the job holds it.
std::vector<std::string> engine_arguments(const Options& job, int width)
{
    std::vector<std::string> args = {"view", job.module(), "--allow-unread", "--width", std::to_string(width), "--panel",
                                     "transparent", "--timeout", format_double(job.timeout), "--install-arg",
                                     std::to_string(job.plan.install_argument), "--phase", std::to_string(job.plan.phase)};
    if (job.draw.settings.sampling == RenderSampling::nearest) args.push_back("--nearest");
    for (const VariableSetting& v : job.plan.initial)
        args.insert(args.end(), {"--var", std::to_string(v.token) + "=" + format_double(v.value)});
    return args;
}

}  // namespace

int panel_view(const PanelRun& r)
{
    RgbaImage ground_image;
    PanelGround ground;
    if (int code = load_ground(r, ground_image, ground)) return code;
    PanelView view;
    view.path = r.panel.path;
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
        v.arguments = engine_arguments(gauge_options(r, "view", i), g.width);
        view.gauges.push_back(v);
    }
    // The sliders start at the panel's variables, a --var over them.
    ViewOptions options = r.o.view;
    options.initial = r.panel.variables;
    options.initial.insert(options.initial.end(), r.o.view.initial.begin(), r.o.view.initial.end());
    return view_panel_main(options, view);
}

}  // namespace panelhost
