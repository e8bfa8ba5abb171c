// commands.cpp - what each command does once the module's child process is running.
#include "app/cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/bench/bench.h"
#include "app/cli/each_module.h"
#include "app/cli/gauge_job.h"
#include "app/cli/progress.h"
#include "app/report/consistency.h"
#include "app/report/report_json.h"
#include "app/view/view_command.h"
#include "base/output_file.h"
#include "base/text.h"
#include "guard/guard.h"
#include "guard/run_failure.h"
#include "run/session.h"

namespace panelhost {

namespace {

// Drives a module through a Session (open, run a RunPlan, close), or hands it to the bench or draw
// code, and prints what came out. An Outcome that did not succeed goes to fail, which never
// returns, so the lines after such a test can count on success. Per-update output comes from
// hooks: they are set on the plan or the host first, and session.run then calls them. That is why
// hooks, run, close and the final verdict or JSON document stand in this order.
std::string token_list(const std::vector<std::int32_t>& tokens)
{
    // Completes the hint of refuse_unread_tokens as "it reads no token"; run_check tests for an
    // empty list itself and prints "none".
    if (tokens.empty()) return "no token";
    std::string s;
    for (std::int32_t t : tokens) s += (s.empty() ? "" : ", ") + std::to_string(t);
    return s;
}

}  // namespace

void fail(const std::string& file, const Outcome& o) { fail_run(file, o); }

// A --var or script row for a token the module never reads is most likely a wrong token: the
// gauge would show 0 and the run pass. One lifecycle with one update tells which tokens the
// module reads.
void refuse_unread_tokens(Options& o, const std::string& module)
{
    // Also spares the probe run when no token is set at all.
    if (o.allow_unread || (o.settings.empty() && o.plan.script.empty())) return;
    std::vector<std::int32_t> read;
    {
        // The probe is confined to this block, so it is closed and destroyed before the command
        // opens a session of its own; only the token list outlives it.
        Session probe;
        if (Outcome opened = probe.open(module); !opened.succeeded()) fail(module, opened);
        RunPlan plan;
        // The probe starts from the same argument, phase and initial values as the real run.
        // Script rows are left out: it sees the starting values only.
        plan.install_argument = o.plan.install_argument;
        plan.phase = o.plan.phase;
        plan.initial = o.plan.initial;
        plan.updates = 1;
        if (Outcome run = probe.run(plan); !run.succeeded()) fail(module, run);
        read = tokens_read(probe);
        if (Outcome closed = probe.close(); !closed.succeeded()) fail(module, closed);
    }
    // binary_search needs ascending order, so tokens_read has to deliver a sorted list.
    auto reads = [&read](std::int32_t t) { return std::binary_search(read.begin(), read.end(), t); };
    const std::string hint = " (it reads " + token_list(read) + "; --allow-unread sets it anyway)";
    // The first token not read ends the run. Settings come before script rows, so with one of each
    // at fault the --var is the one named.
    for (const GivenSetting& s : o.settings)
        if (!reads(s.token))
            usage_error(module + ": " + s.text + ": the module never reads token " + std::to_string(s.token) + hint);
    for (const ScriptRow& row : o.plan.script)
        if (!reads(row.token))
            usage_error(o.script + ":" + std::to_string(row.line) + ": token " + std::to_string(row.token) +
                        ": the module never reads it" + hint);
}

int run_view(Options& o)
{
    // The window of one module: its engine is asked by a job (the whole run), in a file that
    // lasts as long as the window (F5 starts the engine again on it).
    const GaugeJobFile job(o);
    if (job.path().empty()) {
        std::fprintf(stderr, "panelhost: %s: cannot write the job of its engine\n", escape_text(o.module()).c_str());
        return 1;
    }
    return view_command(o.view, {{"view", o.module()}, {{gauge_job_variable, job.path()}}});
}

int run_bench_command(Options& o)
{
    // One module's figures, in its own child (the panelhost the user started joins the modules'
    // documents and compares them, app/cli/panel_bench.h); a failure ends the run with its line.
    const std::string& module = o.module();
    BenchReport report;
    guard_start(module, guard_timeout_seconds());
    const Outcome b = run_bench(module, o.baseline, o.plan, o.calls, report);
    if (!b.succeeded()) fail(report.failed_file.empty() ? module : report.failed_file, b);
    guard_start(module, guard_timeout_seconds());
    if (Outcome f = bench_frames(module, o.plan, o.draw.settings.width, o.calls, report); !f.succeeded())
        fail(report.failed_file.empty() ? module : report.failed_file, f);
    if (!o.json && !o.quiet) std::fputs(report.text.c_str(), stdout);
    const Json document = {{"format", "panelhost-bench"}, {"version", 1}, {"modules", Json::array({report.figures})}};
    const std::string text = json_text(document) + "\n";
    if (o.figures_file.empty()) {
        if (o.json) std::fputs(text.c_str(), stdout);
    } else if (const std::string e = write_whole_file(o.figures_file, text.data(), text.size()); !e.empty()) {
        fail(module, Outcome::refusal("cannot write its figures for the panelhost that asked for them: " + e));
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace panelhost
