// view_command.cpp - `panelhost view`: options, help and the choice between window and engine.
#include "app/view/view_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "render/render.h"

namespace panelhost {

const char* const view_help =
    "usage:\n"
    "  panelhost view MODULE [--var TOKEN=VALUE]... [--range TOKEN=MIN:MAX]... [--rate HZ] [drawing options]\n"
    "      The gauge live in a window: the module is loaded and checked as by check, then updated,\n"
    "      generated and drawn at the panel rate (default 30 Hz), the frame drawn as render draws it.\n"
    "      One slider and edit box per variable the module reads; the slider's range comes from\n"
    "      --range, else 0 to 20480 (125 % engine speed, 5 psi). Every needle's value and angle\n"
    "      are shown each frame.\n"
    "keys:\n"
    "  on a slider: Left/Right (and Down/Up) one step of 0.1 %, Page Down/Page Up 10 %, Home/End\n"
    "  the ends; in an edit box: a value and Enter. Tab moves between them.\n"
    "  F6 pause or run on, F7 one update (while paused), F8 smooth or nearest sampling,\n"
    "  F5 reload the module from disk (a fresh lifecycle), Ctrl+S save the frame as PNG\n"
    "  (GAUGE-UPDATE.png in the current folder), Ctrl+R record the slider moves as a\n"
    "  values --script CSV (--record FILE, else GAUGE-session.csv; a later recording gets a\n"
    "  new name, -2, -3 ...), F1 these keys, Ctrl+Q or closing the window quits.\n"
    "  Under the gauge, the trend strip: each needle's value and each slider's over the last\n"
    "  --trend seconds (default 10), one update per step, so the delay line shows as a lag.\n"
    "drawing options:\n"
    "  --panel '#RRGGBB'|transparent (default '#5A6470'; transparent shows a checkerboard beneath),\n"
    "  --scale K (1 to 16), --nearest (start with nearest-pixel sampling)\n"
    "more options:\n"
    "  --frames N       pause after N updates (then F7 steps, F6 runs on)\n"
    "  --trend SECONDS  how much the trend strip shows (1 to 600; default 10)\n"
    "  --record FILE    record the slider moves from the start into FILE\n"
    "  --status FILE    keep FILE up to date with the window's state: update, paused, the gauge's\n"
    "                   place on the screen, each needle's value and angle, each variable, the message\n"
    "  --bench N        draw N frames as fast as they go, print the time per frame and quit\n"
    "  --timeout S, --install-arg N, --phase N as for check\n"
    "A module that faults, hangs or breaks the interface stops: the window shows the message and,\n"
    "when closed, panelhost prints it and ends with the exit code check gives (1, 3 or 4).\n"
    "Closed normally, the gauge is killed and unloaded in order and panelhost ends with 0.\n";

namespace {

[[noreturn]] void usage(const std::string& problem)
{
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s (panelhost view --help)\n", problem.c_str());
    std::exit(2);
}

bool parse_count(const std::string& text, long long low, long long high, long long& out)
{
    std::int32_t v = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || !parse_int32(text, v)) return false;
    out = v;
    return v >= low && v <= high;
}

bool parse_range(const std::string& text, std::int32_t& token, ViewRange& range)
{
    const std::size_t equals = text.find('=');
    const std::size_t colon = text.find(':', equals == std::string::npos ? 0 : equals);
    if (equals == std::string::npos || colon == std::string::npos) return false;
    if (!parse_int32(text.substr(0, equals), token)) return false;
    if (!parse_double(text.substr(equals + 1, colon - equals - 1), range.min)) return false;
    if (!parse_double(text.substr(colon + 1), range.max)) return false;
    range.given = true;
    return std::isfinite(range.min) && std::isfinite(range.max) && range.min < range.max;
}

}  // namespace

ViewRange view_range(const ViewOptions& options, std::int32_t token)
{
    const auto found = options.ranges.find(token);
    if (found != options.ranges.end()) return found->second;
    return ViewRange{view_default_range_min, view_default_range_max, false};
}

