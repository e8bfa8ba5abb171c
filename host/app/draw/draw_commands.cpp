// draw_commands.cpp - the bounds of the drawing commands: the sweep's folder, a frame's work.
#include "app/draw/draw_commands.h"

#include <algorithm>

#include "base/output_file.h"
#include "base/text.h"
#include "base/wide.h"
#include "module/bitmaps.h"

namespace panelhost {

namespace {

Outcome problem(std::string& failed_file, const std::string& file, const std::string& what)
{
    failed_file = file;
    return Outcome::refusal(what);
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

}  // namespace panelhost
