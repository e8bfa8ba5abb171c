// panel_gauges.cpp - each module of a panel checked in a child, the gauges laid out (see
// panel_gauges.h).
#include "app/cli/panel_gauges.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "app/cli/gauge_driver.h"
#include "app/cli/gauge_job.h"
#include "app/report/report_json.h"
#include "base/text.h"
#include "render/resample.h"

namespace panelhost {

namespace {


// The job of a module's check: the run's arguments and limits, and the variables the gauge
// starts with (the panel's, and the command line's constant --var over them).
Options check_job(const PanelFile& panel, const Options& o, const std::string& module)
{
    Options job = gauge_job(o, module, "check");
    job.json = true;
    job.quiet = false;
    // The command line's settings go in first and a panel variable joins only if its token is not
    // there yet, so each token the command line sets keeps that value: with token 5 at 1 in o and
    // at 9 in the panel, the job holds just 5 = 1.
    std::vector<VariableSetting> variables = o.plan.initial;
    for (const VariableSetting& v : panel.variables)
        if (std::none_of(variables.begin(), variables.end(), [&](const VariableSetting& g) { return g.token == v.token; }))
            variables.push_back(v);
    job.plan.initial = variables;
    // One update with the starting values alone; the run's own update count and script stay in o
    // for the command itself.
    job.plan.updates = 1;
    job.plan.script.clear();
    return job;
}

// The module's facts from its check document; false if the document does not hold them.
bool read_facts(const std::string& document, PanelModule& m)
{
    // With exceptions off, broken text gives a discarded value instead of a throw. The tests then
    // run in this order because indexing a const document needs an object that has the key.
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(document, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("modules") || !doc["modules"].is_array() ||
        doc["modules"].size() != 1)
        return false;
    m.report = doc["modules"][0];
    const auto& r = m.report;
    try {
        m.default_size = r.at("gauge").at("default_size").get<int>();
        // The dial is the bitmap that the first element's resource names. A missing key, an empty
        // element list or a wrong type throws from at() or get() and ends in the catch below.
        const auto resource = r.at("elements").at(0).at("resource").get<std::int64_t>();
        for (const auto& b : r.at("bitmaps"))
            if (b.at("resource").get<std::int64_t>() == resource) {
                m.dial_width = b.at("width").get<int>();
                m.dial_height = b.at("height").get<int>();
            }
        for (const auto& t : r.at("tokens_read")) m.tokens_read.push_back(t.get<std::int32_t>());
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    // Both sizes are still 0 if no bitmap matched; the layout scales by them, so they must be
    // positive.
    return m.dial_width > 0 && m.dial_height > 0;
}

// Never throws a module's failure at the caller: it comes back in exit_code and error, so the
// remaining modules are still checked.
PanelModule check_module(const PanelFile& panel, const std::string& path, const Options& o)
{
    PanelModule m;
    m.path = path;
    const CapturedRun run = check_through_engine(check_job(panel, o, path));
    std::fputs(run.err.c_str(), stderr);  // its warnings and its one error line, as it printed them
    m.exit_code = run.code;
    if (run.code != 0) {
        m.error = last_error_line(run.err);
    } else if (!read_facts(run.out, m)) {
        // The child ended with 0 and so gave no error line of its own; this one is printed here
        // and the module counts as failed with code 1.
        m.error = path + ": its check gave no complete report";
        std::fprintf(stderr, "panelhost: %s\n", m.error.c_str());
        m.exit_code = 1;
    }
    // A failed module still gets an entry to report, unless its object was already taken from the
    // document.
    if (m.exit_code != 0 && m.report.is_null())
        m.report = {{"file", file_name(path)}, {"verdict", "FAILED"}, {"exit_code", m.exit_code}, {"error", m.error}};
    return m;
}

// Edges that only touch do not overlap: a gauge at x 0, 100 wide, and one at x 100 give 100 < 100,
// false.
bool overlap(const LaidGauge& a, const LaidGauge& b)
{
    return a.entry->x < b.entry->x + b.width && b.entry->x < a.entry->x + a.width && a.entry->y < b.entry->y + b.height &&
           b.entry->y < a.entry->y + a.height;
}

}  // namespace

std::string gauge_name(const PanelGauges& p, std::size_t index)
{
    return "gauge " + std::to_string(index + 1) + " (" + file_name(p.gauges[index].entry->given) + ")";
}

PanelGauges learn_panel_gauges(const PanelFile& panel, const Options& o)
{
    PanelGauges p;
    std::map<std::string, std::size_t> index_of;
    p.modules.reserve(panel.gauges.size());
    // The map holds each path's index in modules, and emplace refuses a path it has seen: paths A,
    // B, A check two modules and give indices 0, 1, 0.
    for (const PanelGauge& g : panel.gauges)
        if (index_of.emplace(g.module, p.modules.size()).second) p.modules.push_back(check_module(panel, g.module, o));
    for (const PanelModule& m : p.modules) p.worst = std::max(p.worst, m.exit_code);

    // Pointers into modules are taken only now that the vector is complete. They survive a move of
    // the result but not a copy whose source is gone, and entry needs the panel to outlive it.
    for (const PanelGauge& g : panel.gauges) {
        LaidGauge laid{.entry = &g, .module = &p.modules[index_of[g.module]]};
        const PanelModule& m = *laid.module;
        if (m.exit_code == 0) {
            // The width defaults to the header's default_size; one the host cannot draw falls
            // back on the dial's own width.
            laid.width = g.width ? g.width
                         : m.default_size >= 1 && m.default_size <= panel_max_gauge_width ? m.default_size
                                                                                          : m.dial_width;
            laid.height = render_height_for_width(laid.width, m.dial_width, m.dial_height);
        }
        p.gauges.push_back(laid);
    }
    for (std::size_t i = 0; i < p.gauges.size(); ++i) {
        const LaidGauge& g = p.gauges[i];
        // A failed module's gauge has no size, so it can neither misfit nor overlap.
        if (g.width == 0) continue;
        const std::string size = std::to_string(g.width) + " x " + std::to_string(g.height);
        // At most one error per gauge, the scale limit first. The edge test adds in 64 bits so a
        // large position cannot wrap; x 300 plus width 100 just fits a panel 400 wide.
        if (g.width > render_max_scale * g.module->dial_width)
            p.layout_errors.push_back(panel.path + ":" + std::to_string(g.entry->line) + ": " + gauge_name(p, i) + " is " +
                                      std::to_string(g.width) + " pixels wide, more than " + std::to_string(render_max_scale) +
                                      " times its dial's " + std::to_string(g.module->dial_width));
        else if (std::int64_t{g.entry->x} + g.width > panel.width || std::int64_t{g.entry->y} + g.height > panel.height)
            p.layout_errors.push_back(panel.path + ":" + std::to_string(g.entry->line) + ": " + gauge_name(p, i) + ", " + size +
                                      " at [" + std::to_string(g.entry->x) + ", " + std::to_string(g.entry->y) +
                                      "], reaches past the " + std::to_string(panel.width) + " x " +
                                      std::to_string(panel.height) + " panel");
        // Starting at i + 1 names each pair once.
        for (std::size_t j = i + 1; j < p.gauges.size(); ++j)
            if (p.gauges[j].width && overlap(g, p.gauges[j]))
                p.notes.push_back(gauge_name(p, i) + " and " + gauge_name(p, j) + " overlap");
    }
    if (!p.layout_errors.empty()) p.worst = std::max(p.worst, 2);

    // Tokens read by more than one gauge: one simulator variable drives them all.
    std::map<std::int32_t, std::vector<std::size_t>> readers;
    // Counted by gauge, not by module, so a module placed twice shares its tokens with itself.
    for (std::size_t i = 0; i < p.gauges.size(); ++i)
        for (std::int32_t t : p.gauges[i].module->tokens_read) readers[t].push_back(i);
    for (const auto& [token, gauges] : readers) {
        if (gauges.size() < 2) continue;
        std::string names;
        // Indices 0, 1 and 3 become "1, 2 and 4", followed by "all"; two gauges become "1 and 2",
        // followed by "both".
        for (std::size_t k = 0; k < gauges.size(); ++k)
            names += (k == 0 ? "" : k + 1 == gauges.size() ? " and " : ", ") + std::to_string(gauges[k] + 1);
        p.notes.push_back("gauges " + names + (gauges.size() == 2 ? " both" : " all") + " read token " + std::to_string(token));
    }
    // Ascending order is what the binary search below relies on. The note is held back unless
    // worst is 0, since a failed module's tokens may be unknown and "read by no gauge" could be
    // false.
    const std::vector<std::int32_t> read = panel_tokens_read(p);
    for (const VariableSetting& v : panel.variables)
        if (!std::binary_search(read.begin(), read.end(), v.token) && p.worst == 0)
            p.notes.push_back("variable " + std::to_string(v.token) + " of the panel file is read by no gauge");
    return p;
}

std::vector<std::int32_t> panel_tokens_read(const PanelGauges& p)
{
    std::vector<std::int32_t> read;
    for (const PanelModule& m : p.modules) read.insert(read.end(), m.tokens_read.begin(), m.tokens_read.end());
    // Sorted first, because unique drops only neighbouring duplicates.
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    return read;
}

}  // namespace panelhost
