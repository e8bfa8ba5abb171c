// panel_command.cpp - every command on a panel file, each gauge in a child panelhost of its own
// asked by a job (see panel_command.h).
#include "app/cli/panel_command.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli/each_module.h"
#include "app/cli/gauge_driver.h"
#include "app/cli/gauge_job.h"
#include "app/cli/option_table.h"
#include "app/cli/panel_bench.h"
#include "app/cli/panel_gauges.h"
#include "app/cli/panel_run.h"
#include "app/cli/panel_view_command.h"
#include "app/cli/progress.h"
#include "app/draw/frame_output.h"
#include "app/report/report_json.h"
#include "base/output_file.h"
#include "base/text.h"
#include "base/wide.h"
#include "render/contact_sheet.h"
#include "render/panel_compose.h"
#include "run/panel_file.h"

namespace panelhost {

namespace {

// Exits 2 (as a module's run does) for a --var or script row that no gauge reads.
int refuse_unread(const PanelRun& r)
{
    const Options& o = r.o;
    if (o.allow_unread) return 0;
    const std::vector<std::int32_t> read = panel_tokens_read(r.gauges);
    std::string list;
    for (std::int32_t t : read) list += (list.empty() ? "" : ", ") + std::to_string(t);
    const std::string hint = " (they read " + (list.empty() ? std::string("no token") : list) + "; --allow-unread sets it anyway)";
    auto reads = [&read](std::int32_t t) { return std::binary_search(read.begin(), read.end(), t); };
    for (const GivenSetting& s : o.settings)
        if (!reads(s.token)) {
            r.error(r.panel.path + ": " + s.text + ": no gauge of the panel reads token " + std::to_string(s.token) + hint);
            return 2;
        }
    for (const ScriptRow& row : o.plan.script)
        if (!reads(row.token)) {
            r.error(o.script + ":" + std::to_string(row.line) + ": token " + std::to_string(row.token) +
                        ": no gauge of the panel reads it" + hint);
            return 2;
        }
    return 0;
}

// render: every gauge's last frame, laid on the ground (a module alone's frame as drawn).
int render_whole(const PanelRun& r)
{
    RgbaImage ground_image, out;
    PanelGround ground;
    if (!r.of_module)
        if (int code = load_ground(r, ground_image, ground)) return code;
    std::vector<RgbaImage> frames;
    if (int code = render_frames(r, frames)) return code;
    if (r.of_module) return write_picture(r, r.o.draw.out, frames[0]);
    for (RgbaImage& f : frames) f.pixels = render_to_straight(f);
    lay_out(r, ground, frames, out);
    return write_picture(r, r.o.draw.out, out);
}

// A module alone's sheet: a frame per value, each from a fresh load, drawn as its render draws
// it, under each the value and its needles' values; on the run's ground, its labels and gaps at
// the scale.
int module_sheet(const PanelRun& r)
{
    const Options& o = r.o;
    std::vector<RgbaImage> frames(o.draw.values.size());
    std::vector<std::string> labels;
    // The gauge's child for the whole sheet, its module loaded afresh for every value.
    GaugeChildren child(r, "sheet", {0});
    RunPlan plan = o.plan;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        std::vector<RgbaImage> drawn(1);
        std::vector<std::string> needles(1);
        plan.initial = {{o.draw.token, o.draw.values[k]}};
        if (int code = last_frames(r, child, plan, drawn, &needles)) return code;
        frames[k] = std::move(drawn[0]);
        std::string label = k < o.draw.labels.size() ? o.draw.labels[k] : format_double(o.draw.values[k]);
        if (!needles[0].empty()) label += ": " + needles[0];
        labels.push_back(label);
        // Every frame of a module has the first one's size: a sheet too large to hold is refused
        // before the rest are drawn.
        const std::int64_t pixels = std::int64_t{frames[0].width} * frames[0].height * static_cast<std::int64_t>(frames.size());
        if (k == 0 && pixels > render_max_canvas_pixels) {
            r.error(o.draw.out + ": the sheet would exceed " + std::to_string(render_max_canvas_pixels) +
                    " pixels; use a smaller --scale or fewer values");
            return 1;
        }
    }
    if (int code = end_children(r, child)) return code;
    const LabelFont font = LabelFont::load();
    SheetOptions options;
    options.background = o.draw.settings.ground;
    options.label_height = 16 * o.draw.settings.scale;
    options.gap = 8 * o.draw.settings.scale;
    return write_picture(r, o.draw.out, render_contact_sheet(frames, labels, options, font));
}

int sheet_of_panels(const PanelRun& r)
{
    if (r.of_module) return module_sheet(r);
    const Options& o = r.o;
    const std::int64_t pixels = std::int64_t{r.panel.width} * r.panel.height * static_cast<std::int64_t>(o.draw.values.size());
    if (pixels > render_max_canvas_pixels) {
        r.error(o.draw.out + ": the sheet would exceed " + std::to_string(render_max_canvas_pixels) +
                    " pixels; use fewer values or a smaller panel");
        return 1;
    }
    RgbaImage ground_image;
    PanelGround ground;
    if (int code = load_ground(r, ground_image, ground)) return code;
    std::vector<RgbaImage> frames(o.draw.values.size());
    // Each frame's label as a module's sheet gives it: the token's value, then the needles' (of
    // each gauge, "g2 elem1 0", when the panel has several).
    std::vector<std::string> labels;
    // A child per gauge for the whole sheet, every gauge's module loaded afresh for every value.
    GaugeChildren children(r, "sheet", all_gauges(r));
    RunPlan plan = o.plan;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        std::vector<RgbaImage> drawn(r.gauges.gauges.size());
        std::vector<std::string> needles(drawn.size());
        plan.initial = {{o.draw.token, o.draw.values[k]}};
        if (int code = last_frames(r, children, plan, drawn, &needles)) return code;
        for (RgbaImage& f : drawn) f.pixels = render_to_straight(f);
        lay_out(r, ground, drawn, frames[k]);
        std::string label = k < o.draw.labels.size() ? o.draw.labels[k] : format_double(o.draw.values[k]);
        bool first = true;
        for (std::size_t i = 0; i < r.gauges.gauges.size(); ++i) {
            if (needles[i].empty()) continue;
            label += (first ? ": " : "; ") + (r.gauges.gauges.size() > 1 ? format("g%zu ", i + 1) : std::string()) + needles[i];
            first = false;
        }
        labels.push_back(label);
    }
    if (int code = end_children(r, children)) return code;
    const LabelFont font = LabelFont::load();
    SheetOptions options;
    options.background = GroundColour{.transparent = false, .rgb = r.panel.colour};
    const RgbaImage sheet = render_contact_sheet(frames, labels, options, font);
    return write_picture(r, o.draw.out, sheet);
}

