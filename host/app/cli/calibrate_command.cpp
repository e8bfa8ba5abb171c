// calibrate_command.cpp - the calibrate command: probe, sample, measure, draw and report each needle.
#include "app/cli/calibrate_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/report/calibration.h"
#include "app/cli/commands.h"
#include "app/report/consistency.h"
#include "app/report/report_json.h"
#include "base/output_file.h"
#include "base/text.h"
#include "guard/guard.h"
#include "module/bitmaps.h"
#include "render/calibration_overlay.h"
#include "render/svg_plot.h"

namespace panelhost {
namespace {

// The module's file name without ".gau", with anything but letters, digits, '.', '-' and '_' as '_'.
std::string file_stem(const std::string& path)
{
    std::string s = file_name(path);
    if (s.size() > 4 && (s.substr(s.size() - 4) == ".gau" || s.substr(s.size() - 4) == ".GAU")) s.resize(s.size() - 4);
    for (char& c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';
    return s.empty() ? "gauge" : s;
}

// One lifecycle of the plan; after_update sees the host after each update.
void run_lifecycle(const Options& o, const RunPlan& plan, const std::function<void(HostServices&, int)>& after)
{
    Session session;
    if (Outcome opened = session.open(o.module()); !opened.succeeded()) fail(o.module(), opened);
    RunPlan p = plan;
    HostServices& host = session.host();
    p.after_update = [&](int update) { after(host, update); };
    if (Outcome ran = session.run(p); !ran.succeeded()) fail(o.module(), ran);
    if (Outcome closed = session.close(); !closed.succeeded()) fail(o.module(), closed);
}

RunPlan held(const Options& o, std::int32_t token, double value)
{
    RunPlan p = o.plan;
    p.script.clear();
    p.updates = calibrate_hold_updates;
    p.initial.erase(std::remove_if(p.initial.begin(), p.initial.end(), [&](const VariableSetting& s) { return s.token == token; }),
                    p.initial.end());
    p.initial.push_back({token, value});
    return p;
}

// Each needle's values after the plan's last update.
std::vector<double> settled(const Options& o, const RunPlan& plan, const std::vector<int>& needles)
{
    std::vector<double> v(needles.size());
    run_lifecycle(o, plan, [&](HostServices& host, int update) {
        if (update + 1 == plan.updates)
            for (std::size_t i = 0; i < needles.size(); ++i) v[i] = host.needle(needles[i]).value;
    });
    return v;
}

struct Sweep {
    std::int32_t token = 0;
    double min = 0, max = 20480;
    std::vector<std::pair<double, std::vector<double>>> samples;  // token value, each needle's value
    bool steady = true;
};

// Which token moves each needle: --range's, else the first the module reads (its source_var's
// token first) whose value, held at 20480, leaves the needle elsewhere than with none set.
std::vector<std::int32_t> needle_tokens(const Options& o, const std::vector<int>& needle_index, const std::vector<std::int32_t>& sources,
                                        const std::vector<std::int32_t>& tokens)
{
    std::vector<std::int32_t> token_of = sources;
    if (o.range_given) {
        std::fill(token_of.begin(), token_of.end(), o.range_token);
        return token_of;
    }
    if (needle_index.empty()) return token_of;
    RunPlan base = o.plan;
    base.script.clear();
    base.updates = calibrate_hold_updates;
    const std::vector<double> rest = settled(o, base, needle_index);
    std::vector<bool> known(needle_index.size(), false);
    std::vector<std::int32_t> candidates = sources;
    candidates.insert(candidates.end(), tokens.begin(), tokens.end());
    for (std::int32_t t : candidates) {
        if (std::all_of(known.begin(), known.end(), [](bool b) { return b; })) break;
        const std::vector<double> moved = settled(o, held(o, t, 20480.0), needle_index);
        for (std::size_t i = 0; i < needle_index.size(); ++i)
            if (!known[i] && !(moved[i] == rest[i] || (std::isnan(moved[i]) && std::isnan(rest[i])))) {
                known[i] = true;
                token_of[i] = t;
            }
    }
    return token_of;
}

// The token over its range in one lifecycle, each sample held calibrate_hold_updates updates;
// every needle's value at the last of them.
Sweep sweep(const Options& o, std::int32_t token, const std::vector<int>& needle_index)
{
    Sweep s;
    s.token = token;
    if (o.range_given) s.min = o.range_min, s.max = o.range_max;
    RunPlan plan = held(o, token, s.min);
    plan.updates = calibrate_samples * calibrate_hold_updates;
    std::vector<double> xs;
    for (int k = 0; k < calibrate_samples; ++k) {
        const double x = s.min + (s.max - s.min) * k / (calibrate_samples - 1);
        xs.push_back(x);
        plan.script.push_back({k * calibrate_hold_updates, token, x, 0});
    }
    std::vector<double> before(needle_index.size());
    run_lifecycle(o, plan, [&](HostServices& host, int update) {
        const int k = update / calibrate_hold_updates, within = update % calibrate_hold_updates;
        if (within == calibrate_hold_updates - 2)
            for (std::size_t i = 0; i < needle_index.size(); ++i) before[i] = host.needle(needle_index[i]).value;
        if (within != calibrate_hold_updates - 1) return;
        std::vector<double> v;
        for (std::size_t i = 0; i < needle_index.size(); ++i) {
            v.push_back(host.needle(needle_index[i]).value);
            if (!(v.back() == before[i]) && !(std::isnan(v.back()) && std::isnan(before[i]))) s.steady = false;
        }
        s.samples.push_back({xs[k], v});
    });
    return s;
}

void write_file(const std::string& path, const std::string& bytes)
{
    const GuardHostWork work;  // bounded: a few plots and pictures per needle
    const std::string error = write_whole_file(path, bytes.data(), bytes.size());
    guard_progress();
    if (!error.empty()) fail(path, Outcome::refusal(error));
}

std::string angle_plot(const NeedleCalibration& c, const Scale& scale, const std::string& title)
{
    SvgPlot plot{.title = title + ": needle value to angle", .x_label = "needle value", .y_label = "angle (degrees clockwise from 12 o'clock)"};
    const double lo = c.points.front().value, hi = c.points.back().value;
    const double margin = hi > lo ? (hi - lo) * 0.15 : 1.0;
    SvgSeries host{.name = "as the host turns it", .colour = "#1f77b4"};
    const int n = 600;
    double wrap_at = NAN;
    for (int i = 0; i <= n; ++i) {
        const double v = lo - margin + (hi - lo + 2 * margin) * i / n;
        const double a = scale.angle_of(v);
        if (!host.points.empty() && std::fabs(a - host.points.back().second) > 180) {
            host.breaks.push_back(host.points.size());
            if (std::isnan(wrap_at)) wrap_at = v;
        }
        host.points.push_back({v, a});
    }
    SvgSeries table{.name = "scale table points", .colour = "#d62728", .line = false, .markers = true};
    for (const PointCalibration& p : c.points) table.points.push_back({p.value, p.angle});
    plot.series = {host, table};
    plot.y0 = 0;
    plot.y1 = 360;
    plot.y_tick = 45;
    plot.x0 = lo - margin;
    plot.x1 = hi + margin;
    plot.notes.push_back("held at " + format("%.1f", c.points.front().angle) + " below " + format_double(lo));
    plot.notes.push_back("held at " + format("%.1f", c.points.back().angle) + " above " + format_double(hi));
    if (!std::isnan(wrap_at)) plot.notes.push_back("wraps past 360 near " + format("%.4g", wrap_at));
    plot.notes.push_back(format("turns %.1f degrees in all", c.turn));
    return render_svg_plot(plot);
}

std::string values_plot(const Sweep& s, std::size_t needle, const std::string& title)
{
    SvgPlot plot{.title = title + ": token " + std::to_string(s.token) + " to needle value",
                 .x_label = "token " + std::to_string(s.token) + " (host units)",
                 .y_label = "needle value"};
    SvgSeries series{.name = "through the callback", .colour = "#2ca02c", .markers = true};
    for (const auto& [x, values] : s.samples) series.points.push_back({x, values[needle]});
    plot.series = {series};
    plot.x0 = s.min;
    plot.x1 = s.max;
    plot.notes.push_back(std::to_string(s.samples.size()) + " samples, each held");
    plot.notes.push_back(std::to_string(calibrate_hold_updates) + " updates");
    if (!s.steady) plot.notes.push_back("not steady at some samples");
    return render_svg_plot(plot);
}

const char* verdict(const NeedleCalibration& c, const PointCalibration& p)
{
    if (!c.any_mark) return "no marks on the dial";
    if (!p.mark.found) return "no mark near";
    return p.within ? "ok" : "off its mark";
}

// One scale point: its line (when printing) and its JSON object.
Json report_point(const NeedleCalibration& c, const PointCalibration& p, const CalibrationOverlay& overlay, bool print)
{
    double ox = 0, oy = 0;
    calibration_overlay_point(overlay, p.x, p.y, ox, oy);
    if (print) {
        const std::string mark = p.mark.found ? format("mark at %.2f degrees, %.1f px wide; %.2f px (%.2f degrees) off", p.mark.mark_angle,
                                                       p.mark.width_px, p.mark.offset_px, p.mark.offset_degrees)
                                              : std::string("no mark found");
        std::printf("%s #%d value %s: point (%d,%d) at %.2f degrees, radius %.2f; %s: %s\n", c.name.c_str(), p.entry,
                    format_double(p.value).c_str(), p.x, p.y, p.angle, p.mark.radius, mark.c_str(), verdict(c, p));
    }
    Json m = nullptr;
    if (p.mark.found) m = {{"angle", p.mark.mark_angle}, {"width_px", p.mark.width_px}, {"arcs", p.mark.arcs}};
    return {{"entry", p.entry}, {"value", json_number(p.value)}, {"point", {p.x, p.y}}, {"angle", p.angle},
            {"radius", p.mark.radius}, {"mark", m},
            {"offset_px", p.mark.found ? Json(p.mark.offset_px) : Json(nullptr)},
            {"offset_degrees", p.mark.found ? Json(p.mark.offset_degrees) : Json(nullptr)},
            {"verdict", verdict(c, p)}, {"overlay_point", {ox, oy}}};
}

}  // namespace

int run_calibrate_command(Options& o)
{
    const std::string& module = o.module();
    Session session;
    if (Outcome opened = session.open(module); !opened.succeeded()) fail(module, opened);
    std::vector<std::string> warnings;
    std::vector<NeedleCalibration> needles;
    try {
        warnings = consistency_warnings(session, o.mark_tolerance);
        if (o.strict && !warnings.empty()) fail(module, Outcome::refusal(warnings.front()));
        needles = calibrate_needles(session, o.mark_tolerance);
    } catch (const ModuleError& e) {
        fail(module, Outcome::refusal(e.what()));
    }
    for (const std::string& w : warnings)
        std::fprintf(stderr, "panelhost: warning: %s: %s\n", escape_text(module).c_str(), w.c_str());
    // The lifecycle check runs, then the tokens the module reads.
    RunPlan once = o.plan;
    once.updates = 1;
    if (Outcome run = session.run(once); !run.succeeded()) fail(module, run);
    const std::vector<std::int32_t> tokens = tokens_read(session);
    // What the rest needs of the records, taken before the module is unloaded: every later run
    // loads it afresh.
    const GaugeModel& model = session.model();
    if (model.elements.empty()) fail(module, Outcome::refusal("the gauge has no elements"));
    const std::vector<int> needle_index = model.needles();
    const std::string gauge_name = model.gauge_name;
    const ElementHeader root = *model.elements[0].header;
    struct NeedleRecords {
        ElementHeader header;
        std::int32_t source_token;
        Scale scale;
        LoadedBitmap bitmap;
    };
    std::vector<NeedleRecords> records;
    LoadedBitmap dial;
    try {
        dial = load_bitmap(session.module(), root.resource_id);
        for (int i : needle_index) {
            const ElementInfo& e = model.elements[i];
            records.push_back({*e.header, e.needle_element()->source_var.token, e.scale, load_bitmap(session.module(), e.header->resource_id)});
        }
    } catch (const ModuleError& e) {
        fail(module, Outcome::refusal(e.what()));
    }
    if (Outcome closed = session.close(); !closed.succeeded()) fail(module, closed);
    if (o.range_given && !std::binary_search(tokens.begin(), tokens.end(), o.range_token) && !o.allow_unread) {
        std::string list;
        for (std::int32_t t : tokens) list += (list.empty() ? "" : ", ") + std::to_string(t);
        usage_error(module + ": --range " + std::to_string(o.range_token) + ": the module never reads token " +
                    std::to_string(o.range_token) + " (it reads " + (list.empty() ? "no token" : list) + ")");
    }

    std::vector<std::int32_t> sources;
    for (const NeedleRecords& r : records) sources.push_back(r.source_token);
    const std::vector<std::int32_t> token_of = needle_tokens(o, needle_index, sources, tokens);
    std::map<std::int32_t, Sweep> sweeps;
    for (std::int32_t t : token_of)
        if (!sweeps.count(t)) sweeps[t] = sweep(o, t, needle_index);

    // The pictures and plots, then the report.
    const std::string dir = o.draw.out.empty() ? "." : o.draw.out;
    if (const std::string error = make_directories(dir); !error.empty()) fail(dir, Outcome::refusal(error));
    const std::string stem = file_stem(module);
    const LabelFont font = LabelFont::load();
    Json doc = {{"format", "panelhost-calibrate"}, {"version", 1}, {"module", file_name(module)}, {"gauge", gauge_name},
                {"verdict", "OK"}, {"mark_tolerance", o.mark_tolerance}, {"hold_updates", calibrate_hold_updates},
                {"warnings", warnings}, {"needles", Json::array()}};
    const bool print = !o.json && !o.quiet;
    for (std::size_t i = 0; i < needles.size(); ++i) {
        const NeedleCalibration& c = needles[i];
        const NeedleRecords& e = records[i];
        const std::string base = dir + "/" + stem + "_" + c.name;
        const std::string title = stem + " " + c.name;
        const Sweep& sweep = sweeps[token_of[i]];
        CalibrationOverlay overlay{.dial = &dial.bitmap, .dial_x = root.position.x, .dial_y = root.position.y,
                                   .needle = &e.bitmap.bitmap,
                                   .needle_offset_x = e.header.image_offset.x, .needle_offset_y = e.header.image_offset.y,
                                   .pivot_x = c.pivot_x, .pivot_y = c.pivot_y};
        overlay.caption = title + format(" (bitmap %s): %zu scale points", hex(e.header.resource_id, 4).c_str(), c.points.size());
        for (const PointCalibration& p : c.points)
            overlay.points.push_back({p.x, p.y, p.angle, format_double(p.value),
                                      !c.any_mark ? PointState::no_mark : p.within ? PointState::on_mark : PointState::off_mark});
        RgbaImage picture;
        {
            const GuardHostWork work;
            picture = render_calibration_overlay(overlay, font);
        }
        const std::vector<std::uint8_t> png = render_encode_png(picture, false);
        write_file(base + "_overlay.png", std::string(png.begin(), png.end()));
        write_file(base + "_angle.svg", angle_plot(c, e.scale, title));
        write_file(base + "_values.svg", values_plot(sweep, i, title));

        const std::string note = no_marks_note(c);
        if (!note.empty() && !o.json) std::fprintf(stderr, "panelhost: note: %s: %s\n", escape_text(module).c_str(), note.c_str());
        if (print)
            std::printf("%s (bitmap %s, pivot (%d,%d)): %zu scale points, token %ld over %s .. %s\n", c.name.c_str(),
                        hex(e.header.resource_id, 4).c_str(), c.pivot_x, c.pivot_y, c.points.size(), static_cast<long>(sweep.token),
                        format_double(sweep.min).c_str(), format_double(sweep.max).c_str());
        Json points = Json::array();
        for (const PointCalibration& p : c.points) points.push_back(report_point(c, p, overlay, print));
        Json samples = Json::array();
        for (const auto& [x, values] : sweep.samples) samples.push_back({json_number(x), json_number(values[i])});
        doc["needles"].push_back({{"element", c.name}, {"resource", e.header.resource_id}, {"pivot", {c.pivot_x, c.pivot_y}},
                                  {"token", sweep.token}, {"turn", c.turn}, {"marks_found", c.any_mark},
                                  {"note", note.empty() ? Json(nullptr) : Json(note)}, {"steady", sweep.steady},
                                  {"files", {{"overlay", base + "_overlay.png"}, {"angle_plot", base + "_angle.svg"},
                                             {"values_plot", base + "_values.svg"}}},
                                  {"points", points}, {"samples", samples}});
        if (print) std::printf("%s: wrote %s_overlay.png, _angle.svg, _values.svg\n", c.name.c_str(), base.c_str());
    }
    if (o.json) std::printf("%s\n", json_text(doc).c_str());
    else if (!o.quiet) std::printf("%s: OK\n", escape_text(gauge_name).c_str());
    return 0;
}

}  // namespace panelhost
