// bench.cpp - timing loops over guarded module calls: the callbacks, a whole update, and
// frames per second of update, generate and draw, each in turn with the same figure of the
// baseline module open beside the module (paired_rounds.h).
#include "app/bench/bench.h"

#include "app/bench/paired_rounds.h"
#include "base/clock.h"
#include "base/text.h"
#include "base/wide.h"
#include "run/frame_drawer.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <set>

namespace panelhost {

namespace {

// Calls of the first, growing round of a callback or an update; frames of a frame round.
constexpr long long first_calls = 1000;
// With 16 frames a round's ramp moves in steps of 20480 / 16 = 1280. A frame costs far more than a
// callback, so its rounds start from a much smaller count than first_calls.
constexpr long long first_frames = 16;

// A needle's callback, called directly in a loop under the one guard of the round: the
// register-restoring trampoline of ordinary calls costs more than a callback does and would
// swamp what is measured (the probe call of probe_needle went through it).
TimedWork needle_work(const std::string& file, Session& s, int element)
{
    // The returned work keeps this record pointer and, below, a pointer into the model's
    // callback_routine string. The session must therefore stay open, and that string unchanged,
    // for as long as the work may run.
    NeedleElement* n = s.model().elements[element].needle_element();
    const char* routine = s.model().elements[element].callback_routine.c_str();
    // The outcome is that of guarded, while the time comes back through `seconds`. It is assigned
    // after the last call, so a loop that does not reach its end leaves it as the caller set it.
    return {file, &s, [n, routine](long long count, double& seconds) {
                return guarded(routine, [&] {
                    const double start = now_seconds();
                    // Storing to a volatile makes the compiler keep the result of every call
                    // instead of discarding it.
                    volatile double sink = 0;
                    for (long long k = 0; k < count; ++k) {
                        sink = n->update_callback(&n->source_var);
                        // True for k = 0, 1024, 2048 and so on, which spreads the cost of a tick
                        // over 1024 calls. A round of 1000 calls ticks once, at its start.
                        if ((k & 1023) == 0) guard_tick(routine);
                    }
                    (void)sink;
                    seconds = now_seconds() - start;
                });
            }};
}

// Has the same shape as needle_work, so both kinds of figure carry the same loop and tick cost.
// The routine is again called directly inside one guard, not through call_module as in frame_work.
TimedWork update_work(const std::string& file, Session& s)
{
    GaugeRoutine update = s.model().header->update;
    return {file, &s, [update](long long count, double& seconds) {
                return guarded("update", [&] {
                    const double start = now_seconds();
                    for (long long k = 0; k < count; ++k) {
                        update();
                        if ((k & 1023) == 0) guard_tick("update");
                    }
                    seconds = now_seconds() - start;
                });
            }};
}

// Every frame a new value on every variable the gauge reads: a ramp over its range and beyond
// (16384 is 100 % engine speed, 20480 five psi), so the needles turn all the way. Each round
// sweeps the whole ramp once, from 0: every round of a side does the same work, wherever it
// falls, and a round's ratio to its yardstick's round holds.
struct FrameLoop {
    // Being a set, it holds a token once even if several needles, or a needle and the gauge's own
    // variables, read it. Each frame thus sets it a single time.
    std::set<std::int32_t> tokens;
};

TimedWork frame_work(const std::string& file, Session& s, std::uint32_t phase, FrameLoop& loop)
{
    for (int i : s.model().needles()) loop.tokens.insert(s.model().elements[i].needle_element()->source_var.token);
    for (std::int32_t t : s.host().own_variable_tokens()) loop.tokens.insert(t);
    // A frame is the session's own step (update, generate and draw, each a guarded call), as in
    // every other run: what bench times is what render and view do.
    Session* session = &s;
    return {file, &s, [session, phase, &loop](long long frames, double& seconds) {
                const double start = now_seconds();
                for (long long f = 0; f < frames; ++f) {
                    const double value = 20480.0 * static_cast<double>(f) / static_cast<double>(frames);
                    for (std::int32_t t : loop.tokens) session->set_variable(t, value);
                    if (Outcome o = session->step(phase); !o.succeeded()) return o;
                }
                seconds = now_seconds() - start;
                return Outcome{};
            }};
}

// Which services one call of a needle's callback makes (through the trampoline, in the trace's
// way of counting).
Outcome probe_needle(Session& s, int element, std::uint64_t& lookups, std::uint64_t& others)
{
    HostServices& h = s.host();
    const std::uint64_t before = h.service_calls(40), all = h.total_service_calls();
    double result = 0;
    if (Outcome o = h.call_needle(element, result); !o.succeeded()) return o;
    lookups = h.service_calls(40) - before;
    others = h.total_service_calls() - all - lookups;
    return {};
}

// True if a file (not a folder) stands at the path; through the wide-character calls, so a
// folder such as датчики/ is searched too.
bool exists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program's own path in UTF-8 (a release unpacked under a non-ASCII folder too).
std::string program_path()
{
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return "";
        if (n < exe.size()) return to_utf8(exe.substr(0, n));
        exe.resize(exe.size() * 2);
    }
}

// Beside the module, in the build tree's fixtures, beside the program (a release) and in the
// fixtures of the build tree the program is in, in that order.
std::string find_baseline(const std::string& module)
{
    const std::string exe = program_path();
    const std::string candidates[] = {
        path_beside(module, "bench_baseline.gau"),
        path_beside(module, "../fixtures/bench_baseline.gau"),
        path_beside(exe, "bench_baseline.gau"),
        path_beside(exe, "../fixtures/bench_baseline.gau"),
    };
    for (const std::string& c : candidates)
        if (exists(c)) return c;
    return "";
}

// The module (and the baseline module, when there is one) open and started side by side; ended
// in the opposite order. On failure `failed` names the file.
struct Pair {
    // Both names must be set before open. An empty baseline_file switches off the baseline half of
    // open, finish and unload alike, so it must not change between them.
    std::string module_file, baseline_file;
    Session module, baseline;
    bool with_baseline() const { return !baseline_file.empty(); }

