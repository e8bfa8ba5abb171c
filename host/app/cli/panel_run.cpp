// panel_run.cpp - the gauges' children of a panel command and the frames they draw (see
// panel_run.h).
#include "app/cli/panel_run.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/cli/gauge_driver.h"
#include "app/cli/gauge_job.h"
#include "app/cli/progress.h"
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
        interrupt_watch_output(name, true);  // an interrupted run leaves no scratch folder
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

void draw_for_panel(const PanelRun& r, std::size_t gauge, Options& job)
{
    if (r.of_module) return;  // the run's own drawing settings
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

std::vector<std::size_t> all_gauges(const PanelRun& r)
{
    std::vector<std::size_t> all(r.gauges.gauges.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
}

namespace {

// A gauge's child that failed: its lines passed through, its exit code (a child that ended
// without a code of failure still failed, in a line).
int gauge_failed(const PanelRun& r, GaugeDriver& gauge)
{
    CapturedRun run = gauge.end();
    if (run.code == 0) {
        run.code = 1;
        run.err += "panelhost: " + escape_text(gauge.module()) + ": the module's child process ended before its run did\n";
    }
    std::fflush(stdout);
    std::fputs(run.err.c_str(), stderr);
    r.last_error = last_error_line(run.err);
    return run.code;
}

// A frame larger than its gauge's place on the panel was not drawn by the gauge's own code.
bool fits(const PanelRun& r, std::size_t gauge, const RgbaImage& frame)
{
    if (r.of_module) return true;
    const LaidGauge& g = r.gauges.gauges[gauge];
    return frame.width <= g.width && frame.height <= g.height;
}

}  // namespace

GaugeChildren::GaugeChildren(const PanelRun& r, const std::string& command, const std::vector<std::size_t>& gauges_)
    : gauges(gauges_)
{
    std::vector<std::string> jobs;  // each child's job as text
    for (std::size_t gauge : gauges) {
        Options job = gauge_options(r, command, gauge);
        draw_for_panel(r, gauge, job);
        const std::string text = job_text(job);
        const auto same = std::find(jobs.begin(), jobs.end(), text);
        driver_of.push_back(static_cast<std::size_t>(same - jobs.begin()));
        if (same != jobs.end()) continue;
        jobs.push_back(text);
        drivers.push_back(std::make_unique<GaugeDriver>(std::move(job)));
    }
}

GaugeChildren::~GaugeChildren() = default;

int run_lifecycle(const PanelRun& r, GaugeChildren& children, const RunPlan& plan, bool drawn,
                  const std::function<int(int update, const GaugeFrames& frames)>& each, const std::function<int()>& opened,
                  bool every_frame, Progress* progress)
{
    auto& drivers = children.drivers;
    for (auto& d : drivers)
        if (!d->open()) return gauge_failed(r, *d);
    if (opened)
        if (int code = opened()) return code;
    for (const VariableSetting& v : plan.initial)  // over the jobs' own, before module_init
        for (auto& d : drivers) d->set(v.token, v.value);
    for (auto& d : drivers)
        if (!d->start()) return gauge_failed(r, *d);
    GaugeFrames frames(children.gauges.size());
    std::size_t next = 0;
    // Every gauge is asked its updates at once, as many ahead as its engine keeps frames
    // (engine_protocol.h, gauge_driver.h), more as frames are taken: the children draw while the
    // frames before are composed and written.
    int asked = 0, ahead = 0;
    for (auto& d : drivers) ahead = ahead == 0 ? d->ahead() : std::min(ahead, d->ahead());
    const auto ask = [&] {
        for (; next < plan.script.size() && plan.script[next].update <= asked; ++next)
            for (auto& d : drivers) d->set(plan.script[next].token, plan.script[next].value);
        for (auto& d : drivers) d->send_step();
        ++asked;
    };
    const auto written = [&] {
        for (auto& d : drivers) d->flush();
    };
    while (asked < plan.updates && asked < ahead) ask();
    written();
    for (int u = 0; u < plan.updates; ++u) {
        const bool wanted = every_frame || u == plan.updates - 1;
        for (auto& d : drivers)
            if (!d->take_frame(wanted)) return gauge_failed(r, *d);
        // Asked again in a batch once half of those asked ahead are taken: a write for many.
        if (asked < plan.updates && asked - (u + 1) <= ahead / 2) {
            while (asked < plan.updates && asked - (u + 1) < ahead) ask();
            written();
        }
        for (std::size_t k = 0; wanted && k < frames.size(); ++k) {
            const GaugeDriver& d = *drivers[children.driver_of[k]];
            if (!fits(r, children.gauges[k], d.frame())) {
                r.error(d.module() + ": the module's child process sent a " + std::to_string(d.frame().width) + " x " +
                        std::to_string(d.frame().height) + " frame, larger than its gauge's place on the panel");
                return 1;
            }
            frames[k] = &d;
        }
        if (each && wanted)
            if (int code = each(u, frames)) return code;
        if (progress) progress->tick(static_cast<std::uint64_t>(u) + 1);
    }
    for (auto& d : drivers)
        if (!d->finish(drawn)) return gauge_failed(r, *d);
    return 0;
}

int end_children(const PanelRun& r, GaugeChildren& children)
{
    for (auto& d : children.drivers) {
        const CapturedRun run = d->end();
        if (run.code != 0) return gauge_failed(r, *d);
        // A module alone passes its warnings on, as its own run does.
        if (r.of_module) {
            std::fflush(stdout);
            std::fputs(run.err.c_str(), stderr);
        }
    }
    return 0;
}

int drive_gauges(const PanelRun& r, const std::string& command, const std::vector<std::size_t>& gauges, const RunPlan& plan,
                 bool drawn, const std::function<int(int update, const GaugeFrames& frames)>& each,
                 const std::function<int()>& opened)
{
    GaugeChildren children(r, command, gauges);
    if (int code = run_lifecycle(r, children, plan, drawn, each, opened)) return code;
    return end_children(r, children);
}

namespace {

// "elem1 0, elem2 50": each needle's value as a sheet's label gives it (on a panel, "-" for a
// value that is no number).
std::string needle_text(const PanelRun& r, const GaugeDriver& gauge)
{
    std::string text;
    for (std::size_t k = 0; k < gauge.needle_names().size() && k < gauge.readings().size(); ++k) {
        double v = 0;
        const bool number = parse_double(gauge.readings()[k].value, v) && (r.of_module || std::isfinite(v));
        text += (k ? ", " : "") + gauge.needle_names()[k] + " " + (number ? format("%.4g", v) : std::string("-"));
    }
    return text;
}

}  // namespace

int render_frames(const PanelRun& r, std::vector<RgbaImage>& frames)
{
    frames.assign(r.gauges.gauges.size(), RgbaImage{});
    RunPlan plan = r.o.plan;
    plan.initial.clear();  // in the jobs
    std::vector<std::string> done;  // each gauge's job as text
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Options job = gauge_options(r, "render", i);
        draw_for_panel(r, i, job);
        done.push_back(job_text(job));
        const auto same = std::find(done.begin(), done.end() - 1, done.back());
        if (same != done.end() - 1) {  // the same job as an earlier gauge's: the same frame
            frames[i] = frames[static_cast<std::size_t>(same - done.begin())];
            continue;
        }
        // One gauge at a time: a render needs only each gauge's last frame.
        GaugeChildren child(r, "render", {i});
        Progress progress(r.o.command, static_cast<std::uint64_t>(plan.updates), "updates");
        if (int code = last_frames(r, child, plan, frames, nullptr, &progress)) return code;
        if (int code = end_children(r, child)) return code;
    }
    return 0;
}

int last_frames(const PanelRun& r, GaugeChildren& children, const RunPlan& plan, std::vector<RgbaImage>& frames,
                std::vector<std::string>* needles, Progress* progress)
{
    const auto keep_last = [&](int update, const GaugeFrames& drawn) {
        if (update != plan.updates - 1) return 0;
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            frames[children.gauges[k]] = drawn[k]->frame();
            if (needles) (*needles)[children.gauges[k]] = needle_text(r, *drawn[k]);
        }
        return 0;
    };
    return run_lifecycle(r, children, plan, true, keep_last, {}, false, progress);
}

