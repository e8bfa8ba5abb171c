// panelhost - a substitute panel host for gauge modules: its commands, options and help are
// the rows of app/cli/option_table.h (panelhost help prints them).
//
// The panelhost the user starts parses the command line and runs no module code: a command on a
// panel file runs there, each gauge in a supervised child panelhost of its own asked by a job
// (app/cli/panel_command.h, gauge_job.h, child/supervise.h), and so do modules, each a gauge of
// a panel of them (app/cli/each_module.h); the command's handler runs in each child. A child
// started with an engine's pipes is driven message by message instead (the drawing commands,
// the view; app/engine/gauge_engine.h).
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/each_module.h"
#include "app/cli/interrupted_outputs.h"
#include "app/cli/gauge_job.h"
#include "app/cli/option_table.h"
#include "app/cli/options.h"
#include "app/cli/panel_command.h"
#include "app/engine/gauge_engine.h"
#include "app/report/report_json.h"
#include "base/text.h"
#include "base/wide.h"
#include "child/interrupt.h"
#include "guard/guard.h"
#include "child/parent_watch.h"
#include "child/supervise.h"
#include "run/script.h"

using namespace panelhost;

namespace {

// What an engine is asked to run, from its job: a drawing command's frames are bounded, and only
// the drawing commands and the window have frames drawn.
EngineJob engine_job(const Options& o)
{
    return EngineJob{.module = o.module(),
                     .timeout = o.timeout,
                     .draw = o.draw.settings,
                     .initial = o.plan.initial,
                     .install_argument = o.plan.install_argument,
                     .phase = o.plan.phase,
                     .bounded = (o.row->flags & draws_frames) != 0,
                     .draws = (o.row->flags & (draws_frames | own_window)) != 0,
                     .traces = (o.row->flags & traces) != 0,
                     .checks = o.command == "check",
                     .strict = o.strict,
                     .json = o.json,
                     .quiet = o.quiet,
                     .mark_tolerance = o.mark_tolerance};
}

int run(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A child is asked by a job, never by a command line (its command line only names the
    // command and the module, for a list of processes).
    Options o = [&] {
        const HostTask task("reading the command line");
        if (std::optional<Options> job = read_given_job()) return *job;
        if (supervised_child()) throw std::runtime_error("a child panelhost was started without its job");
        return parse_options(static_cast<int>(arguments.size()), argv.data());
    }();
    watch_interrupted_outputs(o);
    const CommandInfo& command = *o.row;
    // The panelhost the user started runs no module code: each module, or each gauge of a panel
    // file, runs in a supervised child asked by a job (app/cli/each_module.h, panel_command.h);
    // a view's window is here, its engine such a child (app/view/view_command.h).
    if (!supervised_child()) {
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
        return options_name_a_panel(o) ? run_panel_command(o) : run_on_modules(o);
    }
    // A child: its job's command on its module (a view's engine too).
    guard_start(o.module(), o.timeout);
    refuse_unread_tokens(o, o.module());

    // Every end of the child goes through guard_exit_now, which completes its report. A child
    // started with an engine's pipes is driven message by message (app/engine/gauge_engine.h).
    if (engine_requested()) guard_exit_now(gauge_engine_main(engine_job(o)));
    if (!command.run) throw std::runtime_error(o.command + " runs in a child only as a gauge's engine");
    guard_exit_now(command.run(o));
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
    interrupt_handling_start();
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