    // `before_start` runs for each session after its module is open and before it starts, first
    // for the baseline and then for the module; a caller that wants one of them has to compare
    // addresses. `failed` is set ahead of each side's steps, so an early return already names the
    // right file. After success it still holds the module's name.
    Outcome open(const RunPlan& plan, std::string& failed, const std::function<void(Session&)>& before_start = {})
    {
        if (with_baseline()) {
            failed = baseline_file;
            guard_start(baseline_file, guard_timeout_seconds());
            if (Outcome o = baseline.open(baseline_file); !o.succeeded()) return o;
            if (before_start) before_start(baseline);
            // The baseline starts with a default plan, not the caller's, so the yardstick does not
            // vary with the options chosen for the module.
            if (Outcome o = baseline.start(RunPlan{}); !o.succeeded()) return o;
        }
        failed = module_file;
        guard_start(module_file, guard_timeout_seconds());
        if (Outcome o = module.open(module_file); !o.succeeded()) return o;  // its host is the current one now
        if (before_start) before_start(module);
        return module.start(plan);
    }

    // Kill and module_deinit, the module first.
    Outcome finish(std::string& failed)
    {
        failed = module_file;
        // Nothing is timed here, so the work handed to enter has a file and a session but no
        // function to run.
        enter({module_file, &module, {}});
        if (Outcome o = module.finish_run(); !o.succeeded()) return o;
        if (with_baseline()) {
            failed = baseline_file;
            enter({baseline_file, &baseline, {}});
            if (Outcome o = baseline.finish_run(); !o.succeeded()) return o;
        }
        failed.clear();
        return {};
    }

    // Comes after finish, which ends the runs while both modules are still loaded. The guard is
    // started anew for each file, so closing one does not use up the time of the other.
    Outcome unload(std::string& failed)
    {
        failed = module_file;
        guard_start(module_file, guard_timeout_seconds());
        if (Outcome o = module.close(); !o.succeeded()) return o;
        if (with_baseline()) {
            failed = baseline_file;
            guard_start(baseline_file, guard_timeout_seconds());
            if (Outcome o = baseline.close(); !o.succeeded()) return o;
        }
        failed.clear();
        return {};
    }
};

// "; 1.52 x the baseline module's update", or "" without a ratio (no baseline module): the
// figure's line then ends with the figure.
std::string ratio_text(double ratio, const char* of)
{
    return ratio > 0 ? format("; %.2f x the baseline module's %s", ratio, of) : "";
}

}  // namespace