// sweep, and render or sweep --animate: the panel of every update, to numbered files or one
// animation, every gauge's child driven through the one run. A run that fails takes back the
// folder it made, with its frames.
int panel_frames(const PanelRun& r, bool sweep)
{
    const Options& o = r.o;
    RunPlan plan = o.plan;
    plan.initial.clear();  // in the gauges' jobs
    if (sweep) {
        plan.updates = static_cast<int>(o.draw.values.size());
        // Rows of the sweep go after the script's rows of the same update, so the sweep wins.
        for (std::size_t k = 0; k < o.draw.values.size(); ++k)
            plan.script.push_back({static_cast<int>(k), o.draw.token, o.draw.values[k], 0});
        std::stable_sort(plan.script.begin(), plan.script.end(),
                         [](const ScriptRow& a, const ScriptRow& b) { return a.update < b.update; });
    }
    const std::size_t count = static_cast<std::size_t>(plan.updates);
    if (!sweep && count > static_cast<std::size_t>(max_animation_frames)) {
        r.error("--animate draws a frame per update: at most " + std::to_string(max_animation_frames) + " updates, not " +
                std::to_string(count));
        return 2;
    }
    RgbaImage ground_image;
    PanelGround ground;
    if (!r.of_module)
        if (int code = load_ground(r, ground_image, ground)) return code;
    // "--out frames/" is the folder frames, as the shell's completion writes it.
    const std::string out = o.draw.animate ? o.draw.out : folder_path(o.draw.out);
    bool made_folder = false;
    // The folder is made once every gauge's module is loaded and checked, before any runs.
    const auto make_folder = [&]() {
        if (o.draw.animate) return 0;
        made_folder = !is_directory(out);
        std::string failed_file;
        if (const Outcome made = make_output_folder(out, failed_file); !made.succeeded()) {
            made_folder = false;
            r.error(failed_file + ": " + made.message);
            return made.exit_code;
        }
        return 0;
    };
    const bool with_alpha = r.of_module && o.draw.settings.ground.transparent;
    FrameOutput output = o.draw.animate ? FrameOutput::animation(out, static_cast<std::uint32_t>(count),
                                                                 apng_delay_for_rate(o.draw.rate), with_alpha)
                                        : FrameOutput::numbered_files(out, with_alpha);
    Progress progress(o.command, count, sweep ? "frames" : "updates");
    RgbaImage picture;
    const auto add = [&](int update, const GaugeFrames& frames) {
        if (r.of_module) {
            output.add(frames[0]->frame());  // a module alone's frame is the picture
        } else {
            compose(r, ground, frames, picture);
            output.add(picture);
        }
        progress.tick(static_cast<std::uint64_t>(update) + 1);
        return 0;
    };
    int code = drive_gauges(r, sweep ? "sweep" : "render", all_gauges(r), plan, false, add, make_folder);
    std::string failed_file;
    if (code != 0) {
        output.abandon();
    } else if (const Outcome written = output.finish(failed_file); !written.succeeded()) {
        r.error(failed_file + ": " + written.message);
        code = written.exit_code;
    }
    if (code != 0 && made_folder) {  // a folder that was there keeps what it held
        std::vector<std::string> files;
        for (std::size_t k = 0; k < count; ++k) files.push_back(out + format("/frame_%04zu.png", k));
        remove_outputs(files, out, made_folder);
    }
    return code;
}

