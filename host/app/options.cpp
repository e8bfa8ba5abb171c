// options.cpp - parsing of the command line, and the usage and help texts.
#include "app/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "render/render.h"
#include "run/script.h"

namespace panelhost {

namespace {

const char* const usage_line =
    "usage: panelhost check|trace|values|bench MODULE [--var TOKEN=VALUE]... [--script FILE] [--updates N] "
    "[--install-arg N] [--phase N] [--timeout SECONDS] [--baseline FILE] [--calls N]"
    " | panelhost render|sheet|sweep MODULE [options] --out PATH (panelhost render --help)";

// The default timeout of 2 seconds is typed out here, while the value in force is Options::timeout
// in options.h. Change both together.
const char* const general_help =
    "usage:\n"
    "  panelhost check MODULE   validate a gauge module and print a report of its records, bitmaps\n"
    "                           and version record; runs the lifecycle once; ends 'NAME: OK'\n"
    "  panelhost trace MODULE   every service call the module makes, one a line\n"
    "  panelhost values MODULE  each needle's value per update, as a table\n"
    "  panelhost bench MODULE   cost of each needle callback and of a whole update and draw\n"
    "  panelhost render|sheet|sweep MODULE ... --out PATH   draw the gauge (panelhost render --help)\n"
    "options: --var TOKEN=VALUE (repeatable; nan, inf, -inf allowed), --script FILE (CSV rows\n"
    "  update,token,value applied before that update), --updates N, --install-arg N, --phase N,\n"
    "  --timeout SECONDS (limit for every call into the module; default 2), --baseline FILE and\n"
    "  --calls N (bench)\n"
    "exit codes: 0 success; 1 bad input file or interface violation; 2 usage error;\n"
    "  3 a module routine faulted; 4 a module routine did not return in time\n";

// Limits and defaults are plain text here. The checks use max_sheet_frames and render_max_scale,
// and the 8 updates of sheet are set near the end of parse_options, so a change there needs one
// here.
const char* const draw_help =
    "usage:\n"
    "  panelhost render MODULE [--var TOKEN=VALUE]... [--script FILE] [--updates N] [drawing options] --out FILE.png\n"
    "      Runs query, install, initialize, N x (update, generate, draw), kill and writes the frame\n"
    "      of the last draw call. N defaults to 1, with --script to the script's last update.\n"
    "  panelhost sheet MODULE --var TOKEN=V1,V2,... [--var TOKEN=VALUE]... [--updates N] [drawing options] --out FILE.png\n"
    "      One frame per value (at most 64), each from a freshly loaded module after N updates\n"
    "      (default 8: past the RPM needles' delay line), in a grid with the value under each frame.\n"
    "  panelhost sweep MODULE --var TOKEN=FROM:TO:STEPS [--var TOKEN=VALUE]... [drawing options] --out DIR\n"
    "      One lifecycle of STEPS+1 updates, the value going evenly from FROM to TO, one frame per\n"
    "      update: DIR/frame_0000.png ... (DIR is created). The RPM needles lag by their delay line.\n"
    "  The first --var of sheet and sweep is the one that changes; further --var settings hold.\n"
    "drawing options:\n"
    "  --panel '#RRGGBB'|transparent  what lies beneath the gauge; default '#5A6470', a neutral panel\n"
    "                                 grey. transparent writes RGBA PNGs, a colour RGB ones.\n"
    "  --scale K                      each dial pixel becomes K x K canvas pixels (1 to 16; default 1)\n"
    "  --nearest                      needles turned with nearest-pixel sampling (default: smooth,\n"
    "                                 16 samples per pixel)\n"
    "also: --install-arg N, --phase N, --timeout SECONDS (as for trace and values)\n";

// Ends the process with exit code 2 and never returns. The parser depends on that: code after a
// usage() call may assume the bad case is gone. The problem text often quotes the user's
// arguments, so it is escaped before printing.
[[noreturn]] void usage(const std::string& problem = "")
{
    if (!problem.empty()) std::fprintf(stderr, "panelhost: %s\n", escape_text(problem).c_str());
    std::fprintf(stderr, "%s\n", usage_line);
    std::exit(2);
}

// Splits at the first '=' and parses what stands before it. For 12=3 equals becomes 2 and token
// 12; the callers take their own part from equals + 1. Without a '=' equals is npos and the result
// false, so use it only after true.
bool parse_token(const std::string& text, std::size_t& equals, std::int32_t& token)
{
    equals = text.find('=');
    return equals != std::string::npos && parse_int32(text.substr(0, equals), token);
}

}  // namespace

Options parse_options(int argc, char** argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Runs over all arguments before anything is checked, so help works with a missing module or a
    // bad option beside it. Even a --help standing where an option's value belongs counts. The
    // first argument alone picks which text is printed.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(args.empty() || !draw_command(args[0]) ? general_help : draw_help, stdout);
            std::exit(0);
        }
    // No arguments at all prints just the usage line; a lone command gets the more exact message.
    if (args.size() < 2) usage(args.empty() ? "" : "missing MODULE");
    o.command = args[0];
    // The command is settled before the options are read, because which options are known, and how
    // --var is understood, depends on it.
    if (o.command != "check" && o.command != "trace" && o.command != "values" && o.command != "bench" &&
        !draw_command(o.command))
        usage("unknown command '" + o.command + "'");
    // Puts the default panel in place first, so that a later --panel simply overwrites it.
    render_parse_panel(default_panel_text, o.draw.settings.panel);
    o.module = args[1];
    // Catches an option written where the module belongs: trace --updates 3 is refused with
    // --updates named, not tried as a file.
    if (!o.module.empty() && o.module[0] == '-') usage("missing MODULE before '" + o.module + "'");
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Hands out the next argument and moves i onto it, so the loop's own step then goes past
        // it. Call it once per option; a second call would swallow the following argument. The
        // value is taken as it stands, even if it begins with '-'.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) usage(a + " needs a value");
            return args[++i];
        };
        std::uint32_t n = 0;
        // Position decides the meaning: only the first --var of sheet or sweep is read as a list
        // or range. In sheet M --var 5=0,1,2 --var 6=1 token 5 varies; varied_given is then true,
        // so 6=1 falls to the next branch and is held as an initial value.
        if (a == "--var" && (o.command == "sheet" || o.command == "sweep") && !o.varied_given) {
            const std::string& v = value();
            std::string problem;
            const bool ok = o.command == "sheet" ? parse_value_list(v, o.draw, problem) : parse_value_range(v, o.draw, problem);
            if (!ok) usage("bad --var '" + v + "' (" + problem + ")");
            o.varied_given = true;
        } else if (a == "--var") {
            VariableSetting s;
            const std::string& v = value();
            if (!parse_var_setting(v, s)) usage("bad --var '" + v + "' (expected TOKEN=VALUE, VALUE a number, nan, inf or -inf)");
            o.plan.initial.push_back(s);
        } else if (a == "--script") {
            o.script = value();
        } else if (a == "--updates") {
            const std::string& v = value();
            // The upper limit keeps the cast to int below in range. Zero passes here, since the
            // commands that draw nothing accept it; the drawing commands refuse it after the loop.
            if (!parse_uint32(v, n) || n > 100000000) usage("bad --updates '" + v + "' (expected 0 to 100000000)");
            o.plan.updates = static_cast<int>(n);
            o.updates_given = true;
        } else if (a == "--install-arg") {
            const std::string& v = value();
            if (!parse_uint32(v, n)) usage("bad --install-arg '" + v + "' (expected a 32-bit unsigned number)");
            o.plan.install_argument = n;
        } else if (a == "--phase") {
            const std::string& v = value();
            if (!parse_uint32(v, n)) usage("bad --phase '" + v + "' (expected a 32-bit unsigned number)");
            o.plan.phase = n;
        } else if (a == "--timeout") {
            const std::string& v = value();
            // Written as a negated range test so that a NaN is refused: every comparison with it
            // is false, and a plain test for too small or too large would let it through.
            if (!parse_double(v, o.timeout) || !(o.timeout >= 0.01 && o.timeout <= 3600))
                usage("bad --timeout '" + v + "' (expected seconds from 0.01 to 3600)");
        } else if (a == "--baseline") {
            o.baseline = value();
        } else if (a == "--calls") {
            const std::string& v = value();
            // Zero is refused, which leaves the initial 0 in Options::calls to mean that the
            // option was not given.
            if (!parse_uint32(v, n) || n == 0) usage("bad --calls '" + v + "' (expected a number of calls from 1)");
            o.calls = n;
        } else if (a == "--panel" && draw_command(o.command)) {
            const std::string& v = value();
            // An empty string from render_parse_panel means success; otherwise it holds the
            // reason, which goes into the message.
            if (const std::string problem = render_parse_panel(v, o.draw.settings.panel); !problem.empty())
                usage("bad --panel: " + problem);
        } else if (a == "--scale" && draw_command(o.command)) {
            const std::string& v = value();
            if (!parse_uint32(v, n) || n < 1 || n > static_cast<std::uint32_t>(render_max_scale))
                usage("bad --scale '" + v + "' (expected 1 to " + std::to_string(render_max_scale) + ")");
            o.draw.settings.scale = static_cast<int>(n);
        } else if (a == "--nearest" && draw_command(o.command)) {
            o.draw.settings.sampling = RenderSampling::nearest;
        } else if (a == "--out" && draw_command(o.command)) {
            o.draw.out = value();
            // Refusing an empty name here means that an empty out after the loop can only come
            // from a missing --out.
            if (o.draw.out.empty()) usage("--out needs a file name");
        } else {
            usage("unknown option '" + a + "'");
        }
    }
    // These checks need the whole command line, so they wait until after the loop; that way the
    // options may come in any order.
    if (draw_command(o.command)) {
        if (o.draw.out.empty()) usage(o.command + " needs --out " + (o.command == "sweep" ? "DIR" : "FILE.png"));
        // A name with another extension would hold a PNG under a false name (a device such as
        // /dev/stdout has none).
        if (o.command != "sweep") {
            // Both kinds of slash separate directories on Windows. Only the last part is searched
            // for a dot, so out.d/gauge has the name gauge and no extension, and is accepted.
            const std::size_t slash = o.draw.out.find_last_of("/\\");
            const std::string name = slash == std::string::npos ? o.draw.out : o.draw.out.substr(slash + 1);
            const std::size_t dot = name.find_last_of('.');
            std::string extension = dot == std::string::npos ? "" : name.substr(dot);
            // Lower-cases ASCII letters by hand, independent of the locale: 'P' is 80 and becomes
            // 112, 'p'. So dial.PNG passes the comparison below.
            for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            // A name without a dot passes; one with a dot must end in .png. For a.b.png only the
            // part from the last dot counts, and a name ending in a bare dot is refused.
            if (dot != std::string::npos && extension != ".png")
                usage("bad --out '" + o.draw.out + "' (" + o.command + " writes PNG files: a name ending in .png)");
        }
        if (o.command != "render" && !o.varied_given)
            usage(o.command + " needs --var TOKEN=" + (o.command == "sheet" ? "V1,V2,..." : "FROM:TO:STEPS"));
        // draw_sweep sets the number of updates from the number of values, so a count given here
        // would be silently dropped.
        if (o.command == "sweep" && o.updates_given) usage("sweep runs one update per value; --updates belongs to render and sheet");
        // An explicit --updates 0 is stopped here. Without an update no frame would be drawn.
        if (o.plan.updates == 0) usage(o.command + " needs at least one update to draw a frame");
        // Applies only when no count was given, so an explicit --updates 1 is kept.
        if (o.command == "sheet" && !o.updates_given) o.plan.updates = 8;
    }
    // updates_given is tested, not the number, so check refuses the option even when it asks for a
    // single update.
    if (o.command == "check" && (o.updates_given || !o.script.empty()))
        usage("check runs one update; --updates and --script belong to trace and values");
    return o;
}