Outcome run_bench(const std::string& module, const std::string& baseline_path, const RunPlan& plan, long long calls,
                  BenchReport& report)
{
    Pair p;
    p.module_file = module;
    p.baseline_file = report.baseline_file = baseline_path.empty() ? find_baseline(module) : baseline_path;
    if (Outcome o = p.open(plan, report.failed_file); !o.succeeded()) return o;
    GaugeModel& g = p.module.model();

    // The baseline module's two needles: the yardsticks of callbacks that call lookup_var and of
    // those that do not.
    int lookup_needle = -1, plain_needle = -1;
    if (p.with_baseline())
        for (int i : p.baseline.model().needles()) {
            std::uint64_t lookups = 0, others = 0;
            enter({p.baseline_file, &p.baseline, {}});
            if (Outcome o = probe_needle(p.baseline, i, lookups, others); !o.succeeded()) {
                report.failed_file = p.baseline_file;
                return o;
            }
            (lookups ? lookup_needle : plain_needle) = i;
        }
    double lookup_ns = 0, plain_ns = 0;  // the yardsticks' fastest rounds
    const auto keep = [](double& kept, double seconds) {
        if (seconds > 0 && (kept <= 0 || seconds * 1e9 < kept)) kept = seconds * 1e9;
    };

    // Each needle's yardstick, then the passes: every figure once a pass.
    struct NeedleFigure {
        int element = 0;
        std::uint64_t lookups = 0, others = 0;
        int yardstick = -1;
        std::vector<PairedFigure> passes;
    };
    std::vector<NeedleFigure> needles;
    for (int i : g.needles()) {
        NeedleFigure n;
        n.element = i;
        enter({module, &p.module, {}});
        if (Outcome o = probe_needle(p.module, i, n.lookups, n.others); !o.succeeded()) {
            report.failed_file = module;
            return o;
        }
        n.yardstick = n.lookups ? lookup_needle : plain_needle;
        needles.push_back(n);
    }
    std::vector<PairedFigure> update_passes;
    const TimedWork base_update = p.with_baseline() ? update_work(p.baseline_file, p.baseline) : TimedWork{};
    for (int pass = 0; pass < paired_passes; ++pass) {
        for (NeedleFigure& n : needles) {
            const TimedWork work = needle_work(module, p.module, n.element);
            const TimedWork yard = n.yardstick >= 0 ? needle_work(p.baseline_file, p.baseline, n.yardstick) : TimedWork{};
            PairedFigure f;
            if (Outcome o = time_paired(work, n.yardstick >= 0 ? &yard : nullptr, calls, first_calls, f, report.failed_file);
                !o.succeeded())
                return o;
            n.passes.push_back(f);
        }
        PairedFigure u;
        if (Outcome o = time_paired(update_work(module, p.module), p.with_baseline() ? &base_update : nullptr, calls,
                                    first_calls, u, report.failed_file);
            !o.succeeded())
            return o;
        update_passes.push_back(u);
    }

    std::string& r = report.text;
    std::string needle_lines;
    Json callbacks = Json::array();
    for (const NeedleFigure& n : needles) {
        const PairedFigure f = merge_passes(n.passes);
        keep(n.lookups ? lookup_ns : plain_ns, f.yardstick_per_call);
        Json c = {{"element", "elem" + std::to_string(n.element)}, {"ns_per_call", json_number(f.seconds_per_call * 1e9)},
                  {"calls", f.calls}, {"lookup_var_per_call", n.lookups}};
        if (f.ratio > 0) c["baseline_ratio"] = json_number(f.ratio);
        callbacks.push_back(c);
        needle_lines += format("  elem%d update_callback: %.2f ns per call over %lld calls, %llu lookup_var per call%s\n",
                               n.element, f.seconds_per_call * 1e9, f.calls, static_cast<unsigned long long>(n.lookups),
                               ratio_text(f.ratio, n.lookups ? "lookup_var callback" : "plain callback").c_str());
    }
    // A yardstick no needle of the module was timed beside: timed alone, for the baselines' line.
    for (const auto& [needle, kept] : {std::pair{lookup_needle, &lookup_ns}, std::pair{plain_needle, &plain_ns}}) {
        if (needle < 0 || *kept > 0) continue;
        PairedFigure f;
        if (Outcome o = time_paired(needle_work(p.baseline_file, p.baseline, needle), nullptr, calls, first_calls, f,
                                    report.failed_file);
            !o.succeeded())
            return o;
        keep(*kept, f.seconds_per_call);
    }

    const PairedFigure update = merge_passes(update_passes);

    Json& j = report.figures;
    j["file"] = file_name(module);
    j["gauge"] = g.gauge_name;
    const std::uint64_t file_size = p.module.module().file_size();
    std::uint64_t bitmap_bytes = 0;
    for (const ResourceInfo& res : p.module.module().resources())
        if (res.type == 2) bitmap_bytes += res.size;
    j["file_bytes"] = file_size;
    j["bitmap_bytes"] = bitmap_bytes;
    j["baselines"] = !p.with_baseline() ? Json(nullptr)
                                        : Json{{"lookup_var_callback_ns", json_number(lookup_ns)},
                                               {"plain_callback_ns", json_number(plain_ns)},
                                               {"update_ns", json_number(update.yardstick_per_call * 1e9)}};
    j["callbacks"] = callbacks;
    j["update"] = {{"ns_per_call", json_number(update.seconds_per_call * 1e9)}, {"calls", update.calls}};
    if (update.ratio > 0) j["update"]["baseline_ratio"] = json_number(update.ratio);
    j["frames"] = Json::array();
    // Overhead: what the module carries beside its bitmaps (code, records, start-up, headers,
    // version record, alignment).
    const long long overhead = static_cast<long long>(file_size) - static_cast<long long>(bitmap_bytes);
    r += format("bench %s: file %llu bytes, bitmap payload %llu bytes (%.1f %%), overhead %lld bytes\n", g.gauge_name.c_str(),
                static_cast<unsigned long long>(file_size), static_cast<unsigned long long>(bitmap_bytes),
                file_size ? 100.0 * static_cast<double>(bitmap_bytes) / static_cast<double>(file_size) : 0.0, overhead);
    if (!p.with_baseline()) r += "  (no bench_baseline.gau found: ratios left out; give --baseline FILE)\n";
    else r += format("  baseline module %s: lookup_var callback %.2f ns, plain callback %.2f ns, update %.2f ns per call\n",
                     escape_text(p.baseline_file).c_str(), lookup_ns, plain_ns, update.yardstick_per_call * 1e9);
    r += needle_lines;
    r += format("  update (element_list_update through the services): %.2f ns per call over %lld calls%s\n",
                update.seconds_per_call * 1e9, update.calls, ratio_text(update.ratio, "update").c_str());
    if (Outcome o = p.finish(report.failed_file); !o.succeeded()) return o;
    return p.unload(report.failed_file);
}

