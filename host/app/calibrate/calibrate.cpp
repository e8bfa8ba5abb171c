// calibrate.cpp - calibration's measuring (calibrate.h): probe, sweep, measure, draw and write.
#include "app/calibrate/calibrate.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <functional>

#include "app/report/consistency.h"
#include "app/report/needle_overlay.h"
#include "base/output_file.h"
#include "base/text.h"
#include "base/wide.h"
#include "guard/guard.h"
#include "render/render.h"
#include "render/svg_plot.h"

namespace panelhost {
namespace {

// The module's file name without ".gau", as it is: a name beyond ASCII (давление.gau) stays
// itself, so that two modules of names of one length never share their files. Only what no file
// name may hold (control characters, bytes that are not UTF-8, and what Windows reserves: <>:"|?*)
// becomes '_'.
std::string file_stem(const std::string& path)
{
    std::string s = file_name(path);
    // The name must be longer than the suffix, so a file called just ".gau" keeps its name. Only
    // the two spellings shown are cut: "rpm.gau" gives "rpm", while "rpm.Gau" stays whole.
    if (s.size() > 4 && (s.substr(s.size() - 4) == ".gau" || s.substr(s.size() - 4) == ".GAU")) s.resize(s.size() - 4);
    // The name as the wide calls see it and back: bytes that are not UTF-8 come back as U+FFFD.
    std::wstring wide = to_wide(s);
    // Each forbidden character becomes exactly one '_', so "a?b" gives "a_b". U+FFFD is in the
    // test because that is how undecodable bytes arrive here.
    for (wchar_t& c : wide)
        if (c < 0x20 || c == 0x7F || c == 0xFFFD || std::wcschr(L"<>:\"|?*", c)) c = L'_';
    s = to_utf8(wide);
    return s.empty() ? "gauge" : s;
}

// Equality that also holds between two NaNs. With plain == a needle that is NaN in both readings
// would count as moved in needle_tokens and as unsteady in sweep.
bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// One lifecycle of the plan in a fresh load of the module; `after` sees the host after each update.
Outcome run_lifecycle(const std::string& module, const RunPlan& plan, const std::function<void(HostServices&, int)>& after)
{
    Session session;
    if (Outcome opened = session.open(module); !opened.succeeded()) return opened;
    RunPlan p = plan;
    HostServices& host = session.host();
    // Replaces any after_update hook the caller's plan carried. The hook holds references to
    // `after` and `host`, which both outlive the run.
    p.after_update = [&](int update) { after(host, update); };
    if (Outcome ran = session.run(p); !ran.succeeded()) return ran;
    // A failing close fails the lifecycle too, even though `after` has already delivered its
    // values; callers use those only when the outcome succeeded.
    return session.close();
}

// The request's plan with `token` held at `value` for calibrate_hold_updates updates.
RunPlan held(const CalibrateRequest& r, std::int32_t token, double value)
{
    RunPlan p = r.plan;
    // A scripted change of the request could move the held token, or another one, in the middle of
    // the hold.
    p.script.clear();
    p.updates = calibrate_hold_updates;
    // Drops the request's own setting of this token, so that the one appended below is its only
    // initial value. Settings of other tokens stay and apply to every run alike.
    p.initial.erase(std::remove_if(p.initial.begin(), p.initial.end(), [&](const VariableSetting& s) { return s.token == token; }),
                    p.initial.end());
    p.initial.push_back({token, value});
    return p;
}

// Each needle's values after the plan's last update.
Outcome settled(const CalibrateRequest& r, const RunPlan& plan, const std::vector<int>& needles, std::vector<double>& values)
{
    // The zeros are replaced only at the plan's last update, so after a failed run they may still
    // stand.
    values.assign(needles.size(), 0);
    return run_lifecycle(r.module, plan, [&](HostServices& host, int update) {
        // Updates count from 0: in a plan of 10 the values are taken at update 9.
        if (update + 1 == plan.updates)
            for (std::size_t i = 0; i < needles.size(); ++i) values[i] = host.needle(needles[i]).value;
    });
}

// Which token moves each needle: --range's, else the first the module reads (its source_var's
// token first) whose value, held at 20480, leaves the needle elsewhere than with none set.
Outcome needle_tokens(const CalibrateRequest& r, const std::vector<int>& needle_index, const std::vector<std::int32_t>& sources,
                      const std::vector<std::int32_t>& tokens, std::vector<std::int32_t>& token_of)
{
    // The sources are the fallback: a needle that no candidate moves keeps its source_var's token.
    token_of = sources;
    if (r.range_given) {
        std::fill(token_of.begin(), token_of.end(), r.range_token);
        return {};
    }
    if (needle_index.empty()) return {};
    // The reference run keeps the plan's initial settings and length of hold, so it differs from
    // each candidate's run only in the candidate token.
    RunPlan base = r.plan;
    base.script.clear();
    base.updates = calibrate_hold_updates;
    std::vector<double> rest;
    if (Outcome o = settled(r, base, needle_index, rest); !o.succeeded()) return o;
    std::vector<bool> known(needle_index.size(), false);
    // The order decides which token wins, since the first to move a needle is kept: the needles'
    // own sources come before the rest of what the module reads.
    std::vector<std::int32_t> candidates = sources;
    candidates.insert(candidates.end(), tokens.begin(), tokens.end());
    for (std::int32_t t : candidates) {
        // Each candidate costs a whole load and run of the module, so the search ends once every
        // needle has its token.
        if (std::all_of(known.begin(), known.end(), [](bool b) { return b; })) break;
        std::vector<double> moved;
        if (Outcome o = settled(r, held(r, t, 20480.0), needle_index, moved); !o.succeeded()) return o;
        // One run tests the candidate against all needles at once, and may settle several of them.
        for (std::size_t i = 0; i < needle_index.size(); ++i)
            if (!known[i] && !same_value(moved[i], rest[i])) {
                known[i] = true;
                token_of[i] = t;
            }
    }
    return {};
}

// The token over its range in one lifecycle, each sample held calibrate_hold_updates updates;
// every needle's value at the last of them.
Outcome sweep(const CalibrateRequest& r, std::int32_t token, const std::vector<int>& needle_index, CalibrationSweep& s)
{
    s.token = token;
    // Without --range the sweep keeps the limits that CalibrationSweep starts with.
    if (r.range_given) s.min = r.range_min, s.max = r.range_max;
    RunPlan plan = held(r, token, s.min);
    // Overrides the single hold that held() set: the samples share one lifecycle, one hold after
    // the other.
    plan.updates = calibrate_samples * calibrate_hold_updates;
    std::vector<double> xs;
    for (int k = 0; k < calibrate_samples; ++k) {
        // Both ends are sampled: a range of 0 to 100 in 5 samples would give 0, 25, 50, 75 and
        // 100. Dividing by the count less one is what makes the last sample land on the maximum.
        const double x = s.min + (s.max - s.min) * k / (calibrate_samples - 1);
        xs.push_back(x);
        // Sample k takes effect at the first update of its own hold, which matches the division in
        // the hook below.
        plan.script.push_back({k * calibrate_hold_updates, token, x, 0});
    }
    // Lives outside the hook because it is filled in one update and compared in the next.
    std::vector<double> before(needle_index.size());
    return run_lifecycle(r.module, plan, [&](HostServices& host, int update) {
        // With a hold of 10, update 38 is sample 3 at position 8, where `before` is taken; update
        // 39 is position 9, where the value is recorded and compared with it.
        const int k = update / calibrate_hold_updates, within = update % calibrate_hold_updates;
        if (within == calibrate_hold_updates - 2)
            for (std::size_t i = 0; i < needle_index.size(); ++i) before[i] = host.needle(needle_index[i]).value;
        if (within != calibrate_hold_updates - 1) return;
        std::vector<double> v;
        for (std::size_t i = 0; i < needle_index.size(); ++i) {
            v.push_back(host.needle(needle_index[i]).value);
            // A needle still moving between the last two updates of a hold has not settled. One
            // such needle at one sample marks the whole sweep, for every needle that shares it.
            if (!same_value(v.back(), before[i])) s.steady = false;
        }
        s.samples.push_back({xs[k], v});
    });
}

// Returns "" or the error text. The bytes are written by their count, so zero bytes in a PNG do
// not cut it short.
std::string write_file(const std::string& path, const std::string& bytes)
{
    const GuardHostWork work;  // bounded: a few plots and pictures per needle
    const std::string error = write_whole_file(path, bytes.data(), bytes.size());
    guard_progress();
    return error;
}

// Draws scale.angle_of over the table's span and a margin on each side, with the table's own
// points on top. The calibration must have at least one point, as front() and back() are read
// unchecked.
std::string angle_plot(const NeedleCalibration& c, const Scale& scale, const std::string& title)
{
    SvgPlot plot{.title = title + ": needle value to angle", .x_label = "needle value", .y_label = "angle (degrees clockwise from 12 o'clock)"};
    const double lo = c.points.front().value, hi = c.points.back().value;
    // Points from 0 to 100 give a margin of 15, so the curve runs from -15 to 115. A table with a
    // single value has no span, and the margin of 1 keeps the plot from having zero width.
    const double margin = hi > lo ? (hi - lo) * 0.15 : 1.0;
    SvgSeries host{.name = "as the host turns it", .colour = "#1f77b4"};
    const int n = 600;
    double wrap_at = NAN;
    for (int i = 0; i <= n; ++i) {
        const double v = lo - margin + (hi - lo + 2 * margin) * i / n;
        const double a = scale.angle_of(v);
        // Neighbouring samples more than 180 degrees apart are taken as a pass through 12 o'clock:
        // 359 to 1 differs by 358. The break is the index of the point about to be added, so no
        // line is drawn across the plot. Only the first crossing is kept for the note.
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

// Draws one needle's column of a sweep. `needle` is the position in the list of needles that
// sweep() was given, not an index into the model's elements.
std::string values_plot(const CalibrationSweep& s, std::size_t needle, const std::string& title)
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

}  // namespace

Calibration::Calibration(CalibrateRequest request) : request_(std::move(request)) {}
Calibration::~Calibration() = default;

// Loads the module and takes its warnings and scale calibrations. The session stays open on
// success, for measure() to use.
Outcome Calibration::open()
{
    failed_file_ = request_.module;
    session_ = std::make_unique<Session>();
    if (Outcome opened = session_->open(request_.module); !opened.succeeded()) return opened;
    try {
        warnings_ = consistency_warnings(*session_, request_.mark_tolerance);
        // Under strict the first warning becomes the refusal; otherwise the warnings are kept and
        // the work goes on.
        if (request_.strict && !warnings_.empty()) return Outcome::refusal(warnings_.front());
        calibrations_ = calibrate_needles(*session_, request_.mark_tolerance);
    } catch (const ModuleError& e) {
        return Outcome::refusal(e.what());
    }
    return {};
}

// Needs a successful open() before each call: it uses that session, then closes and releases it.
// What later steps need is copied out first, then the tokens are found and swept in fresh loads,
// and the overlays prepared. No file is written here; write_files() does that for each needle.
Outcome Calibration::measure()
{
    failed_file_ = request_.module;
    Session& session = *session_;
    // The lifecycle check runs, then the tokens the module reads.
    RunPlan once = request_.plan;
    once.updates = 1;
    if (Outcome run = session.run(once); !run.succeeded()) return run;
    const std::vector<std::int32_t> tokens = tokens_read(session);
    // What the rest needs of the records, taken before the module is unloaded: every later run
    // loads it afresh.
    const GaugeModel& model = session.model();
    if (model.elements.empty()) return Outcome::refusal("the gauge has no elements");
    const std::vector<int> needle_index = model.needles();
    gauge_name_ = model.gauge_name;
    // A copy, because the header pointer leads into the module's records and the module is
    // unloaded before the overlays are drawn.
    const ElementHeader root = *model.elements[0].header;
    std::vector<std::int32_t> sources;
    try {
        dial_ = load_bitmap(session.module(), root.resource_id);
        // needles_, sources and needle_bitmaps_ grow together in the order of needle_index, so one
        // position means the same needle in all of them, in token_of and in the sweeps' values.
        for (int i : needle_index) {
            const ElementInfo& e = model.elements[i];
            CalibratedNeedle n;
            n.header = *e.header;
            n.scale = e.scale;
            needles_.push_back(n);
            sources.push_back(e.needle_element()->source_var.token);
            needle_bitmaps_.push_back(load_bitmap(session.module(), e.header->resource_id));
        }
    } catch (const ModuleError& e) {
        return Outcome::refusal(e.what());
    }
    if (Outcome closed = session.close(); !closed.succeeded()) return closed;
    // `model` refers into this session, so nothing below may use it.
    session_.reset();
    // The binary search depends on `tokens` being in ascending order. allow_unread lets a sweep of
    // a token the module was not seen to read go ahead.
    if (request_.range_given && !std::binary_search(tokens.begin(), tokens.end(), request_.range_token) && !request_.allow_unread) {
        std::string list;
        for (std::int32_t t : tokens) list += (list.empty() ? "" : ", ") + std::to_string(t);
        return {Outcome::refused, 2,
                "--range " + std::to_string(request_.range_token) + ": the module never reads token " +
                    std::to_string(request_.range_token) + " (it reads " + (list.empty() ? "no token" : list) + ")"};
    }

    std::vector<std::int32_t> token_of;
    if (Outcome o = needle_tokens(request_, needle_index, sources, tokens, token_of); !o.succeeded()) return o;
    // Each sweep records every needle, so needles moved by the same token share one lifecycle and
    // one entry.
    for (std::int32_t t : token_of)
        if (!sweeps_.count(t))
            if (Outcome o = sweep(request_, t, needle_index, sweeps_[t]); !o.succeeded()) return o;

    const std::string& dir = request_.out_dir;
    // Comes after all the measuring, so a module refused or failing before this point leaves no
    // output directory behind.
    if (const std::string error = make_directories(dir); !error.empty()) {
        failed_file_ = dir;
        return Outcome::refusal(error);
    }
    const std::string stem = file_stem(request_.module);
    font_ = LabelFont::load();
    // The overlay of each needle, and where each of its points lies in it.
    overlays_.clear();
    // Calibrations and needles are paired by position, up to the end of the shorter list.
    for (std::size_t i = 0; i < calibrations_.size() && i < needles_.size(); ++i) {
        const NeedleCalibration& c = calibrations_[i];
        CalibratedNeedle& n = needles_[i];
        n.calibration = c;
        // Points into sweeps_, which therefore has to stay as it is for as long as the needles are
        // used. The entry exists already, since every token in token_of was swept above.
        n.sweep = &sweeps_[token_of[i]];
        n.files_base = dir + "/" + stem + "_" + c.name;
        n.overlay_file = n.files_base + "_overlay.png";
        n.angle_file = n.files_base + "_angle.svg";
        n.values_file = n.files_base + "_values.svg";
        CalibrationOverlay overlay = needle_overlay(c, root, dial_.bitmap, n.header, needle_bitmaps_[i].bitmap);
        overlay.caption = stem + " " + c.name + format(" (bitmap %s): %zu scale points", hex(n.header.resource_id, 4).c_str(), c.points.size());
        for (const PointCalibration& p : c.points) {
            double ox = 0, oy = 0;
            calibration_overlay_point(overlay, p.x, p.y, ox, oy);
            n.overlay_points.push_back({ox, oy});
        }
        overlays_.push_back(std::move(overlay));
    }
    // Drops needles left without a calibration, so that needles_ and overlays_ have the same
    // length and one index serves both in write_files().
    needles_.resize(overlays_.size());
    return {};
}

// Writes the overlay picture and the two plots of needle i, which must be below the number of
// needles that measure() prepared.
Outcome Calibration::write_files(std::size_t i)
{
    const CalibratedNeedle& n = needles_[i];
    const std::string title = file_stem(request_.module) + " " + n.calibration.name;
    RgbaImage picture;
    {
        // The block ends this scope as soon as the picture is drawn; write_file() opens its own
        // for each file.
        const GuardHostWork work;
        picture = render_calibration_overlay(overlays_[i], font_);
    }
    const std::vector<std::uint8_t> png = render_encode_png(picture, false);
    // All three contents are built before the first is written. If a write fails, the files before
    // it remain on disk and failed_file_ names the one that failed.
    const std::pair<const std::string*, std::string> files[] = {
        {&n.overlay_file, std::string(png.begin(), png.end())},
        {&n.angle_file, angle_plot(n.calibration, n.scale, title)},
        {&n.values_file, values_plot(*n.sweep, i, title)},
    };
    for (const auto& [path, bytes] : files)
        if (const std::string error = write_file(*path, bytes); !error.empty()) {
            failed_file_ = *path;
            return Outcome::refusal(error);
        }
    return {};
}

}  // namespace panelhost