int draw_gauges(const PanelRun& r, std::vector<RgbaImage>& frames)
{
    if (int code = render_frames(r, frames)) return code;
    for (RgbaImage& f : frames) f.pixels = render_to_straight(f);
    return 0;
}

// Lays the gauges' frames (in gauge order) on the ground.
void lay_out(const PanelRun& r, const PanelGround& ground, const std::vector<RgbaImage>& frames, RgbaImage& out)
{
    render_panel_ground(out, r.panel.width, r.panel.height, ground);
    for (std::size_t i = 0; i < frames.size(); ++i)
        render_compose_over(out, frames[i], r.gauges.gauges[i].entry->x, r.gauges.gauges[i].entry->y);
}

void compose(const PanelRun& r, const PanelGround& ground, const GaugeFrames& frames, RgbaImage& out)
{
    if (r.of_module && frames.size() == 1) {
        // One gauge at (0,0) on a panel of its frame's size, drawn on the run's own ground: the
        // frame itself.
        out = frames[0]->frame();
        return;
    }
    render_panel_ground(out, r.panel.width, r.panel.height, ground);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const RgbaImage& f = frames[i]->frame();
        const RgbaImage straight{f.width, f.height, render_to_straight(f)};
        render_compose_over(out, straight, r.gauges.gauges[i].entry->x, r.gauges.gauges[i].entry->y);
    }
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

}  // namespace panelhost
