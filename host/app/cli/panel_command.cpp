// panel_command.cpp - check, render, sheet, sweep, values and trace of a panel file, each gauge
// in a child panelhost of its own (see panel_command.h).
#include "app/cli/panel_command.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli/each_module.h"
#include "app/cli/panel_gauges.h"
#include "app/cli/panel_bench.h"
#include "app/cli/panel_run.h"
#include "app/cli/panel_view_command.h"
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
            print_panel_error(r.panel.path + ": " + s.text + ": no gauge of the panel reads token " + std::to_string(s.token) + hint);
            return 2;
        }
    for (const ScriptRow& row : o.plan.script)
        if (!reads(row.token)) {
            print_panel_error(o.script + ":" + std::to_string(row.line) + ": token " + std::to_string(row.token) +
                        ": no gauge of the panel reads it" + hint);
            return 2;
        }
    return 0;
}

int write_png(const std::string& path, const RgbaImage& image)
{
    if (const std::string e = render_write_png(path, image, false); !e.empty()) {
        print_panel_error(e);
        return 1;
    }
    return 0;
}

// One panel picture: every gauge rendered by its child with `extra_vars`, then composed.
int render_panel(const PanelRun& r, const PanelGround& ground, const std::vector<std::string>& extra_vars, Scratch& scratch,
                 RgbaImage& out)
{
    std::vector<std::string> frames;
    if (int code = render_gauges(r, extra_vars, scratch, frames)) return code;
    return compose(r, ground, frames, out);
}

int panel_render(const PanelRun& r, Scratch& scratch)
{
    RgbaImage ground_image, out;
    PanelGround ground;
    if (int code = load_ground(r, ground_image, ground)) return code;
    if (int code = render_panel(r, ground, {}, scratch, out)) return code;
    return write_png(r.o.draw.out, out);
}

int panel_sheet(const PanelRun& r, Scratch& scratch)
{
    const Options& o = r.o;
    const std::int64_t pixels = std::int64_t{r.panel.width} * r.panel.height * static_cast<std::int64_t>(o.draw.values.size());
    if (pixels > render_max_canvas_pixels) {
        print_panel_error(o.draw.out + ": the sheet would exceed " + std::to_string(render_max_canvas_pixels) +
                    " pixels; use fewer values or a smaller panel");
        return 1;
    }
    RgbaImage ground_image;
    PanelGround ground;
    if (int code = load_ground(r, ground_image, ground)) return code;
    std::vector<RgbaImage> frames(o.draw.values.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        std::vector<std::string> extra = {"--var", std::to_string(o.draw.token) + "=" + o.draw.labels[k]};
        if (!o.updates_given) extra.insert(extra.end(), {"--updates", std::to_string(o.plan.updates)});
        if (int code = render_panel(r, ground, extra, scratch, frames[k])) return code;
    }
    const LabelFont font = LabelFont::load();
    SheetOptions options;
    options.background = GroundColour{.transparent = false, .rgb = r.panel.colour};
    const RgbaImage sheet = render_contact_sheet(frames, o.draw.labels, options, font);
    return write_png(o.draw.out, sheet);
}

