// bench.cpp - timing loops over guarded module calls: the callbacks, a whole update, and
// frames per second of update, generate and draw.
#include "app/bench/bench.h"

#include "base/clock.h"
#include "base/text.h"
#include "guard/module_call.h"
#include "run/frame_drawer.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <set>

namespace panelhost {

namespace {

constexpr double min_seconds = 0.3;
constexpr long long min_calls = 1000000;

struct Timing {
    double ns_per_call = 0;
    long long calls = 0;
};

// Runs `body(n)` (n calls) under one guard, growing n until the run is long enough.
long long fixed_calls = 0;

template <class Body>
Outcome measure(const char* routine, Body body, Timing& timing)
{
    long long n = fixed_calls > 0 ? fixed_calls : 1000;
    for (;;) {
        double elapsed = 0;
        Outcome o = guarded(routine, [&] {
            const double start = now_seconds();
            body(n, routine);
            elapsed = now_seconds() - start;
        });
        if (!o.succeeded()) return o;
        if (fixed_calls > 0 || (elapsed >= min_seconds && n >= min_calls) || n >= (1ll << 34)) {
            timing.calls = n;
            timing.ns_per_call = elapsed * 1e9 / static_cast<double>(n);
            return {};
        }
        const double per_call = elapsed / static_cast<double>(n);
        long long next = per_call > 0 ? static_cast<long long>(min_seconds * 1.2 / per_call) : n * 10;
        if (next < min_calls) next = min_calls;
        if (next <= n) next = n * 2;
        if (next > n * 100) next = n * 100;
        n = next;
    }
}

struct NeedleTiming {
    int element = 0;
    Timing timing;
    std::uint64_t lookups_per_call = 0;
    std::uint64_t other_services_per_call = 0;
};

struct ModuleTiming {
    std::string name;
    std::vector<NeedleTiming> needles;
    Timing update;
    std::uint64_t file_size = 0;
    std::uint64_t bitmap_bytes = 0;
};

Outcome time_module(const std::string& path, const RunPlan& plan, ModuleTiming& out)
{
    Session s;
    if (Outcome o = s.open(path); !o.succeeded()) return o;
    RunPlan setup = plan;
    setup.stop_after_initialize = true;
    if (Outcome o = s.run(setup); !o.succeeded()) return o;
    PanelHost& h = s.host();
    GaugeModel& g = s.model();
    out.name = g.gauge_name;
    out.file_size = s.module().file_size();
    for (const ResourceInfo& r : s.module().resources())
        if (r.type == 2) out.bitmap_bytes += r.size;
    for (int i : g.needles()) {
        NeedleTiming t;
        t.element = i;
        // One probe call tells which services the callback uses.
        const std::uint64_t lookups = h.service_calls(40), all = h.total_service_calls();
        double result = 0;
        if (Outcome o = h.call_needle(i, result); !o.succeeded()) return o;
        t.lookups_per_call = h.service_calls(40) - lookups;
        t.other_services_per_call = h.total_service_calls() - all - t.lookups_per_call;
        NeedleElement* n = g.elements[i].needle_element();
        // The timing loops call the module directly, under the one guard of measure(): the
        // register-restoring trampoline of ordinary calls costs more than a callback does and
        // would swamp what is measured. The probe call above went through it.
        Outcome o = measure(g.elements[i].callback_routine.c_str(), [n](long long count, const char* routine) {
            volatile double sink = 0;
            for (long long k = 0; k < count; ++k) {
                sink = n->update_callback(&n->source_var);
                if ((k & 1023) == 0) guard_tick(routine);
            }
            (void)sink;
        }, t.timing);
        if (!o.succeeded()) return o;
        out.needles.push_back(t);
    }
    GaugeRoutine update = g.header->update;
    if (Outcome o = measure("update", [update](long long count, const char* routine) {
            for (long long k = 0; k < count; ++k) {
                update();
                if ((k & 1023) == 0) guard_tick(routine);
            }
        }, out.update); !o.succeeded())
        return o;
    if (Outcome o = s.finish_run(); !o.succeeded()) return o;
    return s.close();
}

bool exists(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return static_cast<bool>(f);
}

std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string find_baseline(const std::string& module)
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const std::string candidates[] = {
        directory_of(module) + "/bench_baseline.gau",
        directory_of(module) + "/../fixtures/bench_baseline.gau",
        directory_of(exe) + "/../fixtures/bench_baseline.gau",
    };
    for (const std::string& c : candidates)
        if (exists(c)) return c;
    return "";
}

// One lifecycle of an open module under the frame benchmark; appends its line to `report`.
Outcome time_frames(Session& session, const RunPlan& plan, RenderSampling sampling, long long fixed_frames, BenchReport& report)
{
    DrawSettings settings;
    render_parse_panel(default_panel_text, settings.panel);
    settings.sampling = sampling;
    FrameDrawer drawer(session.host(), settings);
    RunPlan setup = plan;
    setup.stop_after_initialize = true;
    if (Outcome o = session.run(setup); !o.succeeded()) return o;

    // Every frame a new value on every variable the gauge reads: a ramp over its range and
    // beyond (16384 is 100 % engine speed, 20480 five psi), so the needles turn all the way.
    PanelHost& host = session.host();
    std::set<std::int32_t> tokens;
    for (int i : session.model().needles()) tokens.insert(session.model().elements[i].needle_element()->source_var.token);
    for (std::int32_t t : host.own_variable_tokens()) tokens.insert(t);
    GaugeHeader* header = session.model().header;
    const std::uint32_t phase = plan.phase;
    const char* const routine = "update, generate and draw (frame benchmark)";
    long long frames = fixed_frames > 0 ? fixed_frames : 200;
    double elapsed = 0;
    for (;;) {
        Outcome o = guarded(routine, [&] {
            const double start = now_seconds();
            for (long long f = 0; f < frames; ++f) {
                const double value = 20480.0 * static_cast<double>(f % 1000) / 1000.0;
                for (std::int32_t t : tokens) host.variables[t] = value;
                call_module(header->update);
                call_module(header->generate, phase);
                call_module(header->draw);
                if ((f & 63) == 0) guard_tick(routine);
            }
            elapsed = now_seconds() - start;
        });
        if (!o.succeeded()) return o;
        if (fixed_frames > 0 || elapsed >= 0.3 || frames >= (1ll << 30)) break;
        frames = elapsed > 0 ? std::max(frames * 2, static_cast<long long>(frames * 0.4 / elapsed)) : frames * 10;
    }
    const RgbaImage& f = drawer.frame();
    const char* const name = sampling == RenderSampling::smooth ? "smooth" : "nearest";
    const double per_second = static_cast<double>(frames) / elapsed, us = elapsed * 1e6 / static_cast<double>(frames);
    report.text += format("  frames (update, generate and draw, %d x %d at 1x, %s): %.0f frames per second, %.1f us per frame over %lld frames\n",
                          f.width, f.height, name, per_second, us, frames);
    report.figures["frames"].push_back(
        {{"sampling", name}, {"frames_per_second", json_number(per_second)}, {"us_per_frame", json_number(us)}, {"frames", frames}});
    return session.finish_run();
}

}  // namespace

