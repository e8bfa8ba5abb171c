// panel_run.cpp - the gauges' children of a panel command and the frames they draw (see
// panel_run.h).
#include "app/cli/panel_run.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "app/report/report_json.h"
#include "base/text.h"
#include "base/wide.h"
#include "child/interrupt.h"

namespace panelhost {

Scratch::Scratch()
{
    wchar_t dir[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH, dir)) return;
    static unsigned serial = 0;
    const std::string name = to_utf8(dir) + format("panelhost-panel-%lu-%u", GetCurrentProcessId(), serial++);
    interrupt_watch_output(name, true);  // an interrupted panel run leaves no scratch folder
    if (CreateDirectoryW(to_wide(name).c_str(), nullptr)) path_ = name;
}

Scratch::~Scratch()
{
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        if (!DeleteFileW(to_wide(*it).c_str())) RemoveDirectoryW(to_wide(*it).c_str());
    if (!path_.empty()) RemoveDirectoryW(to_wide(path_).c_str());
}

namespace {

std::string last_error;

}  // namespace

void print_panel_error(const std::string& line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s\n", escape_text(line).c_str());
    last_error = escape_text(line);
}

void note_panel_error(const std::string& line) { last_error = line; }

const std::string& last_panel_error() { return last_error; }


// The command line of a gauge's child: `command`, the options as given but those the panel
// settles itself (--json, --progress, --out, the varied --var of sheet and sweep), the panel's
// variables where the command line sets none, and `extra`.
std::vector<std::string> gauge_arguments(const PanelRun& r, const std::string& command, std::size_t gauge,
                                         const std::vector<std::string>& extra)
{
    const Options& o = r.o;
    std::vector<std::string> args = {command, r.gauges.gauges[gauge].entry->module, "--allow-unread"};
    bool varied_skipped = !(o.command == "sheet" || o.command == "sweep");
    for (std::size_t i = 0; i < o.option_args.size(); ++i) {
        const std::string& a = o.option_args[i];
        // bench's own options reach only bench's children (the frames bench composes are rendered).
        const bool bench_only = command != "bench" && (a == "--calls" || a == "--baseline");
        const bool has_value = i + 1 < o.option_args.size() && (a == "--out" || a == "--var" || bench_only);
        if (a == "--json" || a == "--progress" || a == "--allow-unread") continue;
        if (a == "--out" || bench_only || (a == "--var" && !varied_skipped)) {
            varied_skipped = varied_skipped || a == "--var";
            i += has_value;
            continue;
        }
        args.push_back(a);
    }
    for (const VariableSetting& v : r.panel.variables) {
        bool given = false;
        for (const GivenSetting& s : o.settings) given = given || s.token == v.token;
        if (!given) args.insert(args.end(), {"--var", std::to_string(v.token) + "=" + format_double(v.value)});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> drawing_extra(const PanelRun& r, std::size_t gauge, const std::string& out)
{
    return {"--width", std::to_string(r.gauges.gauges[gauge].width), "--panel", "transparent", "--out", out};
}

// Runs a gauge's child; on failure passes its lines through and returns its exit code.
int run_gauge(const std::vector<std::string>& args, CapturedRun& run)
{
    run = run_panelhost_captured(args, args[1]);
    if (run.code == 0) return 0;
    std::fflush(stdout);
    std::fputs(run.err.c_str(), stderr);
    note_panel_error(last_error_line(run.err));
    if (run.code < 0) {
        print_panel_error(args[1] + ": cannot start a panelhost to run it");
        return 1;
    }
    return run.code;
}

// The panel's ground: its colour, or its image (which must be the panel's size).
int load_ground(const PanelRun& r, RgbaImage& image, PanelGround& ground)
{
    ground.colour = r.panel.colour;
    if (r.panel.background_image.empty()) return 0;
    if (std::string e = render_read_image(r.panel.background_image, render_max_canvas_pixels, image); !e.empty()) {
        print_panel_error(e);
        return 1;
    }
    if (image.width != r.panel.width || image.height != r.panel.height) {
        print_panel_error(r.panel.path + ":" + std::to_string(r.panel.background_line) + ": the background image is " +
                    std::to_string(image.width) + " x " + std::to_string(image.height) + ", the panel " +
                    std::to_string(r.panel.width) + " x " + std::to_string(r.panel.height));
        return 2;
    }
    ground.image = &image;
    return 0;
}

// The gauges' frames (files, in gauge order), read back.
int read_frames(const PanelRun& r, const std::vector<std::string>& files, std::vector<RgbaImage>& frames)
{
    frames.assign(files.size(), RgbaImage{});
    for (std::size_t i = 0; i < files.size(); ++i) {
        const LaidGauge& g = r.gauges.gauges[i];
        if (std::string e = render_read_image(files[i], std::int64_t{g.width} * g.height, frames[i]); !e.empty()) {
            print_panel_error(e);
            return 1;
        }
    }
    return 0;
}

// Lays the gauges' frames (in gauge order) on the ground.
void lay_out(const PanelRun& r, const PanelGround& ground, const std::vector<RgbaImage>& frames, RgbaImage& out)
{
    render_panel_ground(out, r.panel.width, r.panel.height, ground);
    for (std::size_t i = 0; i < frames.size(); ++i)
        render_compose_over(out, frames[i], r.gauges.gauges[i].entry->x, r.gauges.gauges[i].entry->y);
}

int compose(const PanelRun& r, const PanelGround& ground, const std::vector<std::string>& files, RgbaImage& out)
{
    std::vector<RgbaImage> frames;
    if (int code = read_frames(r, files, frames)) return code;
    lay_out(r, ground, frames, out);
    return 0;
}

// Every gauge rendered by its child with `extra_vars` into a file of the scratch folder; a
// gauge with the same command line as an earlier one shares its frame.
int render_gauges(const PanelRun& r, const std::vector<std::string>& extra_vars, Scratch& scratch, std::vector<std::string>& frames)
{
    frames.clear();
    std::vector<std::vector<std::string>> done;
    for (std::size_t i = 0; i < r.gauges.gauges.size(); ++i) {
        std::vector<std::string> args = gauge_arguments(r, "render", i, extra_vars);
        args.insert(args.end(), {"--width", std::to_string(r.gauges.gauges[i].width)});  // a module twice, at two widths, is two frames
        const auto same = std::find(done.begin(), done.end(), args);
        if (same != done.end()) {
            frames.push_back(frames[static_cast<std::size_t>(same - done.begin())]);
            done.push_back(args);
            continue;
        }
        done.push_back(args);
        frames.push_back(scratch.name(format("gauge_%zu.png", i)));
        args.resize(args.size() - 2);
        const std::vector<std::string> extra = drawing_extra(r, i, frames.back());
        args.insert(args.end(), extra.begin(), extra.end());
        CapturedRun run;
        if (int code = run_gauge(args, run)) return code;
    }
    return 0;
}

}  // namespace panelhost
