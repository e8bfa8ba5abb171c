// panel_bench.cpp - bench of modules, a child each, and of a panel file (see panel_bench.h).
//
// A panel: each distinct gauge (module and width) is timed by `bench MODULE --width W` in a
// panelhost of its own: update, generate and draw of a frame at its panel width, smooth. The
// gauges of a panel frame run one after another on one core, so a panel frame's gauge work is the
// sum over its gauges of those times. Composing is timed here on the gauges' real frames (each
// drawn by its own render): the ground and the twenty frames laid over it, again and again for at
// least 0.3 s. The panel's frame time is the two together; frames per second is its inverse.
#include "app/cli/panel_bench.h"

#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "app/bench/bench_compare.h"
#include "app/cli/panel_run.h"
#include "base/clock.h"
#include "base/input_file.h"
#include "base/text.h"

namespace panelhost {

namespace {


// The smooth frame time of the child's bench document, in microseconds; < 0 if it has none.
double smooth_us(const std::string& document)
{
    const nlohmann::json doc = nlohmann::json::parse(document, nullptr, false);
    if (doc.is_discarded() || !doc.contains("modules") || doc["modules"].size() != 1) return -1;
    for (const auto& f : doc["modules"][0].value("frames", nlohmann::json::array()))
        if (f.value("sampling", "") == "smooth" && f.contains("us_per_frame") && f["us_per_frame"].is_number())
            return f["us_per_frame"].get<double>();
    return -1;
}

// Module `gauge`'s figures from a child of its own, into `figures`: with `report` its text (or
// nothing, with --json or --quiet) on the user's stdout as the module alone prints it, else
// nothing there (a figure measured again). 0 or the exit code, its line printed.
int module_figures(const PanelRun& r, std::size_t gauge, bool report, Scratch& scratch, Json& figures)
{
    const std::string& module = r.gauges.gauges[gauge].entry->module;
    Options job = gauge_options(r, "bench", gauge);
    job.quiet = job.quiet || !report;
    static unsigned serial = 0;
    job.figures_file = scratch.name(format("bench_%u.json", serial++));
    CapturedRun run;
    if (int code = run_gauge(r, job, run)) return code;
    std::string text;
    const Json doc = read_input_file(job.figures_file, InputKind::baseline, text).empty() ? Json::parse(text, nullptr, false)
                                                                                          : Json();
    // Passed on as it is (its numbers too: a figure without a JSON number is text there).
    if (!doc.is_object() || !doc.contains("modules") || !doc["modules"].is_array() || doc["modules"].size() != 1 ||
        !doc["modules"][0].is_object()) {
        r.error(module + ": its bench gave no complete document");
        return 1;
    }
    figures = doc["modules"][0];
    return 0;
}

}  // namespace

int bench_modules(const PanelRun& r, Scratch& scratch)
{
    const Options& o = r.o;
    // A baseline that cannot be compared with is refused before anything is measured.
    if (Json baseline; !o.compare.empty())
        if (const std::string problem = read_bench_baseline(o.compare, baseline); !problem.empty()) {
            r.error(problem);
            return 1;
        }
    if (!scratch.ok()) {
        r.error(o.module() + ": cannot make a temporary folder for the modules' figures");
        return 1;
    }
    Json document = {{"format", "panelhost-bench"}, {"version", 1}, {"modules", Json::array()}};
    for (std::size_t i = 0; i < r.gauges.gauges.size(); ++i) {
        Json figures;
        if (int code = module_figures(r, i, true, scratch, figures)) return code;
        document["modules"].push_back(figures);
    }
    std::string problem;
    std::vector<std::string> worse;
    int compared = 0, failed = 0;
    if (!o.compare.empty())
        worse = confirmed_regressions(document, o.compare, o.tolerance, problem, [&](const std::string& file, Json& figures) {
            for (std::size_t i = 0; i < r.gauges.gauges.size(); ++i)
                if (file_name(r.gauges.gauges[i].entry->module) == file) return (failed = module_figures(r, i, false, scratch, figures)) == 0;
            return false;
        }, &compared);
    if (failed) return failed;
    if (!problem.empty()) worse = {problem};
    // A failed comparison is a failed run: with --json its one document is the failure's, not the
    // figures'.
    if (o.json && worse.empty()) std::printf("%s\n", json_text(document).c_str());
    std::fflush(stdout);
    std::string lines;
    for (const std::string& w : worse) lines += "panelhost: " + w + "\n";
    std::fputs(lines.c_str(), stderr);
    if (!worse.empty()) {
        r.last_error = last_error_line(lines);
        return 1;
    }
    // A comparison that passed says so, and over how much.
    if (!o.compare.empty() && !o.json && !o.quiet)
        std::printf("%d figure%s within %.0f %% of %s\n", compared, compared == 1 ? "" : "s", 100 * o.tolerance,
                    escape_text(file_name(o.compare)).c_str());
    return 0;
}

int bench_panel(const PanelRun& r)
{
    const Options& o = r.o;
    const std::size_t n = r.gauges.gauges.size();
    std::map<std::pair<std::string, int>, double> timed;  // (module, width) -> us per frame
    std::vector<double> gauge_us(n);
    double gauges_us = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const LaidGauge& g = r.gauges.gauges[i];
        const auto key = std::make_pair(g.entry->module, g.width);
        if (!timed.count(key)) {
            CapturedRun run;
            Options job = gauge_options(r, "bench", i);
            job.json = true;
            job.draw.settings.width = g.width;
            if (int code = run_gauge(r, job, run)) return code;
            const double us = smooth_us(run.out);
            if (us < 0) {
                r.error(g.entry->module + ": its bench gave no frame time");
                return 1;
            }
            timed[key] = us;
        }
        gauge_us[i] = timed[key];
        gauges_us += gauge_us[i];
    }