// A long table is written a block at a time, as a module's own run wrote it, not a line at a time
// (a terminal's, or a device's, stream is written unbuffered).
void printed_in_blocks() { std::setvbuf(stdout, nullptr, _IOFBF, 4096); }

// A table that cannot be written (its reader gone, a full disk) ends the run: 0, or 1 with the
// line a module's own run gives.
int stdout_written(const PanelRun& r, bool flush = false)
{
    if (flush) std::fflush(stdout);
    if (!std::ferror(stdout)) return 0;
    const DWORD windows_code = GetLastError();
    const int error = errno;
    std::clearerr(stdout);
    // The C runtime says EINVAL for a pipe whose reader has gone; Windows' own text is clearer.
    const std::string why = (error == 0 || error == EINVAL) && windows_code != 0 ? windows_error_text(windows_code) : std::strerror(error);
    r.error("stdout: cannot write the report: " + why);
    return 1;
}

// values: each needle's value after every update, from the frame lines of every gauge's engine
// driven through one run (no frames drawn). A module alone: its table (or its document) as its
// own run gives it, each row as its update comes; a panel: a column group per gauge ("g2.elem1"),
// or one document of the gauges' documents.
int values_table(const PanelRun& r)
{
    const Options& o = r.o;
    const bool print = !o.json && !o.quiet;
    printed_in_blocks();
    GaugeChildren children(r, "values", all_gauges(r));
    RunPlan plan = o.plan;
    plan.initial.clear();  // in the jobs
    std::vector<Json> documents(children.drivers.size());
    const auto head = [&]() {
        std::string line = "update";
        for (std::size_t k = 0; k < children.gauges.size(); ++k) {
            const GaugeDriver& d = *children.drivers[children.driver_of[k]];
            const std::string prefix = r.of_module ? "" : format("g%zu.", k + 1);
            for (std::size_t n = 0; n < d.needle_names().size(); ++n)
                line += "\t" + prefix + d.needle_names()[n] + ":" + hex(d.needle_resources()[n], 4);
        }
        if (print) std::printf("%s\n", line.c_str());
        for (std::size_t c = 0; c < documents.size(); ++c) {
            const GaugeDriver& d = *children.drivers[c];
            Json columns = Json::array();
            for (std::size_t n = 0; n < d.needle_names().size(); ++n)
                columns.push_back({{"element", d.needle_names()[n]}, {"resource", d.needle_resources()[n]}, {"source_var", d.needle_sources()[n]}});
            documents[c] = {{"format", "panelhost-values"}, {"version", 1}, {"module", file_name(d.module())},
                            {"gauge", d.gauge_name()}, {"needles", columns}, {"updates", Json::array()}};
        }
        return 0;
    };
    Progress progress(o.command, static_cast<std::uint64_t>(plan.updates), "updates");
    const auto row = [&](int update, const GaugeFrames& gauges) {
        std::string line = std::to_string(update);
        for (const GaugeDriver* d : gauges)
            for (const NeedleReading& n : d->readings()) line += "\t" + n.value;
        if (print) std::printf("%s\n", line.c_str());
        if (o.json)
            for (std::size_t c = 0; c < documents.size(); ++c) {
                Json values = Json::array();
                for (const NeedleReading& n : children.drivers[c]->readings()) {
                    double v = 0;
                    values.push_back(parse_double(n.value, v) ? json_number(v) : Json());
                }
                documents[c]["updates"].push_back({{"update", update}, {"values", values}});
            }
        progress.tick(static_cast<std::uint64_t>(update) + 1);
        return stdout_written(r);
    };
    if (int code = run_lifecycle(r, children, plan, false, row, head)) return code;
    if (int code = end_children(r, children)) return code;
    if (!o.json) return stdout_written(r, true);
    if (r.of_module) {
        std::printf("%s\n", json_text(documents[0]).c_str());
        return 0;
    }
    Json doc = {{"format", "panelhost-panel-values"}, {"version", 1}, {"panel", file_name(r.panel.path)}, {"gauges", Json::array()}};
    for (std::size_t k = 0; k < children.gauges.size(); ++k) {
        const LaidGauge& g = r.gauges.gauges[k];
        doc["gauges"].push_back({{"gauge", k + 1}, {"position", {g.entry->x, g.entry->y}}, {"values", documents[children.driver_of[k]]}});
    }
    std::printf("%s\n", json_text(doc).c_str());
    return 0;
}

