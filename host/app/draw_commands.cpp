// draw_commands.cpp - render, sheet and sweep, and the frames-per-second benchmark.
#include "app/draw_commands.h"

#include "base/clock.h"
#include "base/text.h"
#include "guard/module_call.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "render/contact_sheet.h"
#include "run/script.h"

namespace panelhost {

namespace {

Outcome problem(std::string& failed_file, const std::string& file, const std::string& what)
{
    failed_file = file;
    return Outcome::refusal(what);
}

// render_write_png's "FILE: what is wrong" split into the file and the rest.
Outcome write_png(const std::string& path, const RgbaImage& image, const DrawSettings& settings, std::string& failed_file)
{
    const std::string error = render_write_png(path, image, settings.panel.transparent);
    if (error.empty()) return {};
    const std::string prefix = path + ": ";
    return problem(failed_file, path, error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
}

// Loads the module, runs the plan with the drawing hook in place, unloads it; `frame` is the
// frame of the last draw call.
Outcome run_once(const std::string& module, const RunPlan& plan, const DrawSettings& settings, RgbaImage& frame,
                 std::string& failed_file)
{
    failed_file = module;
    Session session;
    if (Outcome o = session.open(module); !o.succeeded()) return o;
    Outcome ran;
    {
        FrameDrawer drawer(session.host(), settings);
        ran = session.run(plan);
        frame = drawer.frame();
        if (ran.succeeded() && drawer.frames_drawn() == 0) ran = Outcome::refusal("the gauge drew no frame");
        if (ran.succeeded() && !drawer.problem().empty()) ran = Outcome::refusal(drawer.problem());
    }
    Outcome closed = session.close();
    return ran.succeeded() ? closed : ran;
}

RunPlan with_value(const DrawRequest& request, double value)
{
    RunPlan plan = request.plan;
    plan.initial.push_back({request.token, value});
    return plan;
}

bool parse_token(const std::string& text, std::size_t& equals, std::int32_t& token)
{
    equals = text.find('=');
    return equals != std::string::npos && parse_int32(text.substr(0, equals), token);
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

Outcome make_directory(const std::string& path, std::string& failed_file)
{
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return problem(failed_file, path, "cannot create the directory");
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return problem(failed_file, path, "not a directory");
    return {};
}

// One lifecycle of an open module under the frame benchmark; appends its line to `report`.
Outcome time_frames(Session& session, const RunPlan& plan, RenderSampling sampling, long long fixed_frames, std::string& report)
{
    DrawSettings settings;
    render_parse_panel(default_panel_text, settings.panel);
    settings.sampling = sampling;
    FrameDrawer drawer(session.host(), settings);
    RunPlan setup = plan;
    setup.stop_after_initialize = true;
    if (Outcome o = session.run(setup); !o.succeeded()) return o;

    // Every frame a new value on every variable the gauge reads: a ramp over its range and
    // beyond (16384 is 100 % engine speed, 20480 five psi), so the needles turn all the way.
    PanelHost& host = session.host();
    std::set<std::int32_t> tokens;
    for (int i : session.model().needles()) tokens.insert(session.model().elements[i].needle_element()->source_var.token);
    for (std::int32_t t : host.own_variable_tokens()) tokens.insert(t);
    GaugeHeader* header = session.model().header;
    const std::uint32_t phase = plan.phase;
    const char* const routine = "update, generate and draw (frame benchmark)";
    long long frames = fixed_frames > 0 ? fixed_frames : 200;
    double elapsed = 0;
    for (;;) {
        Outcome o = guarded(routine, [&] {
            const double start = now_seconds();
            for (long long f = 0; f < frames; ++f) {
                const double value = 20480.0 * static_cast<double>(f % 1000) / 1000.0;
                for (std::int32_t t : tokens) host.variables[t] = value;
                call_module(header->update);
                call_module(header->generate, phase);
                call_module(header->draw);
                if ((f & 63) == 0) guard_tick(routine);
            }
            elapsed = now_seconds() - start;
        });
        if (!o.succeeded()) return o;
        if (fixed_frames > 0 || elapsed >= 0.3 || frames >= (1ll << 30)) break;
        frames = elapsed > 0 ? std::max(frames * 2, static_cast<long long>(frames * 0.4 / elapsed)) : frames * 10;
    }
    const RgbaImage& f = drawer.frame();
    char line[256];
    std::snprintf(line, sizeof line,
                  "  frames (update, generate and draw, %d x %d at 1x, %s): %.0f frames per second, %.1f us per frame over %lld frames\n",
                  f.width, f.height, sampling == RenderSampling::smooth ? "smooth" : "nearest",
                  static_cast<double>(frames) / elapsed, elapsed * 1e6 / static_cast<double>(frames), frames);
    report += line;
    return session.finish_run();
}

}  // namespace

bool parse_value_list(const std::string& text, DrawRequest& out, std::string& what)
{
    std::size_t equals = 0;
    const std::string expected = "expected TOKEN=V1,V2,... with each V a number";
    if (!parse_token(text, equals, out.token)) return what = expected, false;
    out.values.clear();
    out.labels.clear();
    for (const std::string& part : split(text.substr(equals + 1), ',')) {
        double v = 0;
        if (!parse_double(part, v)) return what = "'" + part + "' is not a number; " + expected, false;
        out.values.push_back(v);
        out.labels.push_back(part);
    }
    if (out.values.size() > static_cast<std::size_t>(max_sheet_frames))
        return what = std::to_string(out.values.size()) + " values, more than " + std::to_string(max_sheet_frames), false;
    return true;
}

bool parse_value_range(const std::string& text, DrawRequest& out, std::string& what)
{
    std::size_t equals = 0;
    const std::string expected = "expected TOKEN=FROM:TO:STEPS, FROM and TO finite numbers, STEPS 1 to " +
                                 std::to_string(max_sweep_steps);
    if (!parse_token(text, equals, out.token)) return what = expected, false;
    const std::vector<std::string> parts = split(text.substr(equals + 1), ':');
    double from = 0, to = 0;
    std::int32_t steps = 0;
    if (parts.size() != 3 || !parse_double(parts[0], from) || !parse_double(parts[1], to) || !std::isfinite(from) ||
        !std::isfinite(to) || !parse_int32(parts[2], steps) || steps < 1 || steps > max_sweep_steps)
        return what = expected, false;
    out.values.clear();
    out.labels.clear();
    for (int k = 0; k <= steps; ++k) out.values.push_back(k == steps ? to : from + (to - from) * k / steps);
    return true;
}

Outcome draw_render(const DrawRequest& request, std::string& failed_file)
{
    RgbaImage frame;
    if (Outcome o = run_once(request.module, request.plan, request.settings, frame, failed_file); !o.succeeded()) return o;
    return write_png(request.out, frame, request.settings, failed_file);
}

Outcome draw_sheet(const DrawRequest& request, std::string& failed_file)
{
    std::vector<RgbaImage> frames(request.values.size());
    for (std::size_t i = 0; i < request.values.size(); ++i) {
        if (Outcome o = run_once(request.module, with_value(request, request.values[i]), request.settings, frames[i], failed_file);
            !o.succeeded())
            return o;
        // Every frame of a module has the first one's size: refuse a sheet too large to hold
        // before drawing the rest.
        const std::int64_t pixels = static_cast<std::int64_t>(frames[0].width) * frames[0].height * static_cast<std::int64_t>(frames.size());
        if (i == 0 && pixels > render_max_canvas_pixels)
            return problem(failed_file, request.out,
                           "the sheet would exceed " + std::to_string(render_max_canvas_pixels) +
                               " pixels; use a smaller --scale or fewer values");
    }
    const LabelFont font = LabelFont::load();
    SheetOptions options;
    options.background = request.settings.panel;
    options.label_height = 16 * request.settings.scale;
    options.gap = 8 * request.settings.scale;
    const RgbaImage sheet = render_contact_sheet(frames, request.labels, options, font);
    return write_png(request.out, sheet, request.settings, failed_file);
}

Outcome draw_sweep(const DrawRequest& request, std::string& failed_file)
{
    if (Outcome o = make_directory(request.out, failed_file); !o.succeeded()) return o;
    failed_file = request.module;
    Session session;
    if (Outcome o = session.open(request.module); !o.succeeded()) return o;
    RunPlan plan = request.plan;
    plan.updates = static_cast<int>(request.values.size());
    // Rows of the sweep go after the script's rows of the same update, so the sweep wins.
    for (std::size_t k = 0; k < request.values.size(); ++k)
        plan.script.push_back({static_cast<int>(k), request.token, request.values[k], 0});
    std::stable_sort(plan.script.begin(), plan.script.end(),
                     [](const ScriptRow& a, const ScriptRow& b) { return a.update < b.update; });
    Outcome written;
    std::string written_file;
    Outcome ran;
    {
        FrameDrawer drawer(session.host(), request.settings);
        plan.after_update = [&](int update) {
            if (!written.succeeded()) return;
            if (!drawer.problem().empty()) {
                written = problem(written_file, request.module, drawer.problem());
                return;
            }
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04d.png", update);
            written = write_png(request.out + name, drawer.frame(), request.settings, written_file);
        };
        ran = session.run(plan);
    }
    Outcome closed = session.close();
    if (!ran.succeeded()) return ran;
    if (!closed.succeeded()) return closed;
    if (!written.succeeded()) {
        failed_file = written_file;
        return written;
    }
    return {};
}

Outcome bench_frames(const std::string& module, const RunPlan& plan, long long frames, std::string& report)
{
    for (const RenderSampling sampling : {RenderSampling::smooth, RenderSampling::nearest}) {
        Session session;
        if (Outcome o = session.open(module); !o.succeeded()) return o;
        if (Outcome o = time_frames(session, plan, sampling, frames, report); !o.succeeded()) return o;
        if (Outcome o = session.close(); !o.succeeded()) return o;
    }
    return {};
}

}  // namespace panelhost