bool parse_value_list(const std::string& text, DrawRequest& out, std::string& what)
{
    // The returns below use the comma operator: the message is stored in what first, then false is
    // returned. On failure out may be half filled, with token set and some values pushed;
    // parse_options never goes on with it, as it ends in usage().
    std::size_t equals = 0;
    const std::string expected = "expected TOKEN=V1,V2,... with each V a number";
    if (!parse_token(text, equals, out.token)) return what = expected, false;
    out.values.clear();
    out.labels.clear();
    for (const std::string& part : split(text.substr(equals + 1), ',')) {
        double v = 0;
        if (!parse_double(part, v)) return what = "'" + part + "' is not a number; " + expected, false;
        out.values.push_back(v);
        // Labels keep the text as typed, so 5=0,50,1e2 labels its third frame 1e2 while the value
        // is 100. Values and labels grow together and stay the same length.
        out.labels.push_back(part);
    }
    // The limit is checked after the whole list is parsed, so the message can give the real count.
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
    // The count of parts comes first, because the tests after it index parts 0 to 2 and rely on
    // the || stopping early. FROM and TO must be finite, as no even steps lead to or from infinity
    // or NaN.
    if (parts.size() != 3 || !parse_double(parts[0], from) || !parse_double(parts[1], to) || !std::isfinite(from) ||
        !std::isfinite(to) || !parse_int32(parts[2], steps) || steps < 1 || steps > max_sweep_steps)
        return what = expected, false;
    // Clears leftovers before filling. The labels stay empty, since a sweep names its frames by
    // number.
    out.values.clear();
    out.labels.clear();
    // Gives steps + 1 values, both ends included: 5=0:100:4 yields 0, 25, 50, 75 and 100. The last
    // one is set to TO itself, so rounding cannot make the sweep end beside it.
    for (int k = 0; k <= steps; ++k) out.values.push_back(k == steps ? to : from + (to - from) * k / steps);
    return true;
}

}  // namespace panelhost