// trace: every service call and callback of every gauge's module, from its engine driven
// through the run. A module alone: each line as it comes (or its document); a panel: a gauge's
// lines after another's, each behind its "gN" column, or one document of the gauges'.
int trace_lines(const PanelRun& r)
{
    const Options& o = r.o;
    const bool print = !o.json && !o.quiet;
    printed_in_blocks();
    GaugeChildren children(r, "trace", all_gauges(r));
    std::vector<std::vector<std::string>> lines(children.drivers.size());
    for (std::size_t c = 0; c < children.drivers.size(); ++c)
        children.drivers[c]->on_trace = [&r, &lines, c, print, json = o.json](const std::string& line) {
            if (r.of_module && print) std::printf("%s\n", line.c_str());
            else if (json || print) lines[c].push_back(line);
        };
    RunPlan plan = o.plan;
    plan.initial.clear();  // in the jobs
    Progress progress(o.command, static_cast<std::uint64_t>(plan.updates), "updates");
    const auto written = [&r](int, const GaugeFrames&) { return stdout_written(r); };
    if (int code = run_lifecycle(r, children, plan, false, written, {}, true, &progress)) return code;
    if (int code = end_children(r, children)) return code;
    const auto document = [&](std::size_t c) {
        const GaugeDriver& d = *children.drivers[c];
        Json events = Json::array();
        for (const std::string& line : lines[c]) events.push_back(trace_event(line));
        return Json{{"format", "panelhost-trace"}, {"version", 1}, {"module", file_name(d.module())}, {"gauge", d.gauge_name()},
                    {"events", events}};
    };
    if (o.json && r.of_module) {
        std::printf("%s\n", json_text(document(0)).c_str());
    } else if (o.json) {
        Json doc = {{"format", "panelhost-panel-trace"}, {"version", 1}, {"panel", file_name(r.panel.path)}, {"gauges", Json::array()}};
        for (std::size_t k = 0; k < children.gauges.size(); ++k) {
            const LaidGauge& g = r.gauges.gauges[k];
            doc["gauges"].push_back({{"gauge", k + 1}, {"position", {g.entry->x, g.entry->y}}, {"trace", document(children.driver_of[k])}});
        }
        std::printf("%s\n", json_text(doc).c_str());
    } else if (print && !r.of_module) {
        for (std::size_t k = 0; k < children.gauges.size(); ++k)
            for (const std::string& line : lines[children.driver_of[k]]) std::printf("g%zu\t%s\n", k + 1, line.c_str());
    }
    return stdout_written(r, true);
}

