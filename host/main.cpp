// panelhost - a substitute panel host for gauge modules.
//
//   panelhost check  MODULE            validate, report, run the lifecycle once
//   panelhost trace  MODULE [options]  every service call and needle callback, one per line
//   panelhost values MODULE [options]  each needle's value per update
//   panelhost bench  MODULE [options]  cost of the needle callbacks and of one update, beside
//                                      the callbacks of bench_baseline.gau (--baseline FILE)
//
// Exit codes: 0 success; 1 a bad or unreadable input file; 2 usage; 3 a module routine
// faulted; 4 a module routine did not return within the time limit.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "report.h"
#include "script.h"
#include "session.h"

namespace {

const char* const usage_line =
    "usage: panelhost check|trace|values|bench MODULE [--var TOKEN=VALUE]... [--script FILE] [--updates N] "
    "[--install-arg N] [--phase N] [--timeout SECONDS] [--baseline FILE] [--calls N]";

// Ends the process with code 2 and never returns, so parse needs no error path after a call.
// Without a problem text, as for --help or no arguments at all, only the usage line is written,
// still to stderr.
[[noreturn]] void usage(const std::string& problem = "")
{
    if (!problem.empty()) std::fprintf(stderr, "panelhost: %s\n", problem.c_str());
    std::fprintf(stderr, "%s\n", usage_line);
    std::exit(2);
}

// Does not return either, so the code after each check in main can rely on the step having
// succeeded. An outcome that carries no exit code of its own (0) ends as 1, since a failure must
// not look like success.
[[noreturn]] void fail(const std::string& file, const Outcome& o)
{
    // Report or trace lines still buffered go out first, ahead of the error line.
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s: %s\n", file.c_str(), o.message.c_str());
    guard_exit_now(o.exit_code ? o.exit_code : 1);
}

// Accepts plain decimal or 0x hexadecimal; signs, spaces and empty text are refused. A leading
// zero does not mean octal: "010" is 10. On false, `out` is left as it was.
bool parse_unsigned(const std::string& text, std::uint32_t& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        // At most 10 characters, so 0x and up to eight digits, which always fit 32 bits; "0x"
        // alone is refused.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
            text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos && text.size() <= 10) {
            out = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
            return true;
        }
        return false;
    }
    // Ten digits cannot overflow the 64-bit conversion, so the range test after it is reliable:
    // 4294967295 passes, 4294967296 does not.
    if (text.size() > 10) return false;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

struct Options {
    std::string command;
    std::string module;
    RunPlan plan;
    // Tells an explicit --updates from the plan's default: main derives the count from the script
    // only when this is false, and check refuses the option.
    bool updates_given = false;
    std::string script;
    double timeout = 2.0;
    std::string baseline;
    long long calls = 0;
};

// Works through COMMAND, MODULE, then options. A repeated --var adds a setting; for the other
// options the last one wins. Any mistake ends in usage, so a returned Options has passed every
// test here.
Options parse(int argc, char** argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") usage();
    if (args.size() < 2) usage(args.empty() ? "" : "missing MODULE");
    o.command = args[0];
    if (o.command != "check" && o.command != "trace" && o.command != "values" && o.command != "bench")
        usage("unknown command '" + o.command + "'");
    o.module = args[1];
    if (!o.module.empty() && o.module[0] == '-') usage("missing MODULE before '" + o.module + "'");
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances the loop's own index, so the value is not read again as an option. Whatever
        // follows is taken, even text starting with "-". The reference stays valid because args is
        // not changed after it is built.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) usage(a + " needs a value");
            return args[++i];
        };
        std::uint32_t n = 0;
        if (a == "--var") {
            VariableSetting s;
            const std::string& v = value();
            if (!parse_var_setting(v, s)) usage("bad --var '" + v + "' (expected TOKEN=VALUE, VALUE a number, nan, inf or -inf)");
            o.plan.initial.push_back(s);
        } else if (a == "--script") {
            o.script = value();
        } else if (a == "--updates") {
            const std::string& v = value();
            if (!parse_unsigned(v, n) || n > 100000000) usage("bad --updates '" + v + "' (expected 0 to 100000000)");
            o.plan.updates = static_cast<int>(n);
            o.updates_given = true;
        } else if (a == "--install-arg") {
            const std::string& v = value();
            if (!parse_unsigned(v, n)) usage("bad --install-arg '" + v + "' (expected a 32-bit unsigned number)");
            o.plan.install_argument = n;
        } else if (a == "--phase") {
            const std::string& v = value();
            if (!parse_unsigned(v, n)) usage("bad --phase '" + v + "' (expected a 32-bit unsigned number)");
            o.plan.phase = n;
        } else if (a == "--timeout") {
            const std::string& v = value();
            // Written as a negated range so that a NaN, which fails both comparisons, is refused
            // too.
            if (!parse_double(v, o.timeout) || !(o.timeout >= 0.01 && o.timeout <= 3600))
                usage("bad --timeout '" + v + "' (expected seconds from 0.01 to 3600)");
        } else if (a == "--baseline") {
            o.baseline = value();
        } else if (a == "--calls") {
            const std::string& v = value();
            // Zero is refused because a `calls` of 0 stands for the option not being given.
            if (!parse_unsigned(v, n) || n == 0) usage("bad --calls '" + v + "' (expected a number of calls from 1)");
            o.calls = n;
        } else {
            usage("unknown option '" + a + "'");
        }
    }
    if (o.command == "check" && (o.updates_given || !o.script.empty()))
        usage("check runs one update; --updates and --script belong to trace and values");
    return o;
}

}  // namespace

