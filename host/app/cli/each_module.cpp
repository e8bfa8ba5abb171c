// each_module.cpp - one child panelhost per module, their outputs joined.
#include "app/cli/each_module.h"

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli/gauge_job.h"
#include "app/cli/option_table.h"
#include "app/cli/panel_command.h"
#include "app/cli/progress.h"
#include "app/report/report_json.h"
#include "base/text.h"

namespace panelhost {

const char* const check_json_head = "{\"format\":\"panelhost-check\",\"version\":1,\"modules\":[";
const char* const check_json_tail = "]}\n";

namespace {

int check_each_module(const Options& o)
{
    int worst = 0;
    std::string document = check_json_head;
    bool first = true;
    for (const std::string& module : o.modules) {
        // The module's own check, asked as data: the run's options for that one module.
        Options job = gauge_job(o, module, "check");
        job.json = o.json;
        job.allow_unread = o.allow_unread;
        job.settings = o.settings;
        job.script = o.script;
        int code;
        if (!o.json) {
            const CapturedRun run = run_gauge_job(job, true);
            std::fflush(stdout);
            std::fputs(run.err.c_str(), stderr);
            code = run.code;
            if (code != 0 && !o.quiet) std::printf("%s: FAILED (exit %d)\n", file_name(module).c_str(), code);
        } else {
            CapturedRun run = run_gauge_job(job);
            code = run.code;
            std::string object;
            const std::string& text = run.out;
            const std::string head = check_json_head, tail = check_json_tail;
            if (code == 0 && text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
                text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
                object = text.substr(head.size(), text.size() - head.size() - tail.size());
            } else {
                // A check that ended well but printed no whole document failed too, in a line.
                if (code == 0) {
                    code = 1;
                    run.err += "panelhost: " + escape_text(module) + ": its check gave no complete report\n";
                }
                nlohmann::ordered_json failed = {{"file", file_name(module)}, {"verdict", "FAILED"}, {"exit_code", code},
                                                 {"error", last_error_line(run.err)}};
                object = failed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
            std::fputs(run.err.c_str(), stderr);
            document += (first ? "" : ",") + object;
            first = false;
        }
        if (code > worst) worst = code;
    }
    if (o.json) {
        document += check_json_tail;
        std::fputs(document.c_str(), stdout);
    }
    return worst;
}

}  // namespace

int run_on_modules(Options& o)
{
    if (o.row->flags & own_window) return o.row->run(o);  // the window here, its engine the child
    if ((o.row->flags & child_per_module) && (o.modules.size() > 1 || o.json)) return check_each_module(o);
    // A module alone is a panel of one gauge, its frames composed and written here.
    if ((o.row->flags & panel_of_one) && o.modules.size() == 1) return run_module_as_panel(o);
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
