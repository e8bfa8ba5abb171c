// panelhost - a substitute panel host for gauge modules.
//
//   panelhost check  MODULE...         validate, report, run the lifecycle once
//   panelhost trace  MODULE [options]  every service call and needle callback, one per line
//   panelhost values MODULE [options]  each needle's value per update
//   panelhost bench  MODULE [options]  cost of the needle callbacks and of one update, beside
//                                      the callbacks of bench_baseline.gau (--baseline FILE),
//                                      and frames per second of update and draw
//   panelhost render MODULE [options] --out FILE.png   one frame
//   panelhost sheet  MODULE --var TOKEN=V1,V2,... --out FILE.png   a frame per value
//   panelhost sweep  MODULE --var TOKEN=FROM:TO:STEPS --out DIR   numbered frames of a sweep
//   panelhost view   MODULE [options]  the gauge live in a window, driven by sliders
//   panelhost calibrate MODULE [--out DIR]   each needle's scale table against its dial: an
//                                      overlay PNG, two SVG plots, each point against its mark
//   panelhost help [COMMAND], COMMAND --help   the options of a command
//   panelhost --version                the version and the compiler
//
// Exit codes: 0 success; 1 a bad or unreadable input file; 2 usage; 3 a module routine
// faulted; 4 a module routine did not return within the time limit.
//
// The panelhost the user starts parses the command line, then runs the same command line in a
// child panelhost that loads the module (child/supervise.h); the commands run in the child.
// A check of several modules (or with --json) runs one such panelhost per module
// (app/cli/each_module.h).
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/cli/calibrate_command.h"
#include "app/cli/commands.h"
#include "app/cli/each_module.h"
#include "app/cli/options.h"
#include "app/cli/panel_command.h"
#include "app/cli/progress.h"
#include "app/report/report_json.h"
#include "app/view/view_command.h"
#include "base/text.h"
#include "base/wide.h"
#include "guard/guard.h"
#include "child/parent_watch.h"
#include "child/supervise.h"
#include "run/script.h"

using namespace panelhost;

namespace {

int run(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    Options o = [&] {
        const HostTask task("reading the command line");
        return parse_options(static_cast<int>(arguments.size()), argv.data());
    }();
    // view supervises its own engine child (app/view/view_command.h), which refuses what every
    // command refuses; the engine's end completes its report like any child's.
    if (o.command == "view") {
        if (options_name_a_panel(o) && !supervised_child()) return run_panel_command(o);  // app/cli/panel_view_command.h
        if (view_is_engine()) {
            guard_start(o.module(), o.timeout);
            refuse_unread_tokens(o, o.module());
        }
        const int code = view_command(o.view);
        if (supervised_child()) guard_exit_now(code);
        return code;
    }
    if (!o.script.empty()) {
        const HostTask task("reading the script");
        try {
            o.plan.script = read_script(o.script);
        } catch (const ScriptError& e) {
            std::fprintf(stderr, "panelhost: %s\n", e.what());
            print_json_failure(1, e.what());
            return 1;
        }
        if (!o.updates_given)
            o.plan.updates = std::max(o.plan.script.empty() ? 1 : o.plan.script.back().update + 1, o.plan.updates);
    }
    // A panel file: each of its gauges runs in a panelhost of its own (app/cli/panel_command.h).
    if (!supervised_child() && options_name_a_panel(o)) return run_panel_command(o);
    if (o.command == "check" && !supervised_child() && !in_one_module_run() && (o.modules.size() > 1 || o.json))
        return check_each_module(o);
    // The module runs in a child panelhost; this one only watches that it ends in order.
    if (!supervised_child()) {
        share_progress_stream(o.progress, !o.json && !o.quiet);
        std::string errors;
        const int code = supervise_child_run(o.module(), o.timeout, o.json ? &errors : nullptr);
        // A --json run that failed printed nothing on stdout: its verdict is one document too.
        if (code != 0) print_json_failure(code, last_error_line(errors));
        return code;
    }
    guard_start(o.module(), o.timeout);
    if (o.command != "bench") refuse_unread_tokens(o, o.module());  // bench: for each of its modules

    // Every end of the child goes through guard_exit_now, which completes its report.
    if (draw_command(o.command)) guard_exit_now(run_draw_command(o));
    if (o.command == "bench") guard_exit_now(run_bench_command(o));
    if (o.command == "check") guard_exit_now(run_check(o));
    if (o.command == "calibrate") guard_exit_now(run_calibrate_command(o));
    guard_exit_now(run_trace_or_values(o));
}

}  // namespace

int main()
{
    // Plain "\n" line ends, so that reports and traces compare the same on every system.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Taken out of the environment before anything else, in the child; a child ends with the
    // panelhost that started it (child/parent_watch.h).
    end_with_parent();
    supervised_child();
    try {
        // Arguments as the user typed them, in UTF-8: paths beyond the ANSI code page included.
        return run(utf8_arguments());
    } catch (const std::bad_alloc&) {
        host_out_of_memory();
    } catch (const std::exception& e) {
        // Never the module's fault, and never more than one line.
        std::fflush(stdout);
        std::fprintf(stderr, "panelhost: %s\n", escape_text(std::string("internal error: ") + e.what()).c_str());
        if (supervised_child()) guard_exit_now(1);
        return 1;
    }
}