// Usage and script errors are settled before guard_start, and the guard is started before either
// bench or the session opens a module.
int main(int argc, char** argv)
{
    // Plain "\n" line ends, so that reports and traces compare the same on every system.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    Options o = parse(argc, argv);
    if (!o.script.empty()) {
        try {
            o.plan.script = read_script(o.script);
        } catch (const ScriptError& e) {
            std::fprintf(stderr, "panelhost: %s\n", e.what());
            return 1;
        }
        // The count reaches just past the script's last entry: one with update 4 gives 5 updates.
        // An empty script gives 1.
        if (!o.updates_given) o.plan.updates = o.plan.script.empty() ? 1 : o.plan.script.back().update + 1;
    }
    guard_start(o.module, o.timeout);

    if (o.command == "bench") {
        BenchReport report;
        const Outcome b = run_bench(o.module, o.baseline, o.plan, o.calls, report);
        // Bench involves the module and a baseline, so the report says which file failed; if it
        // names none, the module is blamed.
        if (!b.succeeded()) fail(report.failed_file.empty() ? o.module : report.failed_file, b);
        std::fputs(report.text.c_str(), stdout);
        return 0;
    }

    Session session;
    if (Outcome opened = session.open(o.module); !opened.succeeded()) fail(o.module, opened);
    GaugeModel& model = session.model();
    PanelHost& host = session.host();

    if (o.command == "check") {
        std::string text;
        try {
            // Keeps the file name after the last slash or backslash. With neither, find_last_of
            // gives npos, and npos + 1 wraps to 0, so the whole name is used.
            text = module_report(session, o.module.substr(o.module.find_last_of("/\\") + 1));
        } catch (const ModuleError& e) {
            fail(o.module, Outcome::refusal(e.what()));
        }
        // Printed before the lifecycle runs, so the report is there even when a routine then
        // fails.
        std::fputs(text.c_str(), stdout);
        o.plan.updates = 1;
        if (Outcome run = session.run(o.plan); !run.succeeded()) fail(o.module, run);
        std::fputs(lifecycle_report(session).c_str(), stdout);
        if (Outcome closed = session.close(); !closed.succeeded()) fail(o.module, closed);
        // Reached only after the run and the close have both succeeded.
        std::printf("%s: OK\n", model.gauge_name.c_str());
        return 0;
    }

    if (o.command == "trace") {
        // Set after open and before run, so it receives lines from the run and the close.
        host.trace = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    } else {  // values
        const std::vector<int> needles = model.needles();
        std::printf("update");
        for (int i : needles) std::printf("\t%s:%s", model.elements[i].name.c_str(), hex(model.elements[i].header->resource_id, 4).c_str());
        std::printf("\n");
        // The needle list is copied from the one that made the header line, so values stay under
        // their columns.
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
