// panel_bench.cpp - `bench PANEL.json`: what a whole panel frame costs on one core.
//
// Each distinct gauge (module and width) is timed by `bench MODULE --width W` in a panelhost of
// its own: update, generate and draw of a frame at its panel width, smooth. The gauges of a panel
// frame run one after another on one core, so a panel frame's gauge work is the sum over its
// gauges of those times. Composing is timed here on the gauges' real frames (each drawn by its
// own render): the ground and the twenty frames laid over it, again and again for at least
// 0.3 s. The panel's frame time is the two together; frames per second is its inverse.
#include "app/cli/panel_bench.h"

#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "app/cli/panel_run.h"
#include "base/clock.h"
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

}  // namespace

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