Outcome bench_frames(const std::string& module, const RunPlan& plan, int width, long long frames, BenchReport& report)
{
    const RenderSampling samplings[2] = {RenderSampling::smooth, RenderSampling::nearest};
    std::vector<PairedFigure> passes[2];
    int frame_width = 0, frame_height = 0;
    for (int pass = 0; pass < paired_passes; ++pass)
        for (int k = 0; k < 2; ++k) {
            DrawSettings settings;
            render_parse_ground(default_ground_text, settings.ground);
            settings.sampling = samplings[k];
            Pair p;
            std::unique_ptr<FrameDrawer> module_drawer, baseline_drawer;  // ended before the sessions
            p.module_file = module;
            p.baseline_file = report.baseline_file;
            Outcome opened = p.open(plan, report.failed_file, [&](Session& s) {
                if (&s != &p.module) return;
                DrawSettings own = settings;
                own.width = width;
                module_drawer = std::make_unique<FrameDrawer>(s.host(), own);
            });
            if (!opened.succeeded()) return opened;
            FrameLoop module_loop, baseline_loop;
            const TimedWork work = frame_work(module, p.module, plan.phase, module_loop);
            // One frame of the module tells its size: the baseline module's frames, its yardstick,
            // are drawn as wide, so that both hold frames of about one size in the caches.
            enter(work);
            double seconds = 0;
            report.failed_file = module;
            if (Outcome o = work.run(1, seconds); !o.succeeded()) return o;
            frame_width = module_drawer->frame().width;
            frame_height = module_drawer->frame().height;
            TimedWork yard;
            if (p.with_baseline()) {
                DrawSettings own = settings;
                own.width = frame_width;
                baseline_drawer = std::make_unique<FrameDrawer>(p.baseline.host(), own);
                yard = frame_work(p.baseline_file, p.baseline, 0, baseline_loop);
            }
            PairedFigure f;
            if (Outcome o = time_paired(work, p.with_baseline() ? &yard : nullptr, frames, first_frames, f, report.failed_file);
                !o.succeeded())
                return o;
            passes[k].push_back(f);
            if (Outcome o = p.finish(report.failed_file); !o.succeeded()) return o;
            module_drawer.reset();
            baseline_drawer.reset();
            if (Outcome o = p.unload(report.failed_file); !o.succeeded()) return o;
        }
    for (int k = 0; k < 2; ++k) {
        const PairedFigure f = merge_passes(passes[k]);
        const char* const name = samplings[k] == RenderSampling::smooth ? "smooth" : "nearest";
        const double us = f.seconds_per_call * 1e6, per_second = f.seconds_per_call > 0 ? 1 / f.seconds_per_call : 0;
        const std::string size = width > 0 ? format("%d x %d, %d wide", frame_width, frame_height, width)
                                           : format("%d x %d at 1x", frame_width, frame_height);
        report.text += format("  frames (update, generate and draw, %s, %s): %.0f frames per second, %.1f us per frame over %lld frames%s\n",
                              size.c_str(), name, per_second, us, f.calls, ratio_text(f.ratio, "frames").c_str());
        Json entry = {{"sampling", name}, {"frames_per_second", json_number(per_second)}, {"us_per_frame", json_number(us)},
                      {"frames", f.calls}};
        if (f.ratio > 0) entry["baseline_ratio"] = json_number(f.ratio);
        report.figures["frames"].push_back(entry);
        if (!report.baseline_file.empty() && report.figures["baselines"].is_object())
            report.figures["baselines"][std::string("frames_") + name + "_us"] = json_number(f.yardstick_per_call * 1e6);
    }
    return {};
}

}  // namespace panelhost
