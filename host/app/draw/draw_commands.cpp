// draw_commands.cpp - render, sheet and sweep: the gauge drawn to PNG files.
#include "app/draw/draw_commands.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "app/draw/frame_output.h"
#include "base/output_file.h"
#include "base/text.h"
#include "base/wide.h"
#include "guard/guard.h"
#include "module/bitmaps.h"
#include "render/contact_sheet.h"
#include "run/frame_drawer.h"

namespace panelhost {

namespace {

Outcome problem(std::string& failed_file, const std::string& file, const std::string& what)
{
    failed_file = file;
    return Outcome::refusal(what);
}

// The PNG file, whole or not at all (base/output_file.h).
Outcome write_png(const DrawRequest& request, const RgbaImage& image, const DrawSettings& settings, std::string& failed_file)
{
    const std::string& path = request.out;
    const std::string& named = request.out_named.empty() ? path : request.out_named;
    const GuardHostWork work;  // of a size bounded before the module ran
    const std::vector<std::uint8_t> png = render_encode_png(image, settings.ground.transparent);
    if (png.empty()) return problem(failed_file, named, "cannot encode an empty image as PNG");
    const std::string error = write_whole_file(path, png.data(), png.size());
    guard_progress();
    if (error.empty()) return {};
    return problem(failed_file, named, error);
}

// Loads the module, runs the plan with the drawing hook in place, unloads it; `frame` is the
// frame of the last draw call.
// One lifecycle, its last frame kept; with `needles`, "NAME VALUE" of each needle after it.
Outcome run_once(const std::string& module, const RunPlan& plan, const DrawSettings& settings, RgbaImage& frame,
                 std::string& failed_file, std::vector<std::string>* needles = nullptr)
{
    failed_file = module;
    Session session;
    if (Outcome o = session.open(module); !o.succeeded()) return o;
    if (Outcome o = check_frame_work(session, settings); !o.succeeded()) return o;
    Outcome ran;
    {
        FrameDrawer drawer(session.host(), settings);
        ran = session.run(plan);
        frame = drawer.frame();
        if (ran.succeeded() && drawer.frames_drawn() == 0) ran = Outcome::refusal("the gauge drew no frame");
        if (ran.succeeded() && !drawer.problem().empty()) ran = Outcome::refusal(drawer.problem());
    }
    if (needles && ran.succeeded())
        for (int i : session.model().needles())
            needles->push_back(session.model().elements[i].name + " " + format("%.4g", session.host().needle(i).value));
    Outcome closed = session.close();
    return ran.succeeded() ? closed : ran;
}

RunPlan with_value(const DrawRequest& request, double value)
{
    RunPlan plan = request.plan;
    plan.initial.push_back({request.token, value});
    return plan;
}

// One lifecycle of the plan, every update's frame to numbered files (sweep) or one animation.
Outcome draw_run(const DrawRequest& request, const RunPlan& plan, std::string& failed_file)
{
    failed_file = request.module;
    // The encoders' threads start before the module is loaded and end after it is unloaded, so
    // that module code (its DllMain's thread notifications) never runs on them.
    const bool with_alpha = request.settings.ground.transparent;
    FrameOutput output = request.animate ? FrameOutput::animation(request.out, static_cast<std::uint32_t>(plan.updates),
                                                                  apng_delay_for_rate(request.rate), with_alpha)
                                         : FrameOutput::numbered_files(request.out, with_alpha);
    Session session;
    if (Outcome o = session.open(request.module); !o.succeeded()) return o;
    if (Outcome o = check_frame_work(session, request.settings); !o.succeeded()) return o;
    Outcome drawn;
    Outcome ran;
    {
        FrameDrawer drawer(session.host(), request.settings);
        RunPlan run = plan;
        const std::function<void(int)> also = plan.after_update;  // the caller's (progress)
        run.after_update = [&](int update) {
            if (also) also(update);
            if (!drawn.succeeded()) return;
            if (!drawer.problem().empty()) drawn = problem(failed_file, request.module, drawer.problem());
            else output.add(drawer.frame());
        };
        ran = session.run(run);
    }
    Outcome closed = session.close();
    failed_file = request.module;
    for (const Outcome* o : {&ran, &closed, &drawn})
        if (!o->succeeded()) {
            output.abandon();  // no animation of a failed run
            return *o;
        }
    return output.finish(failed_file);
}

}  // namespace

// The sweep's folder. Like render's file, it is made in a folder that exists: a missing folder
// above it is a mistyped path more often than a wish.
Outcome make_output_folder(const std::string& given, std::string& failed_file)
{
    // "frames/" names the folder "frames": its parent is the folder the name stands in.
    std::string path = given;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') && path[path.size() - 2] != ':') path.pop_back();
    if (const std::string parent = parent_folder(path); !parent.empty() && !is_directory(parent))
        return problem(failed_file, path, "cannot create the directory: there is no folder " + parent);
    const std::string error = make_directories(path);
    return error.empty() ? Outcome{} : problem(failed_file, path, error);
}

// The work of drawing one frame, bounded before any module code runs: the canvas at the scale,
// and for each turned needle the canvas pixels its turned bitmap can cover, times the samples
// per pixel. Past the budget (a few seconds of drawing) the command is refused.
namespace {
constexpr std::uint64_t max_frame_samples = std::uint64_t{1} << 30;
}  // namespace

Outcome check_frame_work(Session& session, const DrawSettings& settings)
{
    const GaugeModel& model = session.model();
    if (model.elements.empty()) return {};
    int width = 0, height = 0;
    if (!bitmap_size(session.module(), model.elements[0].header->resource_id, width, height)) return {};
    const int scale = draw_scale(settings, width);
    if (settings.width > 0 && scale > render_max_scale)
        return Outcome::refusal("--width " + std::to_string(settings.width) + " is more than " + std::to_string(render_max_scale) +
                                " times the dial's width (" + std::to_string(width) + ")");
    const std::uint64_t k2 = std::uint64_t(scale) * std::uint64_t(scale);
    const std::uint64_t canvas = std::uint64_t(width) * std::uint64_t(height) * k2;
    const std::uint64_t samples_per_pixel = settings.sampling == RenderSampling::smooth ? 16 : 1;
    std::uint64_t work = canvas;
    for (const ElementInfo& e : model.elements) {
        if (!e.needle() || !bitmap_size(session.module(), e.header->resource_id, width, height)) continue;
        const std::uint64_t side = std::uint64_t(width) + std::uint64_t(height);  // bounds the turned bitmap
        work += std::min(side * side * k2, canvas) * samples_per_pixel;
    }
    if (work <= max_frame_samples) return {};
    return Outcome::refusal("drawing a frame at --scale " + std::to_string(scale) + " takes " + std::to_string(work) +
                            " samples, more than " + std::to_string(max_frame_samples) + "; use a smaller --scale" +
                            (settings.sampling == RenderSampling::smooth ? " or --nearest" : ""));
}

Outcome draw_render(const DrawRequest& request, std::string& failed_file)
{
    if (request.animate || request.every_frame) return draw_run(request, request.plan, failed_file);
    RgbaImage frame;
    if (Outcome o = run_once(request.module, request.plan, request.settings, frame, failed_file); !o.succeeded()) return o;
    return write_png(request, frame, request.settings, failed_file);
}

Outcome draw_sheet(const DrawRequest& request, std::string& failed_file)
{
    std::vector<RgbaImage> frames(request.values.size());
    // Each frame's label: the token's value as given, then each needle's value it drew
    // ("10240: elem1 2.5").
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < request.values.size(); ++i) {
        std::vector<std::string> needles;
        if (Outcome o = run_once(request.module, with_value(request, request.values[i]), request.settings, frames[i], failed_file,
                                 &needles);
            !o.succeeded())
            return o;
        std::string label = i < request.labels.size() ? request.labels[i] : format_double(request.values[i]);
        for (std::size_t k = 0; k < needles.size(); ++k) label += (k ? ", " : ": ") + needles[k];
        labels.push_back(label);
        // Every frame of a module has the first one's size: refuse a sheet too large to hold
        // before drawing the rest.
        const std::int64_t pixels = static_cast<std::int64_t>(frames[0].width) * frames[0].height * static_cast<std::int64_t>(frames.size());
        if (i == 0 && pixels > render_max_canvas_pixels)
            return problem(failed_file, request.out_named.empty() ? request.out : request.out_named,
                           "the sheet would exceed " + std::to_string(render_max_canvas_pixels) +
                               " pixels; use a smaller --scale or fewer values");
    }
    const GuardHostWork work;
    const LabelFont font = LabelFont::load();
    SheetOptions options;
    options.background = request.settings.ground;
    options.label_height = 16 * request.settings.scale;
    options.gap = 8 * request.settings.scale;
    const RgbaImage sheet = render_contact_sheet(frames, labels, options, font);
    return write_png(request, sheet, request.settings, failed_file);
}

