// option_table.cpp - the command table, the option table, help and --version.
#include "app/cli/option_table.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "app/cli/calibrate_command.h"
#include "app/cli/commands.h"
#include "app/cli/options.h"
#include "app/cli/panel_command.h"
#include "app/view/view_command.h"
#include "base/text.h"
#include "render/render.h"

#ifndef PANELHOST_VERSION
// Used when the build defines no version of its own; print_version then prints "panelhost
// unknown".
#define PANELHOST_VERSION "unknown"
#endif

namespace panelhost {
namespace {

// ---- where each option's value goes (the rows below name them); values are checked already

std::uint32_t number32(const std::string& v)
{
    // parse_uint32's result is not looked at, since a value that does not parse is to be refused
    // before any store function runs. n starts at 0, so it is never read uninitialised.
    std::uint32_t n = 0;
    parse_uint32(v, n);
    return n;
}

// As number32, for options that take a fraction, such as --timeout and --tolerance.
double real(const std::string& v)
{
    double d = 0;
    parse_double(v, d);
    return d;
}

// Only the path is kept here. run() in main.cpp reads the file later, in the parent, and puts its
// rows into plan.script.
void store_script(Options& o, const std::string& v) { o.script = v; }
void store_updates(Options& o, const std::string& v)
{
    // The cast cannot overflow: the option's row allows at most 100000000, well below int's
    // 2147483647. Raising that limit means looking at this cast too.
    o.plan.updates = static_cast<int>(number32(v));
    // Tells a count the user gave from the default. Without it the script decides: a last row for
    // update 41 makes run() ask for at least 42 updates, while a given --updates 10 stays 10.
    o.updates_given = true;
}
// A flag's store function ignores its text; the parameter is there so that all rows share one
// function type.
void store_allow_unread(Options& o, const std::string&) { o.allow_unread = true; }
void store_install_arg(Options& o, const std::string& v) { o.plan.install_argument = number32(v); }
void store_phase(Options& o, const std::string& v) { o.plan.phase = number32(v); }
void store_timeout(Options& o, const std::string& v) { o.timeout = real(v); }
void store_strict(Options& o, const std::string&) { o.strict = true; }
void store_mark_tolerance(Options& o, const std::string& v) { o.mark_tolerance = real(v); }
void store_json(Options& o, const std::string&) { o.json = true; }
void store_quiet(Options& o, const std::string&) { o.quiet = true; }
void store_progress(Options& o, const std::string&) { o.progress = true; }
void store_baseline(Options& o, const std::string& v) { o.baseline = v; }
// The row goes up to u32_max, the most number32 can return, and the job carries the count as a
// long long, so the largest value is not cut short.
void store_calls(Options& o, const std::string& v) { o.calls = number32(v); }
void store_compare(Options& o, const std::string& v) { o.compare = v; }
void store_tolerance(Options& o, const std::string& v) { o.tolerance = real(v); }
// Writes straight into the ground settings, both the transparent mark and the colour, which
// settings_json then carries to the child.
void store_ground(Options& o, const std::string& v) { render_parse_ground(v, o.draw.settings.ground); }
// The cast is covered by the row's upper limit, render_max_scale; --width below relies on its 4096
// in the same way.
void store_scale(Options& o, const std::string& v) { o.draw.settings.scale = static_cast<int>(number32(v)); }
void store_width(Options& o, const std::string& v) { o.draw.settings.width = static_cast<int>(number32(v)); }
void store_nearest(Options& o, const std::string&) { o.draw.settings.sampling = RenderSampling::nearest; }
// --out and --animate name the one output.
void store_output(Options& o, const std::string& v, bool animate)
{
    // Both options fill draw.out, so a path already there means that one of them was given before.
    // This refuses --out with --animate in either order, and two different values of the same
    // option as well.
    if (!o.draw.out.empty()) usage_error("give one of --out and --animate, once");
    o.draw.out = v;
    // Says what draw.out names: one animated PNG when true, else a PNG file or a folder, as the
    // command's row has it.
    o.draw.animate = animate;
}
void store_out(Options& o, const std::string& v) { store_output(o, v, false); }
void store_animate(Options& o, const std::string& v) { store_output(o, v, true); }
void store_rate(Options& o, const std::string& v)
{
    // A store function does not know which command it works for, so it fills both fields and each
    // command reads its own.
    o.view.rate = real(v);       // view: updates per second
    o.draw.rate = o.view.rate;   // render, sweep --animate: frames per second
}
void store_trend(Options& o, const std::string& v) { o.view.trend_seconds = real(v); }
// The row allows 0 to 100000000, which fits an int.
void store_frames(Options& o, const std::string& v) { o.view.frames = static_cast<int>(number32(v)); }
void store_record(Options& o, const std::string& v) { o.view.record = v; }
void store_status(Options& o, const std::string& v) { o.view.status = v; }
// This is view's option --bench, a number of frames to draw, and has nothing to do with the bench
// command's own options.
void store_bench(Options& o, const std::string& v) { o.view.bench = static_cast<int>(number32(v)); }

// ---- the commands

const char* const check_runs_one_update = "check runs one update; --updates and --script belong to trace and values";
// A module's figures are judged by their ratios to the baseline module, timed in turn with them;
// a panel's frame time is the sum of its gauges' times, each taken in a panelhost of its own, and
// of its composing, which nothing is timed in turn with: a busier machine would fail it.
const char* const bench_compares_modules =
    "--compare: a panel's frame time is not timed in turn with the baseline module, so a busier machine would fail it; "
    "compare its modules' figures (panelhost bench MODULE... --compare)";

const CommandInfo commands[] = {
    {"check", "MODULE... [options]", "validate modules and print a report of each; ends 'NAME: OK'",
     "  Validates each module, prints a report of its records, bitmaps and version record, runs its\n"
     "  lifecycle once with one update, lists the tokens it reads and ends 'NAME: OK'. With several\n"
     "  modules, one verdict line each and the worst exit code. Contradictions within a module\n"
     "  (default_size, needle pivots or scale points against the dial) are warnings on stderr.\n", "",
     nullptr, panel_check, several_modules | reports_panel, Varies::nothing, 0,
     {{"--script", check_runs_one_update}, {"--updates", check_runs_one_update}}, {}},
    {"trace", "MODULE [options]", "every service call the module makes, one a line",
     "  Runs module_init, query, install, initialize, N x (update, generate, draw), kill and\n"
     "  module_deinit and prints every service call and needle callback, one a line.\n", "",
     nullptr, panel_trace, traces, Varies::nothing, 0, {}, {}},
    {"values", "MODULE [options]", "each needle's value per update, as a table",
     "  Runs the lifecycle with N updates and prints each needle's value after every update.\n", "",
     nullptr, panel_values, 0, Varies::nothing, 0, {}, {}},
    {"bench", "MODULE... [options]", "cost of each needle callback, of a whole update and of drawing",
     "  Times each needle callback and one update (ns per call) beside the callbacks of\n"
     "  bench_baseline.gau, and frames per second of update, generate and draw. Each figure is\n"
     "  timed in 3 passes of 11 rounds, each round in turn with the baseline module's: the figure\n"
     "  is its fastest of the 33 rounds, its ratio to the baseline module's the median of the\n"
     "  3 passes' medians of the rounds' ratios.\n", "",
     run_bench_command, panel_bench, several_modules, Varies::nothing, 0, {}, {"--compare", bench_compares_modules}},
    {"render", "MODULE [options] --out FILE.png", "draw the gauge after N updates",
     "  Runs query, install, initialize, N x (update, generate, draw), kill and writes the frame\n"
     "  of the last draw call. N defaults to 1; with --script, the script's last update + 1.\n"
     "  With --animate FILE.png instead of --out, every update's frame goes into one animated PNG.\n", "",
     nullptr, panel_render, draws_frames | animates, Varies::nothing, 0, {}, {}},
    {"sheet", "MODULE --var TOKEN=V1,V2,... [options] --out FILE.png", "a contact sheet, one frame per value",
     "  One frame per value (at most 64), each from a freshly loaded module after N updates\n"
     "  (default 8: past the RPM needles' delay line), in a grid with the value under each frame.\n"
     "  The first --var is the one that changes; further --var settings hold.\n", "",
     nullptr, panel_sheet, draws_frames, Varies::value_list, 8, {}, {}},
    {"sweep", "MODULE --var TOKEN=FROM:TO:STEPS [options] --out DIR", "numbered frames of one run over a range",
     "  One lifecycle of STEPS+1 updates, the value going evenly from FROM to TO, one frame per\n"
     "  update: DIR/frame_0000.png ... (DIR is created, in a folder that exists). The RPM needles\n"
     "  lag by their delay line.\n"
     "  With --animate FILE.png instead of --out DIR, the frames go into one animated PNG.\n"
     "  The first --var is the one that changes; further --var settings hold.\n", "",
     nullptr, panel_sweep, draws_frames | animates | out_folder, Varies::value_range, 0,
     {{"--updates", "sweep runs one update per value; --updates belongs to render and sheet"}}, {}},
    {"view", "MODULE [options]", "a gauge or a panel live in a window, driven by sliders", view_description, view_after,
     run_view, panel_view_command, own_window, Varies::nothing, 0, {}, {}},
    {"calibrate", "MODULE [options] [--out DIR]", "each needle's scale table against its dial: pictures, plots, marks",
     "  Loads and runs the module as check does; for each needle writes DIR/GAUGE_elemN_overlay.png\n"
     "  (the needle ghosted at every scale point over the dial), _angle.svg (value to angle as the\n"
     "  host turns it) and _values.svg (token to needle value through the callback, each sample held\n"
     "  16 updates), and prints each scale point with how far it lies from the dial's nearest mark.\n"
     "  A point further off than --mark-tolerance is a warning, as in check. DIR defaults to '.'.\n", "",
     run_calibrate_command, panel_calibrate, out_folder | range_sweeps, Varies::nothing, 0, {}, {}},
};


// Each value is 1 shifted by the command's index in the table above: render is row 4 counted from
// 0, so 16, and calibrate row 8, so 256. Nothing checks this at compile time; a mismatch would
// give options to the wrong commands.
constexpr unsigned c_check = 1, c_trace = 2, c_values = 4, c_bench = 8, c_render = 16, c_sheet = 32, c_sweep = 64,
                   c_view = 128, c_calibrate = 256;
// The same three commands carry the flag draws_frames in their rows. A new drawing command needs
// both, the flag for its behaviour and its bit here for its options.
constexpr unsigned c_draw = c_render | c_sheet | c_sweep;
// view is left out, so an option for every command has to say c_all | c_view, as --timeout does.
// --quiet has c_all alone, and view does not take it.
constexpr unsigned c_all = c_check | c_trace | c_values | c_bench | c_draw | c_calibrate;  // every command that runs to its end
// A double holds 4294967295 exactly; a float would round it up to 4294967296, one more than 32
// bits can carry.
constexpr double u32_max = 4294967295.0;

// The indent of an option's help after its first line.
#define NEXT "\n                         "

// The rows' order is the order in which help lists them. A row's limits, the words for them and
// its help repeat the same numbers, so they change together: 0.01 and 3600 stand three times in
// --timeout's row. The limits also protect the casts in the store functions above. A flag has no
// value name (nullptr), which print_command_help tests for.
const OptionInfo options[] = {
    {"--var", "TOKEN=VALUE", ValueKind::token_value, 0, 0, nullptr, true, c_all | c_view,
     "set a host variable before the gauge starts (repeatable, once per token;" NEXT "VALUE a number, nan, inf or -inf)", store_var},
    {"--range", "TOKEN=MIN:MAX", ValueKind::token_range, 0, 0, nullptr, true, c_view | c_calibrate,
     "view: the range of the token's slider (repeatable, once per token;" NEXT "default 0 to 20480: 125 % engine speed, 5 psi);" NEXT
     "calibrate: the token to sweep and its range (default: the one that" NEXT "moves the needle, 0 to 20480)", store_range},
    {"--script", "FILE", ValueKind::path, 0, 0, nullptr, false, c_trace | c_values | c_bench | c_render | c_sheet | c_sweep,
     "CSV rows update,token,value, each applied before its update", store_script},
    {"--updates", "N", ValueKind::count, 0, 100000000, nullptr, false, c_trace | c_values | c_bench | c_render | c_sheet,
     "number of updates (0 to 100000000; default 1, sheet 8;" NEXT "with --script, its last update + 1)", store_updates},
    {"--allow-unread", nullptr, ValueKind::flag, 0, 0, nullptr, false, c_all | c_view,
     "accept a --var or script row for a token the module never reads", store_allow_unread},
    {"--install-arg", "N", ValueKind::number32, 0, 0, nullptr, false, c_all | c_view,
     "the argument of install (32-bit unsigned, decimal or 0x hex; default 0)", store_install_arg},
    {"--phase", "N", ValueKind::number32, 0, 0, nullptr, false, c_all | c_view,
     "the phase of generate (32-bit unsigned, decimal or 0x hex; default 0)", store_phase},
    {"--timeout", "SECONDS", ValueKind::number, 0.01, 3600, "seconds from 0.01 to 3600", false, c_all | c_view,
     "limit for every call into the module (0.01 to 3600; default 2)", store_timeout},
    {"--strict", nullptr, ValueKind::flag, 0, 0, nullptr, false, c_check | c_calibrate, "a warning is an error (exit 1)", store_strict},
    {"--mark-tolerance", "PX", ValueKind::number, 0, 100, "pixels from 0 to 100", false, c_check | c_calibrate,
     "how far a scale point may lie off its mark on the dial (0 to 100" NEXT "pixels; default 1)", store_mark_tolerance},
    {"--json", nullptr, ValueKind::flag, 0, 0, nullptr, false, c_check | c_trace | c_values | c_bench | c_calibrate,
     "one JSON document on stdout, on failure too (docs/json.md, docs/schema/)", store_json},
    {"--quiet", nullptr, ValueKind::flag, 0, 0, nullptr, false, c_all, "print errors and warnings only", store_quiet},
    {"--progress", nullptr, ValueKind::flag, 0, 0, nullptr, false, c_trace | c_values | c_render | c_sweep,
     "progress lines on stderr (default: when stderr is a terminal)", store_progress},
    {"--baseline", "FILE", ValueKind::path, 0, 0, nullptr, false, c_bench,
     "bench_baseline.gau (default: looked for beside the module)", store_baseline},
    {"--calls", "N", ValueKind::count, 1, u32_max, "a number of calls from 1", false, c_bench,
     "calls (and frames) per round of a measurement (default: as many as" NEXT
     "take 10 ms a round)", store_calls},
    {"--compare", "BASELINE.json", ValueKind::path, 0, 0, nullptr, false, c_bench,
     "exit 1 with a line for each figure worse than in this earlier --json," NEXT
     "each judged by its ratio to the baseline module timed in turn with it" NEXT
     "(a figure found worse is timed twice more and must be worse each time)", store_compare},
    {"--tolerance", "FRACTION", ValueKind::number, 0, 100, "a fraction from 0 to 100", false, c_bench,
     "how much worse a figure may be with --compare (default 0.2: 20 %)", store_tolerance},
    {"--panel", "'#RRGGBB'|transparent", ValueKind::colour, 0, 0, nullptr, false, c_draw | c_view,
     "what lies beneath the gauge; default '#5A6470', a neutral panel" NEXT
     "grey. transparent writes RGBA PNGs (view: a checkerboard), a colour RGB ones.", store_ground},
    {"--scale", "K", ValueKind::count, 1, render_max_scale, nullptr, false, c_draw | c_view,
     "each dial pixel becomes K x K canvas pixels (1 to 16; default 1)", store_scale},
    {"--width", "PIXELS", ValueKind::count, 1, 4096, "1 to 4096 pixels", false, c_draw | c_bench | c_view,
     "the frame this wide (1 to 4096), its height the dial's aspect; a whole" NEXT
     "multiple of the dial's width is that --scale, any other width is" NEXT
     "drawn at the next whole scale and area-averaged to it", store_width},
    {"--nearest", nullptr, ValueKind::flag, 0, 0, nullptr, false, c_draw | c_view,
     "needles turned with nearest-pixel sampling (default: smooth)", store_nearest},
    {"--out", "PATH", ValueKind::path, 0, 0, nullptr, false, c_draw | c_calibrate,
     "the PNG file (render, sheet) or the directory (sweep, calibrate)", store_out},
    {"--animate", "FILE.png", ValueKind::path, 0, 0, nullptr, false, c_render | c_sweep,
     "every update's frame in one animated PNG (APNG; loops; a reader" NEXT "without animation shows the first frame)", store_animate},
    {"--rate", "HZ", ValueKind::number, 1, 240, "1 to 240 updates per second", false, c_view | c_render | c_sweep,
     "updates per second (1 to 240; default 30, the panel rate); render and" NEXT "sweep: with --animate, its frames per second", store_rate},
    {"--trend", "SECONDS", ValueKind::number, 1, 600, "1 to 600 seconds", false, c_view,
     "how much the trend strip shows (1 to 600; default 10)", store_trend},
    {"--frames", "N", ValueKind::count, 0, 100000000, nullptr, false, c_view, "pause after N updates (then F7 steps, F6 runs on)", store_frames},
    {"--record", "FILE", ValueKind::path, 0, 0, nullptr, false, c_view, "record the slider moves from the start into FILE", store_record},
    {"--status", "FILE", ValueKind::path, 0, 0, nullptr, false, c_view,
     "keep FILE up to date with the window's state: update, paused, the" NEXT
     "gauge's place on the screen, each needle's value and angle, each" NEXT "variable, the message", store_status},
    {"--bench", "N", ValueKind::count, 1, 1000000, "1 to 1000000 frames", false, c_view,
     "draw N frames as fast as they go, print the time per frame and quit", store_bench},
};

// An option's help for some of its commands, where what it does there differs: the command's
// help shows this text instead of the option row's (which the reference pages show).
struct OptionHelp {
    // Must match the option's name in its row exactly, dashes included; a name that matches none
    // is never found and the general text is shown.
    const char* name;
    // One or more c_ bits; commands without an entry of their own keep the option row's help.
    unsigned commands;
    const char* help;
};

// Only the differing commands need an entry: --width has one for bench, while the drawing commands
// and view show the option's own text. The entries for --range, --updates, --out, --panel and
// --rate cover all the commands that take them, so a command's help never shows those options'
// general text. Lines after the first begin with NEXT, to stay in the help's column.
const OptionHelp own_help[] = {
    {"--var", c_sheet, "the first: TOKEN=V1,V2,... one frame per value (at most 64); each" NEXT "further one TOKEN=VALUE, held (a number, nan, inf or -inf)"},
    {"--var", c_sweep, "the first: TOKEN=FROM:TO:STEPS, the value of each update; each" NEXT "further one TOKEN=VALUE, held (a number, nan, inf or -inf)"},
    {"--range", c_view, "the range of the token's slider (repeatable, once per token;" NEXT "default 0 to 20480: 125 % engine speed, 5 psi)"},
    {"--range", c_calibrate, "the token to sweep and its range (default: the one that moves" NEXT "the needle, 0 to 20480)"},
    {"--updates", c_sheet, "updates before each frame (0 to 100000000; default 8, past the" NEXT "RPM needles' delay line; with --script, its last update + 1)"},
    {"--updates", c_trace | c_values | c_bench | c_render,
     "number of updates (0 to 100000000; default 1; with --script, its" NEXT "last update + 1)"},
    {"--out", c_render | c_sheet, "the PNG file"},
    {"--out", c_sweep, "the folder of the frames (DIR/frame_0000.png ...), made in a folder" NEXT "that exists; DIR/ is DIR"},
    {"--out", c_calibrate, "the folder of the pictures and plots (default '.'), made with any" NEXT "missing folder above it"},
    {"--rate", c_view, "updates per second (1 to 240; default 30, the panel rate)"},
    {"--rate", c_render | c_sweep, "with --animate, the animation's frames per second (1 to 240;" NEXT "default 30, the panel rate)"},
    {"--panel", c_draw, "what lies beneath the gauge; default '#5A6470', a neutral panel" NEXT "grey. transparent writes RGBA PNGs, a colour RGB ones."},
    {"--panel", c_view, "what lies beneath the gauge; default '#5A6470', a neutral panel" NEXT "grey. transparent shows a checkerboard."},
    {"--width", c_bench, "the frame benchmark's frames this wide (1 to 4096), their height" NEXT "the dial's aspect"},
};

// The help of option `o` in command `bit`'s help.
const char* help_of(const OptionInfo& o, unsigned bit)
{
    // The first entry that matches wins, so two entries for one option should not share a command.
    // The name is wrapped in a std::string because == on two char pointers would compare
    // addresses, not text.
    for (const OptionHelp& h : own_help)
        if ((h.commands & bit) && std::string(h.name) == o.name) return h.help;
    return o.help;
}

// One text for the general help, each command's help and exit_code_help(), so that they cannot
// differ.
const char* const exit_codes =
    "exit codes: 0 success; 1 bad input file or interface violation; 2 usage error;\n"
    "  3 a module routine faulted; 4 a module routine did not return in time;\n"
    "  130 interrupted (Ctrl+C or a closed console)\n";


}  // namespace

// The name must match exactly, case included. The pointer leads into the static table and stays
// valid for the whole process, so Options can keep it as its row; an unknown name gives nullptr,
// which callers have to test.
const CommandInfo* find_command(const std::string& name)
{
    for (const CommandInfo& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

// The name is given with its dashes ("--var"). As with find_command, the result points into the
// static table and is nullptr for an unknown name.
const OptionInfo* find_option(const std::string& name)
{
    for (const OptionInfo& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

// An unknown name gives 0, which matches no mask, so a test with & simply fails. For "sweep", at
// index 6, the result is 64, the same as c_sweep.
unsigned command_bit(const std::string& name)
{
    for (std::size_t i = 0; i < std::size(commands); ++i)
        if (name == commands[i].name) return 1u << i;
    return 0;
}

// False for an unknown option and for an unknown command alike. takes_option("check", "--updates")
// tests the mask 2+4+8+16+32 = 62 against check's bit 1 and gives false; for "render", bit 16, it
// gives true.
bool takes_option(const std::string& command, const char* option)
{
    const OptionInfo* o = find_option(option);
    return o && (o->commands & command_bit(command));
}

// The spans look at the static tables without copying them, so they may be kept as long as the
// process runs.
std::span<const CommandInfo> command_rows() { return commands; }
std::span<const OptionInfo> option_rows() { return options; }
const char* exit_code_help() { return exit_codes; }
std::string usage_line()
{
    std::string line = "usage:";
    // Every command's part ends in " |", so the help form added after the loop completes the line
    // without a separator to cut off.
    for (const CommandInfo& c : commands) line += format(" panelhost %s %s |", c.name, c.synopsis);
    return line + " panelhost help [COMMAND]";
}

void print_general_help()
{
    // The whole text is gathered in a string first and written in one call.
    std::string h = "usage: panelhost COMMAND MODULE [options]\n";
    for (const CommandInfo& c : commands)
        h += format("  panelhost %-7s %s\n%27s%s\n", c.name, c.synopsis, "", c.summary);
    h += "  panelhost help COMMAND   the options of a command (or: panelhost COMMAND --help)\n"
         "  panelhost help --markdown|--man   this reference whole, as Markdown or as a manual page\n"
         "  panelhost --version      the version and the compiler it was built with\n";
    h += exit_codes;
    // fputs and not printf: the text is no format string, so a percent sign in a summary prints as
    // it stands.
    std::fputs(h.c_str(), stdout);
}

void print_command_help(const CommandInfo& c)
{
    // The description goes in as an argument, not as part of the format, because such texts may
    // hold percent signs.
    std::string h = format("usage: panelhost %s %s\n%s", c.name, c.synopsis, c.description);
    h += "options:\n";
    // The table's own rows are passed in, so the bit is never 0; a CommandInfo from elsewhere with
    // an unknown name would list no options.
    const unsigned bit = command_bit(c.name);
    for (const OptionInfo& o : options) {
        if (!(o.commands & bit)) continue;
        // o.value is nullptr for a flag, and building a std::string from a null pointer is
        // undefined, hence the test.
        const std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
        // The help starts in column 25, two spaces and a field of 23, the same indent as NEXT's.
        // Up to 22 characters leave at least one space before it. "--timeout SECONDS" has 17 and
        // shares its line; "--panel '#RRGGBB'|transparent" has 29, so its help starts on the next
        // line, behind 25 spaces.
        if (left.size() > 22) h += format("  %s\n  %-23s%s\n", left.c_str(), "", help_of(o, bit));
        else h += format("  %-23s%s\n", left.c_str(), help_of(o, bit));
    }
    // Only for render, sheet and sweep: each lists all three, itself included, so that a reader of
    // one finds the others.
    if (c.flags & draws_frames) {
        h += "the drawing commands (each with its own --help):\n";
        for (const CommandInfo& d : commands)
            if (d.flags & draws_frames) h += format("  panelhost %s %s\n", d.name, d.synopsis);
        h += "  (a sweep writes DIR/frame_0000.png, DIR/frame_0001.png ...)\n";
    }
    // Text for after the options; it is "" for every command but view, and adding it then changes
    // nothing.
    h += c.after;
    h += exit_codes;
    // As in the general help, written with fputs, since option texts hold percent signs ("125 %
    // engine speed").
    std::fputs(h.c_str(), stdout);
}

// Ends the process itself with exit code 0, so a caller needs no return after it and no module is
// looked for.
[[noreturn]] void print_version()
{
#if defined(__clang__)  // clang defines __GNUC__ too, as 4.2.1
    // No line end yet: the MinGW-w64 part, where there is one, and the C++ standard follow on the
    // same line.
    std::printf("panelhost %s\nbuilt with clang %d.%d.%d", PANELHOST_VERSION, __clang_major__, __clang_minor__,
                __clang_patchlevel__);
#else
    // Every compiler but clang lands here, so the build needs one that defines GCC's version
    // macros.
    std::printf("panelhost %s\nbuilt with GCC %d.%d.%d", PANELHOST_VERSION, __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#endif
#ifdef __MINGW64_VERSION_STR
    // Opens a parenthesis that the printf before the #endif closes; the i686 mark goes between
    // them in a 32-bit build only. Keep both ends under the same #ifdef.
    std::printf(" (MinGW-w64 %s", __MINGW64_VERSION_STR);
#ifdef __i386__
    std::printf(", i686");
#endif
    std::printf(")");
#endif
    // The cast makes the argument match %ld whatever integer type the macro has; a C++20 build
    // prints 202002.
    std::printf(", C++ %ld\n", static_cast<long>(__cplusplus));
    // exit() flushes stdout, so the line is written even when the output is a file or a pipe.
    std::exit(0);
}

}  // namespace panelhost
