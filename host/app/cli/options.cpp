// options.cpp - the command table, the option table, help, --version and the parser.
#include "app/cli/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/view/view_command.h"
#include "base/text.h"
#include "guard/guard.h"
#include "guard/supervise.h"
#include "render/render.h"
#include "run/script.h"

#ifndef PANELHOST_VERSION
#define PANELHOST_VERSION "unknown"
#endif

namespace panelhost {
namespace {

struct CommandInfo {
    const char* name;
    const char* synopsis;     // after "panelhost NAME "
    const char* summary;      // one line, for the general help
    const char* description;  // the command's own help, before its options
};

const CommandInfo commands[] = {
    {"check", "MODULE... [options]", "validate modules and print a report of each; ends 'NAME: OK'",
     "  Validates each module, prints a report of its records, bitmaps and version record, runs its\n"
     "  lifecycle once with one update, lists the tokens it reads and ends 'NAME: OK'. With several\n"
     "  modules, one verdict line each and the worst exit code. Contradictions within a module\n"
     "  (default_size, needle pivots or scale points against the dial) are warnings on stderr.\n"},
    {"trace", "MODULE [options]", "every service call the module makes, one a line",
     "  Runs module_init, query, install, initialize, N x (update, generate, draw), kill and\n"
     "  module_deinit and prints every service call and needle callback, one a line.\n"},
    {"values", "MODULE [options]", "each needle's value per update, as a table",
     "  Runs the lifecycle with N updates and prints each needle's value after every update.\n"},
    {"bench", "MODULE... [options]", "cost of each needle callback, of a whole update and of drawing",
     "  Times each needle callback and one update (ns per call) beside the callbacks of\n"
     "  bench_baseline.gau, and frames per second of update, generate and draw.\n"},
    {"render", "MODULE [options] --out FILE.png", "draw the gauge after N updates",
     "  Runs query, install, initialize, N x (update, generate, draw), kill and writes the frame\n"
     "  of the last draw call. N defaults to 1, with --script to the script's last update.\n"
     "  With --animate FILE.png instead of --out, every update's frame goes into one animated PNG.\n"},
    {"sheet", "MODULE --var TOKEN=V1,V2,... [options] --out FILE.png", "a contact sheet, one frame per value",
     "  One frame per value (at most 64), each from a freshly loaded module after N updates\n"
     "  (default 8: past the RPM needles' delay line), in a grid with the value under each frame.\n"
     "  The first --var is the one that changes; further --var settings hold.\n"},
    {"sweep", "MODULE --var TOKEN=FROM:TO:STEPS [options] --out DIR", "numbered frames of one run over a range",
     "  One lifecycle of STEPS+1 updates, the value going evenly from FROM to TO, one frame per\n"
     "  update: DIR/frame_0000.png ... (DIR is created). The RPM needles lag by their delay line.\n"
     "  With --animate FILE.png instead of --out DIR, the frames go into one animated PNG.\n"
     "  The first --var is the one that changes; further --var settings hold.\n"},
};

constexpr unsigned c_check = 1, c_trace = 2, c_values = 4, c_bench = 8, c_render = 16, c_sheet = 32, c_sweep = 64;
constexpr unsigned c_draw = c_render | c_sheet | c_sweep;
constexpr unsigned c_all = c_check | c_trace | c_values | c_bench | c_draw;

unsigned command_bit(const std::string& name)
{
    for (std::size_t i = 0; i < std::size(commands); ++i)
        if (name == commands[i].name) return 1u << i;
    return 0;
}

struct OptionInfo {
    const char* name;
    const char* value;  // nullptr: a flag
    unsigned commands;
    const char* help;
};

const OptionInfo options[] = {
    {"--var", "TOKEN=VALUE", c_all, "set a host variable before the gauge starts (repeatable, once per token;\n"
                                    "                         VALUE a number, nan, inf or -inf)"},
    {"--script", "FILE", c_trace | c_values | c_bench | c_render | c_sheet | c_sweep,
     "CSV rows update,token,value, each applied before its update"},
    {"--updates", "N", c_trace | c_values | c_bench | c_render | c_sheet, "number of updates (0 to 100000000)"},
    {"--allow-unread", nullptr, c_all, "accept a --var or script row for a token the module never reads"},
    {"--install-arg", "N", c_all, "the argument of install (32-bit unsigned; default 0)"},
    {"--phase", "N", c_all, "the phase of generate (32-bit unsigned; default 0)"},
    {"--timeout", "SECONDS", c_all, "limit for every call into the module (0.01 to 3600; default 2)"},
    {"--strict", nullptr, c_check, "a warning is an error (exit 1)"},
    {"--json", nullptr, c_check | c_trace | c_values | c_bench, "one JSON document on stdout (schema: README)"},
    {"--quiet", nullptr, c_all, "print errors and warnings only"},
    {"--progress", nullptr, c_trace | c_values | c_render | c_sweep,
     "progress lines on stderr (default: when stderr is a terminal)"},
    {"--baseline", "FILE", c_bench, "bench_baseline.gau (default: looked for beside the module)"},
    {"--calls", "N", c_bench, "calls (and frames) per measurement (default: at least a million and 0.3 s)"},
    {"--compare", "BASELINE.json", c_bench, "exit 1 with a line for each figure worse than in this earlier --json"},
    {"--tolerance", "FRACTION", c_bench, "how much worse a figure may be with --compare (default 0.2: 20 %)"},
    {"--panel", "'#RRGGBB'|transparent", c_draw, "what lies beneath the gauge; default '#5A6470', a neutral panel\n"
                                                 "                         grey. transparent writes RGBA PNGs, a colour RGB ones."},
    {"--scale", "K", c_draw, "each dial pixel becomes K x K canvas pixels (1 to 16; default 1)"},
    {"--nearest", nullptr, c_draw, "needles turned with nearest-pixel sampling (default: smooth)"},
    {"--out", "PATH", c_draw, "the PNG file (render, sheet) or the directory (sweep)"},
    {"--animate", "FILE.png", c_render | c_sweep, "every update's frame in one animated PNG (APNG; loops; a reader\n"
                                                  "                         without animation shows the first frame)"},
    {"--rate", "HZ", c_render | c_sweep, "with --animate: frames per second (1 to 1000; default 30, the panel rate)"},
};

const OptionInfo* find_option(const std::string& name)
{
    for (const OptionInfo& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

const char* const exit_codes =
    "exit codes: 0 success; 1 bad input file or interface violation; 2 usage error;\n"
    "  3 a module routine faulted; 4 a module routine did not return in time\n";

void print_general_help()
{
    std::string h = "usage: panelhost COMMAND MODULE [options]\n";
    for (const CommandInfo& c : commands)
        h += format("  panelhost %-7s %s\n%27s%s\n", c.name, c.synopsis, "", c.summary);
    h += "  panelhost view    MODULE [options]\n"
         "                           the gauge live in a window, driven by sliders (panelhost view --help)\n"
         "  panelhost help COMMAND   the options of a command (or: panelhost COMMAND --help)\n"
         "  panelhost --version      the version and the compiler it was built with\n";
    h += exit_codes;
    std::fputs(h.c_str(), stdout);
}

void print_command_help(const CommandInfo& c)
{
    std::string h = format("usage: panelhost %s %s\n%s", c.name, c.synopsis, c.description);
    h += "options:\n";
    const unsigned bit = command_bit(c.name);
    for (const OptionInfo& o : options) {
        if (!(o.commands & bit)) continue;
        const std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
        if (left.size() > 23) h += format("  %s\n  %-23s%s\n", left.c_str(), "", o.help);
        else h += format("  %-23s%s\n", left.c_str(), o.help);
    }
    if (draw_command(c.name)) {
        h += "the drawing commands (each with its own --help):\n";
        for (const CommandInfo& d : commands)
            if (draw_command(d.name)) h += format("  panelhost %s %s\n", d.name, d.synopsis);
        h += "  (a sweep writes DIR/frame_0000.png, DIR/frame_0001.png ...)\n";
    }
    h += exit_codes;
    std::fputs(h.c_str(), stdout);
}

const CommandInfo* find_command(const std::string& name)
{
    for (const CommandInfo& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

[[noreturn]] void print_version()
{
#if defined(__clang__)  // clang defines __GNUC__ too, as 4.2.1
    std::printf("panelhost %s\nbuilt with clang %d.%d.%d", PANELHOST_VERSION, __clang_major__, __clang_minor__,
                __clang_patchlevel__);
#else
    std::printf("panelhost %s\nbuilt with GCC %d.%d.%d", PANELHOST_VERSION, __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#endif
#ifdef __MINGW64_VERSION_STR
    std::printf(" (MinGW-w64 %s", __MINGW64_VERSION_STR);
#ifdef __i386__
    std::printf(", i686");
#endif
    std::printf(")");
#endif
    std::printf(", C++ %ld\n", static_cast<long>(__cplusplus));
    std::exit(0);
}

bool parse_token(const std::string& text, std::size_t& equals, std::int32_t& token)
{
    equals = text.find('=');
    return equals != std::string::npos && parse_int32(text.substr(0, equals), token);
}

void note_setting(Options& o, std::int32_t token, const std::string& text)
{
    for (const GivenSetting& g : o.settings)
        if (g.token == token)
            usage_error("--var " + std::to_string(token) + " given twice (" + g.text.substr(6) + ", then " + text.substr(6) + ")");
    o.settings.push_back({token, text});
}

}  // namespace

bool draw_command(const std::string& c) { return c == "render" || c == "sheet" || c == "sweep"; }

[[noreturn]] void usage_error(const std::string& problem)
{
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s\n", escape_text(problem).c_str());
    if (supervised_child()) guard_exit_now(2);  // the child's end completes its report
    std::exit(2);
}

Options parse_options(int argc, char** argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        usage_error("usage: panelhost check|trace|values|bench MODULE... [options] | panelhost render|sheet|sweep MODULE "
                    "[options] --out PATH | panelhost help [COMMAND]");
    if (args[0] == "--version") print_version();
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        if (args.size() < 2 || args[0] != "help") print_general_help(), std::exit(0);
        if (args[1] == "view") std::exit(view_command({"--help"}));
        const CommandInfo* c = find_command(args[1]);
        if (!c) usage_error("unknown command '" + args[1] + "' (panelhost help lists the commands)");
        print_command_help(*c);
        std::exit(0);
    }
    const CommandInfo* command = find_command(args[0]);
    if (!command) {
        if (args[0].rfind("-", 0) == 0) usage_error("unknown option '" + args[0] + "' before the command (panelhost help)");
        usage_error("unknown command '" + args[0] + "' (panelhost help lists the commands)");
    }
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") print_command_help(*command), std::exit(0);
    o.command = command->name;
    const unsigned bit = command_bit(o.command);
    const std::string see = " (panelhost " + o.command + " --help)";
    render_parse_panel(default_panel_text, o.draw.settings.panel);
    bool tolerance_given = false;
    bool rate_given = false;

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-' || a == "-") {
            o.modules.push_back(a);
            continue;
        }
        const OptionInfo* info = find_option(a);
        if (!info) usage_error(o.command + ": unknown option '" + a + "'" + see);
        if (!(info->commands & bit)) {
            if (a == "--updates" && o.command == "sweep") usage_error("sweep runs one update per value; --updates belongs to render and sheet");
            if ((a == "--script" || a == "--updates") && o.command == "check")
                usage_error("check runs one update; --updates and --script belong to trace and values");
            usage_error(o.command + ": unknown option '" + a + "'" + see);
        }
        o.option_args.push_back(a);
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) usage_error(a + " needs a value");
            o.option_args.push_back(args[i + 1]);
            return args[++i];
        };
        std::uint32_t n = 0;
        if (a == "--var" && (o.command == "sheet" || o.command == "sweep") && !o.varied_given) {
            const std::string& v = value();
            std::string problem;
            const bool ok = o.command == "sheet" ? parse_value_list(v, o.draw, problem) : parse_value_range(v, o.draw, problem);
            if (!ok) usage_error("bad --var '" + v + "' (" + problem + ")");
            o.varied_given = true;
            note_setting(o, o.draw.token, "--var " + v);
        } else if (a == "--var") {
            VariableSetting s;
            const std::string& v = value();
            if (!parse_var_setting(v, s)) usage_error("bad --var '" + v + "' (expected TOKEN=VALUE, VALUE a number, nan, inf or -inf)");
            note_setting(o, s.token, "--var " + v);
            o.plan.initial.push_back(s);
        } else if (a == "--script") {
            o.script = value();
        } else if (a == "--updates") {
            const std::string& v = value();
            if (!parse_uint32(v, n) || n > 100000000) usage_error("bad --updates '" + v + "' (expected 0 to 100000000)");
            o.plan.updates = static_cast<int>(n);
            o.updates_given = true;
        } else if (a == "--install-arg") {
            const std::string& v = value();
            if (!parse_uint32(v, n)) usage_error("bad --install-arg '" + v + "' (expected a 32-bit unsigned number)");
            o.plan.install_argument = n;
        } else if (a == "--phase") {
            const std::string& v = value();
            if (!parse_uint32(v, n)) usage_error("bad --phase '" + v + "' (expected a 32-bit unsigned number)");
            o.plan.phase = n;
        } else if (a == "--timeout") {
            const std::string& v = value();
            if (!parse_double(v, o.timeout) || !(o.timeout >= 0.01 && o.timeout <= 3600))
                usage_error("bad --timeout '" + v + "' (expected seconds from 0.01 to 3600)");
        } else if (a == "--allow-unread") {
            o.allow_unread = true;
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--progress") {
            o.progress = true;
        } else if (a == "--baseline") {
            o.baseline = value();
        } else if (a == "--calls") {
            const std::string& v = value();
            if (!parse_uint32(v, n) || n == 0) usage_error("bad --calls '" + v + "' (expected a number of calls from 1)");
            o.calls = n;
        } else if (a == "--compare") {
            o.compare = value();
            if (o.compare.empty()) usage_error("--compare needs a file name");
        } else if (a == "--tolerance") {
            const std::string& v = value();
            if (!parse_double(v, o.tolerance) || !(o.tolerance >= 0 && o.tolerance <= 100))
                usage_error("bad --tolerance '" + v + "' (expected a fraction from 0 to 100)");
            tolerance_given = true;
        } else if (a == "--panel") {
            const std::string& v = value();
            if (const std::string problem = render_parse_panel(v, o.draw.settings.panel); !problem.empty())
                usage_error("bad --panel: " + problem);
        } else if (a == "--scale") {
            const std::string& v = value();
            if (!parse_uint32(v, n) || n < 1 || n > static_cast<std::uint32_t>(render_max_scale))
                usage_error("bad --scale '" + v + "' (expected 1 to " + std::to_string(render_max_scale) + ")");
            o.draw.settings.scale = static_cast<int>(n);
        } else if (a == "--nearest") {
            o.draw.settings.sampling = RenderSampling::nearest;
        } else if (a == "--out" || a == "--animate") {
            if (!o.draw.out.empty()) usage_error("give one of --out and --animate, once");
            o.draw.out = value();
            if (o.draw.out.empty()) usage_error(a + " needs a file name");
            o.draw.animate = a == "--animate";
        } else if (a == "--rate") {
            const std::string& v = value();
            if (!parse_double(v, o.draw.rate) || !(o.draw.rate >= 1 && o.draw.rate <= 1000))
                usage_error("bad --rate '" + v + "' (expected 1 to 1000 frames per second)");
            rate_given = true;
        }
    }
    if (o.modules.empty()) usage_error(o.command + " needs a MODULE" + see);
    if (o.modules.size() > 1 && o.command != "check" && o.command != "bench")
        usage_error(o.command + " takes one MODULE; '" + o.modules[1] + "' is a second one" + see);
    for (const std::string& m : o.modules)
        if (m.empty()) usage_error("an empty MODULE name");
    if (tolerance_given && o.compare.empty()) usage_error("--tolerance belongs to --compare");
    if (draw_command(o.command)) {
        if (o.draw.out.empty())
            usage_error(o.command + " needs --out " + (o.command == "sweep" ? "DIR" : "FILE.png") +
                        (o.command == "sheet" ? "" : " or --animate FILE.png"));
        if (rate_given && !o.draw.animate) usage_error("--rate belongs to --animate");
        // A name with another extension would hold a PNG under a false name (a device such as
        // /dev/stdout has none).
        if (o.command != "sweep" || o.draw.animate) {
            const std::size_t slash = o.draw.out.find_last_of("/\\");
            const std::string name = slash == std::string::npos ? o.draw.out : o.draw.out.substr(slash + 1);
            const std::size_t dot = name.find_last_of('.');
            std::string extension = dot == std::string::npos ? "" : name.substr(dot);
            for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            if (dot != std::string::npos && extension != ".png")
                usage_error(std::string("bad ") + (o.draw.animate ? "--animate" : "--out") + " '" + o.draw.out + "' (" +
                            o.command + " writes PNG files: a name ending in .png)");
        }
        if (o.command != "render" && !o.varied_given)
            usage_error(o.command + " needs --var TOKEN=" + (o.command == "sheet" ? "V1,V2,..." : "FROM:TO:STEPS"));
        if (o.plan.updates == 0) usage_error(o.command + " needs at least one update to draw a frame");
        if (o.command == "sheet" && !o.updates_given) o.plan.updates = 8;
    }
    return o;
}

bool parse_value_list(const std::string& text, DrawRequest& out, std::string& what)
{
    std::size_t equals = 0;
    const std::string expected = "expected TOKEN=V1,V2,... with each V a number";
    if (!parse_token(text, equals, out.token)) return what = expected, false;
    out.values.clear();
    out.labels.clear();
    for (const std::string& part : split(text.substr(equals + 1), ',')) {
        double v = 0;
        if (!parse_double(part, v)) return what = "'" + part + "' is not a number; " + expected, false;
        out.values.push_back(v);
        out.labels.push_back(part);
    }
    if (out.values.size() > static_cast<std::size_t>(max_sheet_frames))
        return what = std::to_string(out.values.size()) + " values, more than " + std::to_string(max_sheet_frames), false;
    return true;
}

bool parse_value_range(const std::string& text, DrawRequest& out, std::string& what)
{
    std::size_t equals = 0;
    const std::string expected = "expected TOKEN=FROM:TO:STEPS, FROM and TO finite numbers, STEPS 1 to " +
                                 std::to_string(max_sweep_steps);
    if (!parse_token(text, equals, out.token)) return what = expected, false;
    const std::vector<std::string> parts = split(text.substr(equals + 1), ':');
    double from = 0, to = 0;
    std::int32_t steps = 0;
    if (parts.size() != 3 || !parse_double(parts[0], from) || !parse_double(parts[1], to) || !std::isfinite(from) ||
        !std::isfinite(to) || !parse_int32(parts[2], steps) || steps < 1 || steps > max_sweep_steps)
        return what = expected, false;
    out.values.clear();
    out.labels.clear();
    for (int k = 0; k <= steps; ++k) out.values.push_back(k == steps ? to : from + (to - from) * k / steps);
    return true;
}

}  // namespace panelhost