Outcome draw_sweep(const DrawRequest& given, std::string& failed_file)
{
    // "--out frames/" is the folder frames, as the shell's completion writes it.
    DrawRequest request = given;
    if (!request.animate) request.out = folder_path(request.out);
    // A sweep that fails in a folder it made takes back its frames and the folder.
    const bool made_folder = !request.animate && !is_directory(request.out);
    if (!request.animate)
        if (Outcome o = make_output_folder(request.out, failed_file); !o.succeeded()) return o;
    RunPlan plan = request.plan;
    plan.updates = static_cast<int>(request.values.size());
    // Rows of the sweep go after the script's rows of the same update, so the sweep wins.
    for (std::size_t k = 0; k < request.values.size(); ++k)
        plan.script.push_back({static_cast<int>(k), request.token, request.values[k], 0});
    std::stable_sort(plan.script.begin(), plan.script.end(),
                     [](const ScriptRow& a, const ScriptRow& b) { return a.update < b.update; });
    const Outcome drawn = draw_run(request, plan, failed_file);
    if (!drawn.succeeded() && made_folder) {  // a folder that was there keeps what it held
        std::vector<std::string> frames;
        for (std::size_t k = 0; k < request.values.size(); ++k) frames.push_back(request.out + format("/frame_%04zu.png", k));
        remove_outputs(frames, request.out, made_folder);
    }
    return drawn;
}

}  // namespace panelhost
