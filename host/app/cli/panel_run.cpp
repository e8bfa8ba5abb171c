// panel_run.cpp - the gauges' children of a panel command and the frames they draw (see
// panel_run.h).
#include "app/cli/panel_run.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "app/cli/gauge_job.h"
#include "app/report/report_json.h"
#include "base/text.h"
#include "base/wide.h"
#include "child/interrupt.h"

namespace panelhost {

bool Scratch::ok()
{
    if (!path_.empty()) return true;
    wchar_t dir[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH, dir)) return false;
    // A process ended from outside leaves its folder behind, and process ids come again: a
    // name taken is passed over.
    static unsigned serial = 0;
    for (int tries = 0; tries < 1000 && path_.empty(); ++tries) {
        const std::string name = to_utf8(dir) + format("panelhost-panel-%lu-%u", GetCurrentProcessId(), serial++);
        interrupt_watch_output(name, true);  // an interrupted panel run leaves no scratch folder
        if (CreateDirectoryW(to_wide(name).c_str(), nullptr)) path_ = name;
        else if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return !path_.empty();
}

Scratch::~Scratch()
{
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        if (!DeleteFileW(to_wide(*it).c_str())) RemoveDirectoryW(to_wide(*it).c_str());
    if (!path_.empty()) RemoveDirectoryW(to_wide(path_).c_str());
}

void PanelRun::error(const std::string& line) const
{
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s\n", escape_text(line).c_str());
    last_error = escape_text(line);
}

Options gauge_options(const PanelRun& r, const std::string& command, std::size_t gauge)
{
    const Options& o = r.o;
    Options job = gauge_job(o, r.gauges.gauges[gauge].entry->module, command);
    // The panel's variables first, a --var of the command line (the varied one too) over them.
    std::vector<VariableSetting> initial;
    for (const VariableSetting& v : r.panel.variables) {
        bool given = false;
        for (const GivenSetting& s : o.settings) given = given || s.token == v.token;
        if (!given) initial.push_back(v);
    }
    initial.insert(initial.end(), o.plan.initial.begin(), o.plan.initial.end());
    job.plan.initial = initial;
    if (r.of_module) {
        // The module's own run: its child refuses what it never reads, and reports as it goes.
        job.allow_unread = o.allow_unread;
        job.settings = o.settings;
        job.script = o.script;
        job.json = o.json;
        job.progress = o.progress;
    }
    return job;
}

void draw_for_panel(const PanelRun& r, std::size_t gauge, const std::string& out, Options& job)
{
    job.draw.out = out;
    if (r.of_module) {  // the run's own drawing settings; its messages name the user's file
        job.draw.out_named = r.o.draw.out;
        return;
    }
    job.draw.settings.width = r.gauges.gauges[gauge].width;
    job.draw.settings.scale = 1;
    job.draw.settings.ground = GroundColour{.transparent = true, .rgb = {0, 0, 0}};
}

int run_gauge(const PanelRun& r, const Options& job, CapturedRun& run)
{
    if (r.of_module) {
        // Its standard output is the user's; its error output follows, warnings too.
        run = run_gauge_job(job, true);
        std::fflush(stdout);
        std::fputs(run.err.c_str(), stderr);
        if (run.code == 0) return 0;
        r.last_error = last_error_line(run.err);
        return run.code;
    }
    run = run_gauge_job(job);
    if (run.code == 0) return 0;
    std::fflush(stdout);
    std::fputs(run.err.c_str(), stderr);
    r.last_error = last_error_line(run.err);
    return run.code;
}

// The panel's ground: its colour, or its image (which must be the panel's size).
int load_ground(const PanelRun& r, RgbaImage& image, PanelGround& ground)
{
    ground.colour = r.panel.colour;
    if (r.panel.background_image.empty()) return 0;
    if (std::string e = render_read_image(r.panel.background_image, render_max_canvas_pixels, image); !e.empty()) {
        r.error(e);
        return 1;
    }
    if (image.width != r.panel.width || image.height != r.panel.height) {
        r.error(r.panel.path + ":" + std::to_string(r.panel.background_line) + ": the background image is " +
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
        const std::int64_t bound = r.of_module ? render_max_canvas_pixels : std::int64_t{g.width} * g.height;
        if (std::string e = render_read_image(files[i], bound, frames[i]); !e.empty()) {
            r.error(e);
            return 1;
        }
    }
    return 0;
}

// Lays the gauges' frames (in gauge order) on the ground.
void lay_out(const PanelRun& r, const PanelGround& ground, const std::vector<RgbaImage>& frames, RgbaImage& out)
{
    if (r.of_module && frames.size() == 1) {
        // One gauge at (0,0) on a panel of its frame's size, drawn on the run's own ground: the
        // frame itself, premultiplied again as it was drawn.
        out = frames[0];
        render_from_straight(out);
        return;
    }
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

int write_picture(const PanelRun& r, const std::string& path, const RgbaImage& image)
{
    const bool with_alpha = r.of_module && r.o.draw.settings.ground.transparent;
    if (const std::string e = render_write_png(path, image, with_alpha); !e.empty()) {
        r.error(e);
        return 1;
    }
    return 0;
}

// Every gauge rendered by its child with `extra_vars` into a file of the scratch folder; a
// gauge with the same job as an earlier one shares its frame.
int render_gauges(const PanelRun& r, const std::vector<VariableSetting>& extra_vars, Scratch& scratch, std::vector<std::string>& frames)
{
    frames.clear();
    std::vector<std::string> done;  // each gauge's job as text, its file left out
    for (std::size_t i = 0; i < r.gauges.gauges.size(); ++i) {
        Options job = gauge_options(r, "render", i);
        for (const VariableSetting& v : extra_vars) {
            std::erase_if(job.plan.initial, [&](const VariableSetting& s) { return s.token == v.token; });
            job.plan.initial.push_back(v);
        }
        draw_for_panel(r, i, "", job);
        done.push_back(job_text(job));
        const auto same = std::find(done.begin(), done.end() - 1, done.back());
        if (same != done.end() - 1) {
            frames.push_back(frames[static_cast<std::size_t>(same - done.begin())]);
            continue;
        }
        frames.push_back(scratch.name(format("gauge_%zu.png", i)));
        job.draw.out = frames.back();
        CapturedRun run;
        if (int code = run_gauge(r, job, run)) return code;
    }
    return 0;
}

}  // namespace panelhost