ViewOptions view_parse(const std::vector<std::string>& args)
{
    ViewOptions o;
    render_parse_panel(default_panel_text, o.draw.panel);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(view_help, stdout);
            std::exit(0);
        }
    if (args.empty()) usage("missing MODULE");
    o.module = args[0];
    if (!o.module.empty() && o.module[0] == '-') usage("missing MODULE before '" + o.module + "'");
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) usage(a + " needs a value");
            return args[++i];
        };
        long long n = 0;
        if (a == "--var") {
            const std::string& v = value();
            VariableSetting s;
            if (!parse_var_setting(v, s)) usage("bad --var '" + v + "' (expected TOKEN=VALUE, VALUE a number, nan, inf or -inf)");
            o.initial.push_back(s);
        } else if (a == "--range") {
            const std::string& v = value();
            std::int32_t token = 0;
            ViewRange r;
            if (!parse_range(v, token, r)) usage("bad --range '" + v + "' (expected TOKEN=MIN:MAX, finite numbers, MIN below MAX)");
            o.ranges[token] = r;
        } else if (a == "--rate") {
            const std::string& v = value();
            if (!parse_double(v, o.rate) || !(o.rate >= 1 && o.rate <= 240)) usage("bad --rate '" + v + "' (expected 1 to 240 updates per second)");
        } else if (a == "--trend") {
            const std::string& v = value();
            if (!parse_double(v, o.trend_seconds) || !(o.trend_seconds >= 1 && o.trend_seconds <= 600))
                usage("bad --trend '" + v + "' (expected 1 to 600 seconds)");
        } else if (a == "--scale") {
            const std::string& v = value();
            if (!parse_count(v, 1, render_max_scale, n)) usage("bad --scale '" + v + "' (expected 1 to " + std::to_string(render_max_scale) + ")");
            o.draw.scale = static_cast<int>(n);
        } else if (a == "--panel") {
            const std::string& v = value();
            if (const std::string problem = render_parse_panel(v, o.draw.panel); !problem.empty()) usage("bad --panel: " + problem);
        } else if (a == "--nearest") {
            o.draw.sampling = RenderSampling::nearest;
        } else if (a == "--timeout") {
            const std::string& v = value();
            if (!parse_double(v, o.timeout) || !(o.timeout >= 0.01 && o.timeout <= 3600))
                usage("bad --timeout '" + v + "' (expected seconds from 0.01 to 3600)");
        } else if (a == "--install-arg" || a == "--phase") {
            const std::string& v = value();
            double d = 0;
            if (!parse_double(v, d) || !(d >= 0 && d <= 4294967295.0) || d != std::floor(d))
                usage("bad " + a + " '" + v + "' (expected a 32-bit unsigned number)");
            (a == "--phase" ? o.phase : o.install_argument) = static_cast<std::uint32_t>(d);
        } else if (a == "--frames") {
            const std::string& v = value();
            if (!parse_count(v, 0, 100000000, n)) usage("bad --frames '" + v + "' (expected 0 to 100000000)");
            o.frames = static_cast<int>(n);
        } else if (a == "--record") {
            o.record = value();
            if (o.record.empty()) usage("--record needs a file name");
        } else if (a == "--status") {
            o.status = value();
            if (o.status.empty()) usage("--status needs a file name");
        } else if (a == "--bench") {
            const std::string& v = value();
            if (!parse_count(v, 1, 1000000, n)) usage("bad --bench '" + v + "' (expected 1 to 1000000 frames)");
            o.bench = static_cast<int>(n);
        } else {
            usage("unknown option '" + a + "'");
        }
    }
    return o;
}

int view_command(const std::vector<std::string>& args)
{
    const ViewOptions options = view_parse(args);
    return view_is_engine() ? view_engine_main(options) : view_window_main(options);
}

}  // namespace panelhost