Outcome run_bench(const std::string& module, const std::string& baseline_path, const RunPlan& plan, long long calls,
                  BenchReport& report)
{
    fixed_calls = calls;
    const std::string baseline_file = baseline_path.empty() ? find_baseline(module) : baseline_path;
    ModuleTiming base;
    double lookup_ns = 0, plain_ns = 0;
    if (!baseline_file.empty()) {
        guard_start(baseline_file, guard_timeout_seconds());
        if (Outcome o = time_module(baseline_file, RunPlan{}, base); !o.succeeded()) {
            report.failed_file = baseline_file;
            return o;
        }
        for (const NeedleTiming& t : base.needles) (t.lookups_per_call ? lookup_ns : plain_ns) = t.timing.ns_per_call;
    }
    guard_start(module, guard_timeout_seconds());
    ModuleTiming m;
    if (Outcome o = time_module(module, plan, m); !o.succeeded()) {
        report.failed_file = module;
        return o;
    }
    Json& j = report.figures;
    j["file"] = file_name(module);
    j["gauge"] = m.name;
    j["file_bytes"] = m.file_size;
    j["bitmap_bytes"] = m.bitmap_bytes;
    j["baselines"] = baseline_file.empty() ? Json(nullptr)
                                           : Json{{"lookup_var_callback_ns", json_number(lookup_ns)},
                                                  {"plain_callback_ns", json_number(plain_ns)},
                                                  {"update_ns", json_number(base.update.ns_per_call)}};
    j["callbacks"] = Json::array();
    for (const NeedleTiming& t : m.needles)
        j["callbacks"].push_back({{"element", "elem" + std::to_string(t.element)},
                                  {"ns_per_call", json_number(t.timing.ns_per_call)},
                                  {"calls", t.timing.calls},
                                  {"lookup_var_per_call", t.lookups_per_call}});
    j["update"] = {{"ns_per_call", json_number(m.update.ns_per_call)}, {"calls", m.update.calls}};
    j["frames"] = Json::array();
    std::string& r = report.text;
    // Overhead: what the module carries beside its bitmaps (code, records, start-up, headers,
    // version record, alignment).
    const long long overhead = static_cast<long long>(m.file_size) - static_cast<long long>(m.bitmap_bytes);
    r += format("bench %s: file %llu bytes, bitmap payload %llu bytes (%.1f %%), overhead %lld bytes\n", m.name.c_str(),
              static_cast<unsigned long long>(m.file_size), static_cast<unsigned long long>(m.bitmap_bytes),
              m.file_size ? 100.0 * static_cast<double>(m.bitmap_bytes) / static_cast<double>(m.file_size) : 0.0, overhead);
    if (baseline_file.empty()) r += format("  (no bench_baseline.gau found: ratios left out; give --baseline FILE)\n");
    else r += format("  baselines: lookup_var callback %.2f ns, plain callback %.2f ns, update %.2f ns per call\n",
                   lookup_ns, plain_ns, base.update.ns_per_call);
    for (const NeedleTiming& t : m.needles) {
        const double b = t.lookups_per_call ? lookup_ns : plain_ns;
        const std::string ratio = b > 0 ? format("%.2f x the %s baseline", t.timing.ns_per_call / b, t.lookups_per_call ? "lookup_var" : "plain") : "";
        r += format("  elem%d update_callback: %.2f ns per call over %lld calls, %llu lookup_var per call; %s\n", t.element,
                  t.timing.ns_per_call, t.timing.calls, static_cast<unsigned long long>(t.lookups_per_call), ratio.c_str());
    }
    const std::string ratio = base.update.ns_per_call > 0 ? format("%.2f x the baseline update", m.update.ns_per_call / base.update.ns_per_call) : "";
    r += format("  update (element_list_update through the services): %.2f ns per call over %lld calls; %s\n",
              m.update.ns_per_call, m.update.calls, ratio.c_str());
    return {};
}

Outcome bench_frames(const std::string& module, const RunPlan& plan, long long frames, BenchReport& report)
{
    for (const RenderSampling sampling : {RenderSampling::smooth, RenderSampling::nearest}) {
        Session session;
        if (Outcome o = session.open(module); !o.succeeded()) return o;
        if (Outcome o = time_frames(session, plan, sampling, frames, report); !o.succeeded()) return o;
        if (Outcome o = session.close(); !o.succeeded()) return o;
    }
    return {};
}

}  // namespace panelhost