// The names of the files in `folder` (none if it is no folder).
std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(to_wide(folder + "/*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(to_utf8(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// calibrate: every gauge's child on the same variables, its pictures into the one folder; text
// its reports one after another, JSON one document of theirs.
int calibrations(const PanelRun& r)
{
    const Options& o = r.o;
    std::vector<CapturedRun> runs(r.gauges.gauges.size());
    if (r.of_module) {
        // One gauge alone: its output is the module's own, passed through as it is written.
        Options job = gauge_options(r, o.command, 0);
        job.draw.out = o.draw.out;
        return run_gauge(r, job, runs[0]);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Options job = gauge_options(r, o.command, i);
        job.json = o.json;
        job.draw.out = o.draw.out;  // every gauge's pictures into the one folder
        if (int code = run_gauge(r, job, runs[i])) return code;
        std::fputs(runs[i].err.c_str(), stderr);  // warnings
    }
    if (o.json) {
        nlohmann::ordered_json doc = {{"format", "panelhost-panel-" + o.command}, {"version", 1},
                                      {"panel", file_name(r.panel.path)}, {"gauges", nlohmann::ordered_json::array()}};
        for (std::size_t i = 0; i < runs.size(); ++i) {
            nlohmann::ordered_json child = nlohmann::ordered_json::parse(runs[i].out, nullptr, false);
            if (child.is_discarded()) {
                r.error(r.gauges.gauges[i].entry->module + ": its " + o.command + " gave no complete document");
                return 1;
            }
            const LaidGauge& g = r.gauges.gauges[i];
            doc["gauges"].push_back({{"gauge", i + 1}, {"position", {g.entry->x, g.entry->y}}, {o.command, child}});
        }
        std::printf("%s\n", doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return 0;
    }
    for (const CapturedRun& run : runs) std::fputs(run.out.c_str(), stdout);
    return 0;
}

// Also used when the panel file could not be read: only the path is set then, so the size is left
// out and the gauge and note lists are empty.
nlohmann::ordered_json panel_object(const PanelRun& r, int code, const std::string& error)
{
    nlohmann::ordered_json p = {{"file", file_name(r.panel.path)}, {"verdict", code == 0 ? "OK" : "FAILED"}, {"exit_code", code}};
    if (!error.empty()) p["error"] = error;
    if (r.panel.width) p["size"] = {r.panel.width, r.panel.height};
    p["gauges"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < r.gauges.gauges.size(); ++i) {
        const LaidGauge& g = r.gauges.gauges[i];
        // This is the exit code of the module's own check. A gauge that merely does not fit shows
        // 0 here, and the failure appears in the panel's exit_code.
        p["gauges"].push_back({{"module", g.entry->given}, {"line", g.entry->line}, {"position", {g.entry->x, g.entry->y}},
                               {"width", g.width}, {"height", g.height}, {"exit_code", g.module->exit_code}});
    }
    p["notes"] = r.gauges.notes;
    return p;
}

int check_panel(const PanelRun& r)
{
    const Options& o = r.o;
    for (const std::string& e : r.gauges.layout_errors) r.error(e);
    const int worst = r.gauges.worst;
    if (o.json) {
        nlohmann::ordered_json doc = {{"format", "panelhost-check"}, {"version", 1}, {"modules", nlohmann::ordered_json::array()}};
        for (const LaidGauge& g : r.gauges.gauges) doc["modules"].push_back(g.module->report);
        doc["panel"] = panel_object(r, worst, r.gauges.layout_errors.empty() ? "" : r.gauges.layout_errors.front());
        std::printf("%s\n", doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return worst;
    }
    if (o.quiet) return worst;
    std::printf("panel %s: %d x %d, %s\n", escape_text(file_name(r.panel.path)).c_str(), r.panel.width, r.panel.height,
                count_of(r.gauges.gauges.size(), "gauge").c_str());
    for (std::size_t i = 0; i < r.gauges.gauges.size(); ++i) {
        const LaidGauge& g = r.gauges.gauges[i];
        const std::string name = escape_text(gauge_name(r.gauges, i));
        if (g.module->exit_code != 0) std::printf("%s: FAILED (exit %d)\n", name.c_str(), g.module->exit_code);
        else
            std::printf("%s: %d x %d at [%d, %d]: OK\n", name.c_str(), g.width, g.height, g.entry->x, g.entry->y);
    }
    for (const std::string& n : r.gauges.notes) std::printf("note: %s\n", escape_text(n).c_str());
    if (worst == 0) std::printf("%s: OK\n", escape_text(file_name(r.panel.path)).c_str());
    else std::printf("%s: FAILED (exit %d)\n", escape_text(file_name(r.panel.path)).c_str(), worst);
    return worst;
}

}  // namespace

bool options_name_a_panel(const Options& o)
{
    for (const std::string& m : o.modules)
        if (is_panel_path(m)) return true;
    return false;
}

namespace {

// The modules' checks, a child each so that one module's fault cannot end the others'. Text:
// each check's report and verdict passed through as it is written, a failed one of several
// followed by "FILE: FAILED (exit N)". JSON: each child's document holds its one module; they
// are joined into one, a module that failed given by its exit code and error line. The exit
// code is the worst of them.
int check_modules(PanelRun& r)
{
    const Options& o = r.o;
    const std::size_t count = r.gauges.gauges.size();
    int worst = 0;
    // The children's reports are printed here: in blocks, each whole before an interrupt's line.
    if (!o.json) printed_in_blocks();
    std::string document = check_json_head;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& module = r.gauges.gauges[i].entry->module;
        const Options job = gauge_options(r, "check", i);
        CapturedRun run;
        int code;
        if (!o.json) {
            // Its standard output is the user's, as it comes; its error output follows.
            run = check_through_engine(job, true);
            std::fflush(stdout);
            std::fputs(run.err.c_str(), stderr);
            code = run.code;
            if (code != 0) r.last_error = last_error_line(run.err);
            if (code != 0 && count > 1 && !o.quiet) std::printf("%s: FAILED (exit %d)\n", file_name(module).c_str(), code);
        } else {
            run = check_through_engine(job);
            code = run.code;
            std::string object;
            const std::string& text = run.out;
            const std::string head = check_json_head, tail = check_json_tail;
            if (code == 0 && text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
                text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
                object = text.substr(head.size(), text.size() - head.size() - tail.size());
            } else {
                // A check that ended well but printed no whole document failed too, in a line.
                if (code == 0) {
                    code = 1;
                    run.err += "panelhost: " + escape_text(module) + ": its check gave no complete report\n";
                }
                nlohmann::ordered_json failed = {{"file", file_name(module)}, {"verdict", "FAILED"}, {"exit_code", code},
                                                 {"error", last_error_line(run.err)}};
                object = failed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
            std::fputs(run.err.c_str(), stderr);
            document += (i == 0 ? "" : ",") + object;
        }
        worst = std::max(worst, code);
    }
    if (o.json) {
        document += check_json_tail;
        std::fputs(document.c_str(), stdout);
    }
    return worst;
}

}  // namespace

int panel_check(PanelRun& r)
{
    if (r.of_module) return check_modules(r);
    if (r.gauges.worst == 0)
        if (int code = refuse_unread(r)) return code;
    return check_panel(r);
}
int panel_trace(PanelRun& r) { return trace_lines(r); }
int panel_values(PanelRun& r) { return values_table(r); }
int panel_calibrate(PanelRun& r)
{
    // Every gauge's pictures go into the one folder, a gauge after another: a gauge that fails
    // takes back what the gauges before it wrote there, and the folder if the run made it.
    const std::string dir = r.o.draw.out.empty() ? "." : r.o.draw.out;
    const bool made_folder = !is_directory(dir);
    const std::vector<std::string> before = files_in(dir);
    const int code = calibrations(r);
    if (code != 0) {
        std::vector<std::string> made;
        for (const std::string& f : files_in(dir))
            if (std::find(before.begin(), before.end(), f) == before.end()) made.push_back(dir + "/" + f);
        remove_outputs(made, dir, made_folder);
    }
    return code;
}
int panel_render(PanelRun& r) { return r.o.draw.animate ? panel_frames(r, false) : render_whole(r); }
int panel_sheet(PanelRun& r) { return sheet_of_panels(r); }
int panel_sweep(PanelRun& r) { return panel_frames(r, true); }
int panel_bench(PanelRun& r)
{
    if (r.of_module) {
        Scratch scratch;  // the modules' figures, a file each
        return bench_modules(r, scratch);
    }
    return bench_panel(r);
}
int panel_view_command(PanelRun& r) { return panel_view(r); }

namespace {

int run_on_panel(PanelRun& r);

}  // namespace

int run_module_as_panel(const Options& o)
{
    // A gauge for each module (several for check and bench), each at (0,0) on a panel of its
    // frame's size; each module's child checks it as its own run does, so no check of its own
    // first.
    PanelRun r{o, {}, {}, {}, true};
    r.panel.path = o.module();
    for (const std::string& module : o.modules) {
        r.panel.gauges.push_back(PanelGauge{.module = module, .given = module, .x = 0, .y = 0, .width = 0, .line = 0});
        r.gauges.modules.push_back(PanelModule{.path = module});
    }
    for (std::size_t i = 0; i < o.modules.size(); ++i)
        r.gauges.gauges.push_back(LaidGauge{.entry = &r.panel.gauges[i], .module = &r.gauges.modules[i]});
    share_progress_stream(o.progress, !o.json && !o.quiet);
    const int code = o.row->run_panel(r);
    // A --json run that failed is one document too (check prints its own, its modules' verdicts).
    if (code != 0 && !(o.row->flags & reports_panel)) print_json_failure(code, r.last_error);
    return code;
}

int run_panel_command(const Options& o)
{
    PanelRun r{o, {}, {}, {}};
    const int code = run_on_panel(r);
    // A --json run that failed is one document too (check prints its own, with the panel's).
    if (code != 0 && !(o.row->flags & reports_panel)) print_json_failure(code, r.last_error);
    return code;
}

namespace {

int run_on_panel(PanelRun& r)
{
    const Options& o = r.o;
    const CommandInfo& command = *o.row;
    if (o.modules.size() != 1) usage_error(o.command + ": a panel file stands alone, without other modules or panels");
    for (const char* own : {"--panel", "--scale", "--width"})
        for (const std::string& a : o.option_args)
            if (a == own) usage_error(std::string(own) + ": a panel's gauges take their background and sizes from the panel file");
    if (const DeclinedOption& d = command.declined_on_panel; d.option)
        for (const std::string& a : o.option_args)
            if (a == d.option) usage_error(d.why);
    if (command.flags & own_window) refuse_panel_view_options(o);
    try {
        r.panel = read_panel_file(o.module());
    } catch (const PanelFileError& e) {
        r.error(e.what());
        const int code = e.unreadable ? 1 : 2;
        if ((command.flags & reports_panel) && o.json) {
            r.panel.path = o.module();
            nlohmann::ordered_json doc = {{"format", "panelhost-" + o.command}, {"version", 1}, {"modules", nlohmann::ordered_json::array()},
                                          {"panel", panel_object(r, code, e.what())}};
            std::printf("%s\n", doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        } else if ((command.flags & reports_panel) && !o.quiet) {
            std::printf("%s: FAILED (exit %d)\n", escape_text(file_name(o.module())).c_str(), code);
        }
        return code;
    }
    r.gauges = learn_panel_gauges(r.panel, o);
    for (const PanelModule& m : r.gauges.modules)
        if (!m.error.empty()) r.last_error = m.error;
    if (command.flags & reports_panel) return command.run_panel(r);
    if (r.gauges.worst != 0) {
        for (const std::string& e : r.gauges.layout_errors) r.error(e);
        return r.gauges.worst;
    }
    if (int code = refuse_unread(r)) return code;
    return command.run_panel(r);
}

}  // namespace

}  // namespace panelhost
