// draw_commands.cpp - render, sheet and sweep: the gauge drawn to PNG files.
#include "app/draw_commands.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "render/contact_sheet.h"

namespace panelhost {

namespace {

// Sets the blamed file and builds the refusal in one call, so a failing step can end with a single
// return. The name in failed_file counts only together with a failed Outcome.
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
    // The prefix goes only when it stands at the very start (rfind from position 0 tries no later
    // place). The path travels in failed_file, so leaving it in the text would name the file
    // twice.
    return problem(failed_file, path, error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
}

// Loads the module, runs the plan with the drawing hook in place, unloads it; `frame` is the
// frame of the last draw call.
Outcome run_once(const std::string& module, const RunPlan& plan, const DrawSettings& settings, RgbaImage& frame,
                 std::string& failed_file)
{
    // Set before anything can fail, so every refusal below is blamed on the module. It stays set
    // after success too.
    failed_file = module;
    Session session;
    if (Outcome o = session.open(module); !o.succeeded()) return o;
    Outcome ran;
    {
        // The inner block ends the drawer's life before session.close(), since the drawer is built
        // on the session's host.
        FrameDrawer drawer(session.host(), settings);
        ran = session.run(plan);
        // The frame is taken out here, while the drawer still exists, and before it is known
        // whether the run succeeded.
        frame = drawer.frame();
        if (ran.succeeded() && drawer.frames_drawn() == 0) ran = Outcome::refusal("the gauge drew no frame");
        if (ran.succeeded() && !drawer.problem().empty()) ran = Outcome::refusal(drawer.problem());
    }
    // Closing happens after a failed run as well. The run's own failure is then reported in
    // preference to one from closing, because it came first.
    Outcome closed = session.close();
    return ran.succeeded() ? closed : ran;
}

RunPlan with_value(const DrawRequest& request, double value)
{
    RunPlan plan = request.plan;
    // Works on a copy of the plan, so the values of a sheet do not pile up in request.plan from
    // one frame to the next.
    plan.initial.push_back({request.token, value});
    return plan;
}

Outcome make_directory(const std::string& path, std::string& failed_file)
{
    // An existing directory is fine, but Windows gives ERROR_ALREADY_EXISTS for a plain file of
    // that name too, which is why the attributes are looked at next.
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return problem(failed_file, path, "cannot create the directory");
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return problem(failed_file, path, "not a directory");
    return {};
}

}  // namespace

Outcome draw_render(const DrawRequest& request, std::string& failed_file)
{
    RgbaImage frame;
    if (Outcome o = run_once(request.module, request.plan, request.settings, frame, failed_file); !o.succeeded()) return o;
    return write_png(request.out, frame, request.settings, failed_file);
}

Outcome draw_sheet(const DrawRequest& request, std::string& failed_file)
{
    // Sized for all values at once, so frames.size() is already the final count when the first
    // frame's size is checked.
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
    // Label strip and gap grow with the dial: at scale 3 they are 48 and 24 pixels.
    options.label_height = 16 * request.settings.scale;
    options.gap = 8 * request.settings.scale;
    const RgbaImage sheet = render_contact_sheet(frames, request.labels, options, font);
    return write_png(request.out, sheet, request.settings, failed_file);
}

Outcome draw_sweep(const DrawRequest& request, std::string& failed_file)
{
    // Done before the module is loaded, so an unusable output directory is refused without running
    // any module code.
    if (Outcome o = make_directory(request.out, failed_file); !o.succeeded()) return o;
    failed_file = request.module;
    Session session;
    if (Outcome o = session.open(request.module); !o.succeeded()) return o;
    RunPlan plan = request.plan;
    // One update per value replaces whatever count the plan held; the rows added below are
    // numbered from 0 to match.
    plan.updates = static_cast<int>(request.values.size());
    // Rows of the sweep go after the script's rows of the same update, so the sweep wins.
    for (std::size_t k = 0; k < request.values.size(); ++k)
        plan.script.push_back({static_cast<int>(k), request.token, request.values[k], 0});
    // The sort must be stable: rows of equal update keep their order, script rows first and the
    // sweep's row last. A plain sort could swap them and let the script's value win.
    std::stable_sort(plan.script.begin(), plan.script.end(),
                     [](const ScriptRow& a, const ScriptRow& b) { return a.update < b.update; });
    Outcome written;
    std::string written_file;
    Outcome ran;
    {
        FrameDrawer drawer(session.host(), request.settings);
        // Captures locals by reference and is called during session.run, so the drawer and both
        // result variables have to outlive that call.
        plan.after_update = [&](int update) {
            // After the first failure the remaining updates still run but write nothing, which
            // keeps the first error and its file.
            if (!written.succeeded()) return;
            if (!drawer.problem().empty()) {
                written = problem(written_file, request.module, drawer.problem());
                return;
            }
            char name[32];
            // Update 7 gives /frame_0007.png. Numbers above 9999 just get wider, and the longest
            // int still fits in the 32 characters.
            std::snprintf(name, sizeof name, "/frame_%04d.png", update);
            written = write_png(request.out + name, drawer.frame(), request.settings, written_file);
        };
        ran = session.run(plan);
    }
    Outcome closed = session.close();
    if (!ran.succeeded()) return ran;
    if (!closed.succeeded()) return closed;
    // Reported last: a failed run or close outranks a frame that could not be written. Only here
    // does failed_file change from the module to the file noted by the callback.
    if (!written.succeeded()) {
        failed_file = written_file;
        return written;
    }
    return {};
}

}  // namespace panelhost
