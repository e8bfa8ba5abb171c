// commands.cpp - what each command does once the module's child process is running.
#include "app/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/bench.h"
#include "app/draw_commands.h"
#include "app/report.h"
#include "base/text.h"
#include "guard/guard.h"
#include "run/session.h"

namespace panelhost {

// Runs one command on the module and prints its result to stdout; a failed Outcome ends the
// process here, with exit code 1 where the outcome carries 0. The callers have no return after a
// failure, so they depend on this not coming back. stdout is flushed first, which keeps the lines
// already printed ahead of the error. The check, trace and values commands share one order: open
// the session, set up the plan or hooks, run, close.
void fail(const std::string& file, const Outcome& o)
{
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s: %s\n", escape_text(file).c_str(), o.message.c_str());
    guard_exit_now(o.exit_code ? o.exit_code : 1);
}

int run_draw_command(Options& o)
{
    o.draw.module = o.module;
    o.draw.plan = o.plan;
    std::string failed_file;
    // Any command other than render and sheet is drawn as a sweep, so a new drawing command needs
    // its own branch.
    const Outcome drawn = o.command == "render" ? draw_render(o.draw, failed_file)
                          : o.command == "sheet" ? draw_sheet(o.draw, failed_file)
                                                 : draw_sweep(o.draw, failed_file);
    if (!drawn.succeeded()) fail(failed_file, drawn);
    return 0;
}

int run_bench_command(Options& o)
{
    BenchReport report;
    const Outcome b = run_bench(o.module, o.baseline, o.plan, o.calls, report);
    if (!b.succeeded()) fail(report.failed_file.empty() ? o.module : report.failed_file, b);
    guard_start(o.module, guard_timeout_seconds());
    if (Outcome f = bench_frames(o.module, o.plan, o.calls, report.text); !f.succeeded()) fail(o.module, f);
    // Printed only after both measurements succeed, so a failure leaves no partial report on
    // stdout.
    std::fputs(report.text.c_str(), stdout);
    return 0;
}

int run_check(Options& o)
{
    Session session;
    if (Outcome opened = session.open(o.module); !opened.succeeded()) fail(o.module, opened);
    std::string text;
    try {
        // Without a separator npos + 1 wraps to 0 and the whole name is kept; "gauges\rpm.dll" is
        // cut at 7, giving "rpm.dll".
        text = module_report(session, o.module.substr(o.module.find_last_of("/\\") + 1));
    } catch (const ModuleError& e) {
        fail(o.module, Outcome::refusal(e.what()));
    }
    std::fputs(text.c_str(), stdout);
    // Replaces whatever number of updates the options gave.
    o.plan.updates = 1;
    if (Outcome run = session.run(o.plan); !run.succeeded()) fail(o.module, run);
    std::fputs(lifecycle_report(session).c_str(), stdout);
    if (Outcome closed = session.close(); !closed.succeeded()) fail(o.module, closed);
    // Comes after close, so a module that fails while unloading is not reported as OK.
    std::printf("%s: OK\n", escape_text(session.model().gauge_name).c_str());
    return 0;
}

int run_trace_or_values(Options& o)
{
    Session session;
    if (Outcome opened = session.open(o.module); !opened.succeeded()) fail(o.module, opened);
    GaugeModel& model = session.model();
    PanelHost& host = session.host();
    if (o.command == "trace") {
        host.trace = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    } else {
        const std::vector<int> needles = model.needles();
        std::printf("update");
        for (int i : needles) std::printf("\t%s:%s", model.elements[i].name.c_str(), hex(model.elements[i].header->resource_id, 4).c_str());
        std::printf("\n");
        // needles is captured by copy because the vector's block ends before session.run calls
        // this; host can be a reference since the session outlives the run. Rows follow the
        // header's needle order, which keeps the columns aligned.
        o.plan.after_update = [&host, needles](int update) {
            std::printf("%d", update);
            for (int i : needles) std::printf("\t%s", format_double(host.needle(i).value).c_str());
            std::printf("\n");
        };
    }
    if (Outcome run = session.run(o.plan); !run.succeeded()) fail(o.module, run);
    if (Outcome closed = session.close(); !closed.succeeded()) fail(o.module, closed);
    return 0;
}

}  // namespace panelhost