    RgbaImage ground_image, panel;
    PanelGround ground;
    if (int code = load_ground(r, ground_image, ground)) return code;
    std::vector<RgbaImage> frames;
    if (int code = draw_gauges(r, frames)) return code;
    long long composed = o.calls > 0 ? o.calls : 16;
    double elapsed = 0;
    for (;;) {
        const double start = now_seconds();
        for (long long k = 0; k < composed; ++k) lay_out(r, ground, frames, panel);
        elapsed = now_seconds() - start;
        if (o.calls > 0 || elapsed >= 0.3 || composed >= (1ll << 30)) break;
        composed *= 2;
    }
    const double compose_us = elapsed * 1e6 / static_cast<double>(composed);
    const double frame_us = gauges_us + compose_us;
    const double per_second = frame_us > 0 ? 1e6 / frame_us : 0;

    if (o.json) {
        nlohmann::ordered_json doc = {{"format", "panelhost-panel-bench"}, {"version", 1}, {"panel", file_name(r.panel.path)},
                                      {"size", {r.panel.width, r.panel.height}}, {"gauges", nlohmann::ordered_json::array()}};
        for (std::size_t i = 0; i < n; ++i) {
            const LaidGauge& g = r.gauges.gauges[i];
            doc["gauges"].push_back({{"gauge", i + 1}, {"module", file_name(g.entry->module)}, {"width", g.width},
                                     {"height", g.height}, {"us_per_frame", gauge_us[i]}});
        }
        doc["gauges_us"] = gauges_us;
        doc["compose_us"] = compose_us;
        doc["compositions"] = composed;
        doc["frame_us"] = frame_us;
        doc["frames_per_second"] = per_second;
        std::printf("%s\n", doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return 0;
    }
    if (o.quiet) return 0;
    std::printf("bench panel %s: %s on a %d x %d panel\n", escape_text(file_name(r.panel.path)).c_str(),
                count_of(n, "gauge").c_str(), r.panel.width, r.panel.height);
    for (const auto& [key, us] : timed)
        std::printf("  %s %d wide: update, generate and draw %.1f us per frame (smooth)\n", escape_text(file_name(key.first)).c_str(),
                    key.second, us);
    std::printf("  panel frame: %s %.1f us (each timed in a panelhost of its own, summed), composing %.1f us over "
                "%lld compositions: %.0f frames per second on one core\n",
                n == 1 ? "the gauge" : ("the " + std::to_string(n) + " gauges").c_str(), gauges_us, compose_us, composed, per_second);
    return 0;
}

}  // namespace panelhost
