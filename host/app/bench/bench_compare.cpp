// bench_compare.cpp - the figures of two bench documents side by side.
#include "app/bench/bench_compare.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace panelhost {
namespace {

// A figure of one module: what it is, its cost and the unit of that cost (lower is better),
// and the figure of the baseline module (bench_baseline.gau, timed in the same run) that it is
// judged against: a callback that calls lookup_var against the lookup_var callback, any other
// against the plain one, the update against the baseline's update, frames against its frames.
struct Figure {
    std::string name;
    double cost = 0;
    const char* unit = "";
    const char* yardstick = "";  // the key in the document's "baselines"
};

// Below these differences a figure never counts as worse: a callback of a few nanoseconds moves
// by more than 20 % with the cache, the clock and the neighbours' load, not with its code.
constexpr double ns_floor = 2.0;  // ns per call
constexpr double us_floor = 1.0;  // us per frame

std::vector<Figure> figures(const Json& module)
{
    std::vector<Figure> f;
    auto number = [](const Json& v) { return v.is_number() ? v.get<double>() : -1.0; };
    if (module.contains("callbacks") && module["callbacks"].is_array())
        for (const Json& c : module["callbacks"])
            if (c.is_object() && c.contains("element") && c["element"].is_string() && c.contains("ns_per_call")) {
                const bool looks_up = c.value("lookup_var_per_call", Json(0)).is_number() && c.value("lookup_var_per_call", Json(0)).get<double>() > 0;
                f.push_back({c["element"].get<std::string>() + " update_callback", number(c["ns_per_call"]), "ns per call",
                             looks_up ? "lookup_var_callback_ns" : "plain_callback_ns"});
            }
    if (module.contains("update") && module["update"].is_object() && module["update"].contains("ns_per_call"))
        f.push_back({"update", number(module["update"]["ns_per_call"]), "ns per call", "update_ns"});
    if (module.contains("frames") && module["frames"].is_array())
        for (const Json& fr : module["frames"])
            if (fr.is_object() && fr.contains("sampling") && fr["sampling"].is_string() && fr.contains("us_per_frame"))
                f.push_back({"frames (" + fr["sampling"].get<std::string>() + ")", number(fr["us_per_frame"]), "us per frame",
                             fr["sampling"].get<std::string>() == "smooth" ? "frames_smooth_us" : "frames_nearest_us"});
    return f;
}

// How much slower the baseline module's `key` figure ran in `now` than in `was`: 1 when either
// document has none.
double slowdown(const Json& now, const Json& was, const char* key)
{
    const auto figure = [key](const Json& m) {
        if (!m.contains("baselines") || !m["baselines"].is_object()) return -1.0;
        const Json v = m["baselines"].value(key, Json());
        return v.is_number() ? v.get<double>() : -1.0;
    };
    const double a = figure(now), b = figure(was);
    return a > 0 && b > 0 ? a / b : 1.0;
}

}  // namespace

std::vector<std::string> bench_regressions(const Json& current, const std::string& baseline_path, double tolerance,
                                           std::string& problem)
{
    std::vector<std::string> lines;
    std::ifstream in(baseline_path, std::ios::binary);
    if (!in) {
        problem = baseline_path + ": cannot open";
        return lines;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const Json baseline = Json::parse(text.str(), nullptr, false);
    if (baseline.is_discarded() || !baseline.is_object() || baseline.value("format", "") != "panelhost-bench" ||
        !baseline.contains("modules") || !baseline["modules"].is_array()) {
        problem = baseline_path + ": not a bench JSON document (panelhost bench --json)";
        return lines;
    }
    if (baseline.value("version", 0) != 1) {
        problem = baseline_path + ": bench document of schema version " + baseline["version"].dump() + ", expected 1";
        return lines;
    }
    for (const Json& module : current["modules"]) {
        const std::string file = module["file"].get<std::string>();
        const Json* old = nullptr;
        for (const Json& b : baseline["modules"])
            if (b.is_object() && b.value("file", "") == file) old = &b;
        if (!old) continue;  // a module new since the baseline: nothing to compare with
        const std::vector<Figure> before = figures(*old);
        // Each figure as it would have been on the baseline's machine as loaded then.
        for (const Figure& now : figures(module))
            for (const Figure& was : before) {
                if (was.name != now.name || was.cost <= 0 || now.cost < 0) continue;
                // Only a machine slower now than then is allowed for: a baseline module that ran
                // faster now says less about the module than the module's own figure.
                const double factor = std::max(1.0, slowdown(module, *old, now.yardstick));
                const double judged = now.cost / factor;
                const double floor = std::string(now.unit) == "us per frame" ? us_floor : ns_floor;
                if (judged > was.cost * (1 + tolerance) && judged - was.cost > floor)
                    lines.push_back(format("%s: %s: %.2f %s, %.0f %% over the baseline's %.2f (tolerance %.0f %%; "
                                           "judged beside bench_baseline, %.2f x as slow in this run)",
                                           file.c_str(), now.name.c_str(), now.cost, now.unit, 100 * (judged / was.cost - 1),
                                           was.cost, 100 * tolerance, factor));
            }
    }
    return lines;
}

}  // namespace panelhost
