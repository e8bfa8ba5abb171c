// bench_compare.cpp - the figures of two bench documents side by side.
#include "app/bench/bench_compare.h"

#include <fstream>
#include <sstream>

#include "base/text.h"

namespace panelhost {
namespace {

// A figure of one module: what it is, its cost and the unit of that cost (lower is better).
struct Figure {
    std::string name;
    double cost = 0;
    const char* unit = "";
};

std::vector<Figure> figures(const Json& module)
{
    std::vector<Figure> f;
    auto number = [](const Json& v) { return v.is_number() ? v.get<double>() : -1.0; };
    if (module.contains("callbacks") && module["callbacks"].is_array())
        for (const Json& c : module["callbacks"])
            if (c.is_object() && c.contains("element") && c["element"].is_string() && c.contains("ns_per_call"))
                f.push_back({c["element"].get<std::string>() + " update_callback", number(c["ns_per_call"]), "ns per call"});
    if (module.contains("update") && module["update"].is_object() && module["update"].contains("ns_per_call"))
        f.push_back({"update", number(module["update"]["ns_per_call"]), "ns per call"});
    if (module.contains("frames") && module["frames"].is_array())
        for (const Json& fr : module["frames"])
            if (fr.is_object() && fr.contains("sampling") && fr["sampling"].is_string() && fr.contains("us_per_frame"))
                f.push_back({"frames (" + fr["sampling"].get<std::string>() + ")", number(fr["us_per_frame"]), "us per frame"});
    return f;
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
        for (const Figure& now : figures(module))
            for (const Figure& was : before)
                if (was.name == now.name && was.cost > 0 && now.cost > was.cost * (1 + tolerance))
                    lines.push_back(format("%s: %s: %.2f %s, %.0f %% over the baseline's %.2f (tolerance %.0f %%)", file.c_str(),
                                           now.name.c_str(), now.cost, now.unit, 100 * (now.cost / was.cost - 1), was.cost,
                                           100 * tolerance));
    }
    return lines;
}

}  // namespace panelhost
