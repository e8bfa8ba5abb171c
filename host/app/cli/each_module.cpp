// each_module.cpp - a command on modules: a panel of their gauges, or the run as one child's job.
#include "app/cli/each_module.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/gauge_job.h"
#include "app/cli/option_table.h"
#include "app/cli/panel_command.h"
#include "app/cli/progress.h"
#include "app/report/report_json.h"
#include "base/text.h"

namespace panelhost {

const char* const check_json_head = "{\"format\":\"panelhost-check\",\"version\":1,\"modules\":[";
const char* const check_json_tail = "]}\n";

int run_on_modules(Options& o)
{
    if (o.row->flags & own_window) return o.row->run(o);  // the window here, its engine the child
    // A module alone is a panel of one gauge, its frames composed and written here; check's
    // several modules are a panel of their gauges, a child each.
    if ((o.row->flags & panel_of_one) && (o.modules.size() == 1 || (o.row->flags & child_per_module)))
        return run_module_as_panel(o);
    // The run's child is asked the whole run as its job (bench's modules all in the one child);
    // it writes on stdout as it goes, its error output follows once it has ended.
    share_progress_stream(o.progress, !o.json && !o.quiet);
    const CapturedRun run = run_gauge_job(o, true);
    std::fflush(stdout);
    std::fputs(run.err.c_str(), stderr);
    // A --json run that failed printed nothing on stdout: its verdict is one document too.
    if (run.code != 0) print_json_failure(run.code, last_error_line(run.err));
    return run.code;
}

}  // namespace panelhost