int panel_sweep(const PanelRun& r, Scratch& scratch)
{
    const Options& o = r.o;
    if (const std::string e = make_directories(o.draw.out); !e.empty()) {
        print_panel_error(o.draw.out + ": " + e);
        return 1;
    }
    RgbaImage ground_image;
    PanelGround ground;
    if (int code = load_ground(r, ground_image, ground)) return code;
    std::string varied;
    for (const GivenSetting& s : o.settings)
        if (s.token == o.draw.token) varied = s.text.substr(6);
    std::vector<std::string> dirs;
    for (std::size_t i = 0; i < r.gauges.gauges.size(); ++i) {
        dirs.push_back(scratch.name(format("gauge_%zu", i)));
        for (std::size_t k = 0; k < o.draw.values.size(); ++k) scratch.name(format("gauge_%zu/frame_%04zu.png", i, k));
        std::vector<std::string> args = gauge_arguments(r, "sweep", i, {"--var", varied});
        const std::vector<std::string> extra = drawing_extra(r, i, dirs.back());
        args.insert(args.end(), extra.begin(), extra.end());
        CapturedRun run;
        if (int code = run_gauge(args, run)) return code;
    }
    for (std::size_t k = 0; k < o.draw.values.size(); ++k) {
        std::vector<std::string> frames;
        for (const std::string& d : dirs) frames.push_back(d + format("/frame_%04zu.png", k));
        RgbaImage out;
        if (int code = compose(r, ground, frames, out)) return code;
        if (int code = write_png(o.draw.out + format("/frame_%04zu.png", k), out)) return code;
    }
    return 0;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines = split(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// values and trace: every gauge's child on the same variables; text joined by gauge (a column
// group each for values, a "gN" column in front of trace lines), JSON one document of theirs.
int panel_values_or_trace(const PanelRun& r)
{
    const Options& o = r.o;
    std::vector<CapturedRun> runs(r.gauges.gauges.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::vector<std::string> extra;
        if (o.json) extra.push_back("--json");
        if (int code = run_gauge(gauge_arguments(r, o.command, i, extra), runs[i])) return code;
        std::fputs(runs[i].err.c_str(), stderr);  // warnings
    }
    if (o.json) {
        nlohmann::ordered_json doc = {{"format", "panelhost-panel-" + o.command}, {"version", 1},
                                      {"panel", file_name(r.panel.path)}, {"gauges", nlohmann::ordered_json::array()}};
        for (std::size_t i = 0; i < runs.size(); ++i) {
            nlohmann::ordered_json child = nlohmann::ordered_json::parse(runs[i].out, nullptr, false);
            if (child.is_discarded()) {
                print_panel_error(r.gauges.gauges[i].entry->module + ": its " + o.command + " gave no complete document");
                return 1;
            }
            const LaidGauge& g = r.gauges.gauges[i];
            doc["gauges"].push_back({{"gauge", i + 1}, {"position", {g.entry->x, g.entry->y}}, {o.command, child}});
        }
        std::printf("%s\n", doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return 0;
    }
    if (o.command == "trace") {
        for (std::size_t i = 0; i < runs.size(); ++i)
            for (const std::string& line : lines_of(runs[i].out)) std::printf("g%zu\t%s\n", i + 1, line.c_str());
        return 0;
    }
    std::vector<std::vector<std::string>> tables;
    for (const CapturedRun& run : runs) tables.push_back(lines_of(run.out));
    for (std::size_t row = 0; row < tables[0].size(); ++row) {
        std::string line;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            if (row >= tables[i].size()) {
                print_panel_error(r.gauges.gauges[i].entry->module + ": its values table has fewer rows than the first gauge's");
                return 1;
            }
            std::vector<std::string> cells = split(tables[i][row], '\t');
            if (i == 0) line = cells[0];
            for (std::size_t c = 1; c < cells.size(); ++c) {
                line += row == 0 ? format("\tg%zu.", i + 1) : std::string("\t");
                line += cells[c];
            }
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

nlohmann::ordered_json panel_object(const PanelRun& r, int code, const std::string& error)
{
    nlohmann::ordered_json p = {{"file", file_name(r.panel.path)}, {"verdict", code == 0 ? "OK" : "FAILED"}, {"exit_code", code}};
    if (!error.empty()) p["error"] = error;
    if (r.panel.width) p["size"] = {r.panel.width, r.panel.height};
    p["gauges"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < r.gauges.gauges.size(); ++i) {
        const LaidGauge& g = r.gauges.gauges[i];
        p["gauges"].push_back({{"module", g.entry->given}, {"line", g.entry->line}, {"position", {g.entry->x, g.entry->y}},
                               {"width", g.width}, {"height", g.height}, {"exit_code", g.module->exit_code}});
    }
    p["notes"] = r.gauges.notes;
    return p;
}

int panel_check(const PanelRun& r)
{
    const Options& o = r.o;
    for (const std::string& e : r.gauges.layout_errors) print_panel_error(e);
    const int worst = r.gauges.worst;
    if (o.json) {
        nlohmann::ordered_json doc = {{"format", "panelhost-check"}, {"version", 1}, {"modules", nlohmann::ordered_json::array()}};
        for (const LaidGauge& g : r.gauges.gauges) doc["modules"].push_back(g.module->report);
        doc["panel"] = panel_object(r, worst, r.gauges.layout_errors.empty() ? "" : r.gauges.layout_errors.front());
        std::printf("%s\n", doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return worst;
    }
    if (o.quiet) return worst;
    std::printf("panel %s: %d x %d, %zu gauges\n", escape_text(file_name(r.panel.path)).c_str(), r.panel.width, r.panel.height,
                r.gauges.gauges.size());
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

int run_on_panel(const Options& o);

}  // namespace

int run_panel_command(const Options& o)
{
    const int code = run_on_panel(o);
    // A --json run that failed is one document too (check prints its own, with the panel's).
    if (code != 0 && o.command != "check") print_json_failure(code, last_panel_error());
    return code;
}

namespace {

int run_on_panel(const Options& o)
{
    static const char* const panel_commands[] = {"check", "render", "sheet", "sweep", "values", "trace", "bench", "view"};
    if (std::none_of(std::begin(panel_commands), std::end(panel_commands), [&](const char* c) { return o.command == c; }))
        usage_error(o.command + ": " + o.module() + ": " + o.command + " takes one MODULE, not a panel file");
    if (o.modules.size() != 1) usage_error(o.command + ": a panel file stands alone, without other modules or panels");
    if (o.command == "bench" && !o.compare.empty())
        usage_error("--compare: a panel's figures are not compared; compare its modules' (panelhost bench MODULE... --compare)");
    for (const char* own : {"--panel", "--scale", "--width"})
        for (const std::string& a : o.option_args)
            if (a == own) usage_error(std::string(own) + ": a panel's gauges take their background and sizes from the panel file");
    if (o.command == "view") refuse_panel_view_options(o);
    PanelRun r{o, {}, {}};
    try {
        r.panel = read_panel_file(o.module());
    } catch (const PanelFileError& e) {
        print_panel_error(e.what());
        const int code = e.unreadable ? 1 : 2;
        if (o.command == "check" && o.json) {
            r.panel.path = o.module();
            nlohmann::ordered_json doc = {{"format", "panelhost-check"}, {"version", 1}, {"modules", nlohmann::ordered_json::array()},
                                          {"panel", panel_object(r, code, e.what())}};
            std::printf("%s\n", doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        } else if (o.command == "check" && !o.quiet) {
            std::printf("%s: FAILED (exit %d)\n", escape_text(file_name(o.module())).c_str(), code);
        }
        return code;
    }
    SetEnvironmentVariableA("PANELHOST_ONE_MODULE", "1");  // the children check their one module themselves
    r.gauges = learn_panel_gauges(r.panel, o);
    if (o.command == "check") {
        if (r.gauges.worst == 0)
            if (int code = refuse_unread(r)) return code;
        return panel_check(r);
    }
    if (r.gauges.worst != 0) {
        for (const std::string& e : r.gauges.layout_errors) print_panel_error(e);
        return r.gauges.worst;
    }
    if (int code = refuse_unread(r)) return code;
    if (o.command == "view") return panel_view(r);
    Scratch scratch;
    if (!scratch.ok()) {
        print_panel_error(o.module() + ": cannot make a temporary folder for the gauges' frames");
        return 1;
    }
    if (o.command == "render") return panel_render(r, scratch);
    if (o.command == "sheet") return panel_sheet(r, scratch);
    if (o.command == "sweep") return panel_sweep(r, scratch);
    if (o.command == "bench") return panel_bench(r, scratch);
    return panel_values_or_trace(r);
}

}  // namespace

}  // namespace panelhost
