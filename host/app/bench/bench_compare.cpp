// bench_compare.cpp - the figures of two bench documents side by side.
#include "app/bench/bench_compare.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "base/input_file.h"
#include "base/text.h"

namespace panelhost {
namespace {

// A figure of one module: what it is, its cost and the unit of that cost (lower is better),
// the figure of the baseline module (bench_baseline.gau, open beside it in the same run) that it
// is judged against: a callback that calls lookup_var against the lookup_var callback, any other
// against the plain one, the update against the baseline's update, frames against its frames;
// and its ratio to that yardstick (the median over rounds timed in turn with it), or < 0.
struct Figure {
    std::string name;
    double cost = 0;
    const char* unit = "";
    const char* yardstick = "";  // the key in the document's "baselines"
    double ratio = -1;
};

// Below these differences a figure never counts as worse: a callback of a few nanoseconds moves
// by more than 20 % with the cache, the clock and the neighbours' load, not with its code.
constexpr double ns_floor = 2.0;  // ns per call
constexpr double us_floor = 1.0;  // us per frame

double number(const Json& v) { return v.is_number() ? v.get<double>() : -1.0; }

// The yardstick's own cost in `module`'s run, or < 0.
double yardstick_cost(const Json& module, const char* key)
{
    if (!module.contains("baselines") || !module["baselines"].is_object()) return -1;
    return number(module["baselines"].value(key, Json()));
}

// A figure's ratio: the paired one the document carries, or (a document of a panelhost that
// timed the two one after the other) its cost over the yardstick's.
double ratio_of(const Json& figure, double cost, double yardstick)
{
    const double paired = number(figure.value("baseline_ratio", Json()));
    if (paired > 0) return paired;
    return cost > 0 && yardstick > 0 ? cost / yardstick : -1;
}

std::vector<Figure> figures(const Json& module)
{
    std::vector<Figure> f;
    const auto add = [&](const Json& figure, std::string name, double cost, const char* unit, const char* yardstick) {
        f.push_back({std::move(name), cost, unit, yardstick, ratio_of(figure, cost, yardstick_cost(module, yardstick))});
    };
    if (module.contains("callbacks") && module["callbacks"].is_array())
        for (const Json& c : module["callbacks"])
            if (c.is_object() && c.contains("element") && c["element"].is_string() && c.contains("ns_per_call")) {
                const bool looks_up = number(c.value("lookup_var_per_call", Json(0))) > 0;
                add(c, c["element"].get<std::string>() + " update_callback", number(c["ns_per_call"]), "ns per call",
                    looks_up ? "lookup_var_callback_ns" : "plain_callback_ns");
            }
    if (module.contains("update") && module["update"].is_object() && module["update"].contains("ns_per_call"))
        add(module["update"], "update", number(module["update"]["ns_per_call"]), "ns per call", "update_ns");
    if (module.contains("frames") && module["frames"].is_array())
        for (const Json& fr : module["frames"])
            if (fr.is_object() && fr.contains("sampling") && fr["sampling"].is_string() && fr.contains("us_per_frame"))
                add(fr, "frames (" + fr["sampling"].get<std::string>() + ")", number(fr["us_per_frame"]), "us per frame",
                    fr["sampling"].get<std::string>() == "smooth" ? "frames_smooth_us" : "frames_nearest_us");
    return f;
}

// The line of a figure worse than the tolerance allows, or "".
// `against` is the baseline document's file name; "the baseline module" is bench_baseline.gau.
std::string judge(const std::string& file, const Figure& now, const Figure& was, double was_yardstick, double tolerance,
                  const std::string& against)
{
    const double floor = std::string(now.unit) == "us per frame" ? us_floor : ns_floor;
    if (now.ratio > 0 && was.ratio > 0) {
        // As a multiple of the baseline module's figure timed beside it: the machine's load
        // slows both alike. The floor applies to the difference in the baseline module's own units.
        const double yard = was_yardstick > 0 ? was_yardstick : was.cost / was.ratio;
        if (now.ratio <= was.ratio * (1 + tolerance) || (now.ratio - was.ratio) * yard <= floor) return "";
        return format("%s: %s: %.2f x the baseline module's, %.0f %% over %s's %.2f x (tolerance %.0f %%; now %.2f %s, "
                      "then %.2f)",
                      file.c_str(), now.name.c_str(), now.ratio, 100 * (now.ratio / was.ratio - 1), against.c_str(), was.ratio,
                      100 * tolerance, now.cost, now.unit, was.cost);
    }
    // No baseline module in one of the runs: the figures themselves.
    if (now.cost <= was.cost * (1 + tolerance) || now.cost - was.cost <= floor) return "";
    return format("%s: %s: %.2f %s, %.0f %% over %s's %.2f (tolerance %.0f %%; no figures of the baseline module to "
                  "judge it beside)",
                  file.c_str(), now.name.c_str(), now.cost, now.unit, 100 * (now.cost / was.cost - 1), against.c_str(), was.cost,
                  100 * tolerance);
}

}  // namespace

// "" or what is wrong with the types of a bench document: every key the comparison reads is of
// its kind, or absent where it may be ("modules[2].callbacks[0].ns_per_call is a string, not a
// number").
std::string bench_document_problem(const Json& doc)
{
    const auto kind = [](const Json& v) -> std::string {
        return v.is_null() ? "null" : v.is_boolean() ? "true or false" : v.is_number() ? "a number" : v.is_string() ? "a string"
                                    : v.is_array()  ? "an array" : "an object";
    };
    const auto wrong = [&](const std::string& where, const Json& v, const char* expected) {
        return where + " is " + kind(v) + ", not " + expected;
    };
    if (!doc.is_object()) return "the document is " + kind(doc) + ", not an object";
    if (!doc.contains("format")) return "the document has no \"format\": not a bench JSON document (panelhost bench --json)";
    if (!doc["format"].is_string()) return wrong("\"format\"", doc["format"], "a string");
    if (doc["format"].get<std::string>() != "panelhost-bench")
        return "\"format\" is '" + escape_text(doc["format"].get<std::string>()) +
               "', not 'panelhost-bench': not a bench JSON document (panelhost bench --json)";
    if (!doc.contains("version")) return "the document has no \"version\"";
    if (!doc["version"].is_number()) return wrong("\"version\"", doc["version"], "a number");
    if (doc["version"] != 1) return "bench document of schema version " + doc["version"].dump() + ", expected 1";
    if (!doc.contains("modules")) return "the document has no \"modules\"";
    if (!doc["modules"].is_array()) return wrong("\"modules\"", doc["modules"], "an array");
    // Optional keys of an object: absent, null, or of their kind.
    const auto optional = [&](const Json& object, const std::string& where, const char* key, bool (Json::*is)() const noexcept,
                              const char* expected) -> std::string {
        if (!object.contains(key) || object[key].is_null() || (object[key].*is)()) return "";
        return wrong(where + "." + key, object[key], expected);
    };
    for (std::size_t i = 0; i < doc["modules"].size(); ++i) {
        const Json& m = doc["modules"][i];
        const std::string where = "modules[" + std::to_string(i) + "]";
        if (!m.is_object()) return wrong(where, m, "an object");
        if (!m.contains("file")) return where + " has no \"file\"";
        if (!m["file"].is_string()) return wrong(where + ".file", m["file"], "a string");
        for (const auto& [key, is, expected] : {std::tuple{"callbacks", &Json::is_array, "an array"},
                                                std::tuple{"frames", &Json::is_array, "an array"},
                                                std::tuple{"update", &Json::is_object, "an object"},
                                                std::tuple{"baselines", &Json::is_object, "an object"}})
            if (std::string e = optional(m, where, key, is, expected); !e.empty()) return e;
        if (m.contains("baselines") && m["baselines"].is_object())
            for (const auto& [key, value] : m["baselines"].items())
                if (!value.is_number() && !value.is_null()) return wrong(where + ".baselines." + key, value, "a number");
        if (m.contains("update") && m["update"].is_object())
            for (const char* key : {"ns_per_call", "baseline_ratio"})
                if (std::string e = optional(m["update"], where + ".update", key, &Json::is_number, "a number"); !e.empty()) return e;
        const std::pair<const char*, const char*> lists[] = {{"callbacks", "element"}, {"frames", "sampling"}};
        for (const auto& [list, name] : lists) {
            if (!m.contains(list) || !m[list].is_array()) continue;
            for (std::size_t k = 0; k < m[list].size(); ++k) {
                const Json& e = m[list][k];
                const std::string at = where + "." + list + "[" + std::to_string(k) + "]";
                if (!e.is_object()) return wrong(at, e, "an object");
                if (std::string p = optional(e, at, name, &Json::is_string, "a string"); !p.empty()) return p;
                for (const char* key : {"ns_per_call", "us_per_frame", "lookup_var_per_call", "baseline_ratio"})
                    if (std::string p = optional(e, at, key, &Json::is_number, "a number"); !p.empty()) return p;
            }
        }
    }
    return "";
}

std::string read_bench_baseline(const std::string& path, Json& document)
{
    std::string text;
    if (const std::string error = read_input_file(path, InputKind::baseline, text); !error.empty()) return path + ": " + error;
    document = Json::parse(text, nullptr, false);
    if (document.is_discarded()) return path + ": not JSON, so not a bench JSON document (panelhost bench --json)";
    if (const std::string error = bench_document_problem(document); !error.empty()) return path + ": " + error;
    return "";
}

std::vector<std::string> bench_regressions(const Json& current, const std::string& baseline_path, double tolerance,
                                           std::string& problem, std::vector<std::string>* keys, int* compared)
{
    std::vector<std::string> lines;
    if (compared) *compared = 0;
    Json baseline;
    if (problem = read_bench_baseline(baseline_path, baseline); !problem.empty()) return lines;
    const std::string against = file_name(baseline_path);
    for (const Json& module : current["modules"]) {
        const std::string file = module["file"].get<std::string>();
        const Json* old = nullptr;
        for (const Json& b : baseline["modules"])
            if (b["file"].get<std::string>() == file) old = &b;
        if (!old) continue;  // a module new since the baseline: nothing to compare with
        const std::vector<Figure> before = figures(*old);
        for (const Figure& now : figures(module))
            for (const Figure& was : before) {
                if (was.name != now.name || was.cost <= 0 || now.cost < 0) continue;
                if (compared) ++*compared;
                const std::string line = judge(file, now, was, yardstick_cost(*old, was.yardstick), tolerance, against);
                if (line.empty()) continue;
                lines.push_back(line);
                if (keys) keys->push_back(file + "\n" + now.name);
            }
    }
    return lines;
}

std::vector<std::string> confirmed_regressions(const Json& current, const std::string& baseline_path, double tolerance,
                                               std::string& problem,
                                               const std::function<bool(const std::string& file, Json& figures)>& measure_again,
                                               int* compared)
{
    std::vector<std::string> keys;
    std::vector<std::string> lines = bench_regressions(current, baseline_path, tolerance, problem, &keys, compared);
    for (int again = 0; again < 2 && !lines.empty() && problem.empty(); ++again) {
        std::vector<std::string> files;  // the modules of the figures still worse, once each
        for (const std::string& k : keys) {
            const std::string file = k.substr(0, k.find('\n'));
            if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
        }
        Json now = {{"format", "panelhost-bench"}, {"version", 1}, {"modules", Json::array()}};
        for (const std::string& file : files) {
            Json figures;
            if (!measure_again(file, figures)) return lines;  // the failure has been told
            now["modules"].push_back(figures);
        }
        std::vector<std::string> again_keys;
        const std::vector<std::string> again_lines = bench_regressions(now, baseline_path, tolerance, problem, &again_keys);
        std::vector<std::string> still, still_keys;
        for (std::size_t i = 0; i < again_keys.size(); ++i)
            if (std::find(keys.begin(), keys.end(), again_keys[i]) != keys.end()) {
                still.push_back(again_lines[i]);
                still_keys.push_back(again_keys[i]);
            }
        lines = still;
        keys = still_keys;
    }
    return lines;
}

}  // namespace panelhost
