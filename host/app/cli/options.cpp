// options.cpp - the parser of panelhost's command line: every command's options through the one
// table (option_table.h).
#include "app/cli/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "app/cli/option_table.h"
#include "app/cli/reference_pages.h"
#include "app/report/report_json.h"
#include "base/output_file.h"
#include "base/text.h"
#include "guard/guard.h"
#include "child/supervise.h"
#include "render/render.h"
#include "run/script.h"

namespace panelhost {
namespace {

// The format of the document a --json run prints when it fails ("" without --json).
std::string json_failure_format;

// Splits at the first '=' and leaves its position in `equals`, so that the caller can take the
// value from equals + 1. For "7=1,2" equals is 1 and the token is read from "7". Without a '=' the
// result is false and `equals` is npos, which callers must not add to.
bool parse_token(const std::string& text, std::size_t& equals, std::int32_t& token)
{
    equals = text.find('=');
    return equals != std::string::npos && parse_int32(text.substr(0, equals), token);
}

// Reads TOKEN=MIN:MAX. "5=0:100" has its '=' at 1 and its colon at 3, so min comes from "0" and
// max from "100". The outputs may be partly filled when it returns false.
bool parse_range(const std::string& text, std::int32_t& token, ViewRange& range)
{
    std::size_t equals = 0;
    if (!parse_token(text, equals, token)) return false;
    const std::size_t colon = text.find(':', equals);
    if (colon == std::string::npos) return false;
    if (!parse_double(text.substr(equals + 1, colon - equals - 1), range.min)) return false;
    if (!parse_double(text.substr(colon + 1), range.max)) return false;
    range.given = true;
    // The finite test is needed because nan and inf can get through the number parser. MIN equal
    // to MAX is refused too, since the range would be empty.
    return std::isfinite(range.min) && std::isfinite(range.max) && range.min < range.max;
}

// A long argument as echoed in a message: its first 40 characters and "...".
std::string shortened(const std::string& text) { return text.size() <= 48 ? text : text.substr(0, 40) + "..."; }

// Why a --var TOKEN=VALUE was refused.
std::string var_problem(const std::string& text)
{
    std::size_t equals = 0;
    std::int32_t token = 0;
    double value = 0;
    // Only a good token with a bad value gets here, and double_problem's text is passed on only if
    // it says "beyond". Everything else gets the general line below.
    if (parse_token(text, equals, token) && !parse_double(text.substr(equals + 1), value)) {
        const std::string problem = double_problem(text.substr(equals + 1));
        if (problem.find("beyond") != std::string::npos) return problem;
    }
    return "expected TOKEN=VALUE, VALUE a number, nan, inf or -inf";
}

// A bound of a range as told: whole numbers in full (100000000, not 1e+08).
std::string bound(double v)
{
    // The limit of 1e15 keeps the cast to long long in range. A fraction, an infinity or a nan
    // goes to format_double instead: 100000000 prints in full, while 0.5 is formatted as a double.
    return v == std::floor(v) && std::fabs(v) < 1e15 ? std::to_string(static_cast<long long>(v)) : format_double(v);
}

// "" if `v` is a value of the option's kind and range, else the usage error's text.
std::string value_problem(const OptionInfo& info, const std::string& v)
{
    // Ends in an open parenthesis and "expected ", which each message below completes and closes.
    const std::string bad = "bad " + std::string(info.name) + " '" + shortened(v) + "' (expected ";
    // The row's own `expected` text wins over the text of the kind.
    const auto expected = [&](const std::string& of_kind) { return bad + (info.expected ? info.expected : of_kind) + ")"; };
    std::uint32_t n = 0;
    double d = 0;
    switch (info.kind) {
    case ValueKind::number32:
        return parse_uint32(v, n) ? "" : expected("a 32-bit unsigned number, decimal or 0x hex");
    case ValueKind::count:
        return parse_uint32(v, n) && n >= info.low && n <= info.high ? ""
                                                                     : expected(bound(info.low) + " to " + bound(info.high));
    case ValueKind::number:
        // A nan fails both comparisons, so it is refused here even if the parser takes it. Both
        // ends of the range are accepted.
        return parse_double(v, d) && d >= info.low && d <= info.high ? ""
                                                                     : expected(bound(info.low) + " to " + bound(info.high));
    case ValueKind::token_range: {
        std::int32_t token = 0;
        ViewRange r;
        // The parsed range is thrown away: this is only the check, and store_range parses the same
        // text again.
        return parse_range(v, token, r) ? "" : expected("TOKEN=MIN:MAX, finite numbers, MIN below MAX");
    }
    case ValueKind::colour: {
        GroundColour c;
        const std::string problem = render_parse_ground(v, c);
        // Cuts the leading "expected " from the problem text, because `bad` already ends with it.
        // This relies on render_parse_ground starting its problems with that word.
        return problem.empty() ? "" : bad + problem.substr(std::string("expected ").size()) + ")";
    }
    case ValueKind::path:
        return v.empty() ? std::string(info.name) + " needs a file name" : "";
    case ValueKind::flag:
    case ValueKind::token_value:  // checked where it is taken: its form depends on the command
        return "";
    }
    return "";
}

// Records one --var under its token and refuses a second one for the same token. `text` must start
// with "--var ", the six characters that substr(6) drops to show just the value.
void note_setting(Options& o, std::int32_t token, const std::string& text)
{
    for (const GivenSetting& g : o.settings)
        if (g.token == token)
            usage_error("--var " + std::to_string(token) + " given twice (" + shortened(g.text.substr(6)) + ", then " +
                        shortened(text.substr(6)) + ")");
    o.settings.push_back({token, text});
}

// What each command needs beyond its options' own values.
void check_command(Options& o, const std::string& see)
{
    // parse_options sets o.row before any option is stored, so it is not null here.
    const CommandInfo& c = *o.row;
    if (o.draw.settings.width > 0 && o.draw.settings.scale != 1) usage_error("--width and --scale both size the frame; give one");
    if (o.modules.empty()) usage_error(o.command + " needs a MODULE" + see);
    // For a command without several_modules, the second name is the one reported.
    if (o.modules.size() > 1 && !(c.flags & several_modules))
        usage_error(o.command + " takes one MODULE; '" + o.modules[1] + "' is a second one" + see);
    for (const std::string& m : o.modules)
        if (m.empty()) usage_error("an empty MODULE name");
    if (c.flags & draws_frames) {
        const bool folder = (c.flags & out_folder) != 0;
        if (o.draw.out.empty())
            usage_error(o.command + " needs --out " + (folder ? "DIR" : "FILE.png") + (c.flags & animates ? " or --animate FILE.png" : ""));
        // A name without .png would hold a PNG under a false name (a device such as /dev/stdout
        // is written as it is).
        if (!folder || o.draw.animate) {
            const std::string name = file_name(o.draw.out);
            const std::size_t dot = name.find_last_of('.');
            // The extension runs from the last dot and is lowered by hand for ASCII letters only:
            // "gauge.1.PNG" gives ".png" and passes. A name without a dot gives "" and is refused
            // unless it is a device.
            std::string extension = dot == std::string::npos ? "" : name.substr(dot);
            for (char& ch : extension) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
            if (extension != ".png" && !is_device_path(o.draw.out))
                usage_error(std::string("bad ") + (o.draw.animate ? "--animate" : "--out") + " '" + o.draw.out + "' (" +
                            o.command + " writes PNG files: a name ending in .png)");
        }
        if (c.varies != Varies::nothing && !o.varied_given)
            usage_error(o.command + " needs --var TOKEN=" + (c.varies == Varies::value_list ? "V1,V2,..." : "FROM:TO:STEPS"));
        if (o.plan.updates == 0) usage_error(o.command + " needs at least one update to draw a frame");
    }
    // A command's default gives way to an explicit --updates, and a default of 0 leaves the plan
    // as it is.
    if (c.default_updates > 0 && !o.updates_given) o.plan.updates = c.default_updates;
    if (c.flags & own_window) {
        // Copied only now, after every option is stored, because options may come in any order and
        // the view must get their final values.
        ViewOptions& v = o.view;
        v.module = o.module();
        v.initial = o.plan.initial;
        v.draw = o.draw.settings;
        v.timeout = o.timeout;
        v.install_argument = o.plan.install_argument;
        v.phase = o.plan.phase;
    }
}

}  // namespace

// Takes the raw text: value_problem lets token_value through unchecked, so a bad form is refused
// here. Needs o.row, which decides whether the first --var is a list, a range or a plain setting.
void store_var(Options& o, const std::string& v)
{
    // The first --var of sheet and sweep is the one that changes.
    if (o.row->varies != Varies::nothing && !o.varied_given) {
        std::string problem;
        const bool ok = o.row->varies == Varies::value_list ? parse_value_list(v, o.draw, problem) : parse_value_range(v, o.draw, problem);
        if (!ok) usage_error("bad --var '" + shortened(v) + "' (" + problem + ")");
        o.varied_given = true;
        // The varied token is noted too, so that a later --var holding the same token is refused.
        // It does not go into plan.initial, where only the fixed settings are put.
        note_setting(o, o.draw.token, "--var " + v);
        return;
    }
    VariableSetting s;
    if (!parse_var_setting(v, s)) usage_error("bad --var '" + shortened(v) + "' (" + var_problem(v) + ")");
    // Noting comes first, as it ends the run on a duplicate, and so plan.initial holds each token
    // once.
    note_setting(o, s.token, "--var " + v);
    o.plan.initial.push_back(s);
}

void store_range(Options& o, const std::string& v)
{
    std::int32_t token = 0;
    ViewRange r;
    // The result can be ignored because value_problem has already accepted this same text.
    parse_range(v, token, r);
    // emplace does not replace an existing entry, and its `second` is false for a token already
    // there.
    if (!o.view.ranges.emplace(token, r).second) usage_error("--range " + std::to_string(token) + " given twice");
    if (o.row->flags & range_sweeps) {
        // Reached by a second --range with a different token, since the same token was refused
        // above.
        if (o.range_given) usage_error(o.command + " sweeps one token; --range given twice");
        o.range_given = true;
        o.range_token = token;
        o.range_min = r.min;
        o.range_max = r.max;
    }
}

void print_json_failure(int exit_code, const std::string& error_line)
{
    if (json_failure_format.empty() || supervised_child()) return;  // the child's parent prints it
    std::fflush(stdout);
    std::fputs(failure_document(json_failure_format, exit_code, error_line).c_str(), stdout);
    std::fflush(stdout);
}

// Never returns, and callers rely on that: they go on to use a pointer or value they have just
// tested without an else. The message goes to stderr, a --json run also gets its failure document
// on stdout, and the exit code is 2.
[[noreturn]] void usage_error(const std::string& problem)
{
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s\n", escape_text(problem).c_str());
    print_json_failure(2, escape_text(problem));
    if (supervised_child()) guard_exit_now(2);  // the child's end completes its report
    std::exit(2);
}

Options parse_options(int argc, char** argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) usage_error(usage_line());
    if (args[0] == "--version") print_version();
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        if (args.size() < 2 || args[0] != "help") print_general_help(), std::exit(0);
        if (args[1] == "--markdown" || args[1] == "--man") {
            print_reference_page(args[1] == "--man" ? ReferencePage::man : ReferencePage::markdown);
            std::exit(0);
        }
        const CommandInfo* c = find_command(args[1]);
        if (!c) usage_error("unknown command '" + args[1] + "' (panelhost help lists the commands)");
        print_command_help(*c);
        std::exit(0);
    }
    const CommandInfo* command = find_command(args[0]);
    if (!command) {
        // rfind with position 0 can match only at the start, so this tests for a leading '-'.
        if (args[0].rfind("-", 0) == 0) usage_error("unknown option '" + args[0] + "' before the command (panelhost help)");
        usage_error("unknown command '" + args[0] + "' (panelhost help lists the commands)");
    }
    // Looks through all arguments before any is checked, so "render --bad --help" shows the help
    // and not an error.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") print_command_help(*command), std::exit(0);
    o.command = command->name;
    o.row = command;
    // From here on, a --json run's usage error is a failure document too.
    if (takes_option(o.command, "--json"))
        for (const std::string& a : args)
            if (a == "--json") json_failure_format = "panelhost-" + o.command;
    const std::string see = " (panelhost " + o.command + " --help)";
    // Set before the loop so that an option storing a ground of its own replaces the default.
    render_parse_ground(default_ground_text, o.draw.settings.ground);

    std::set<std::string> given;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty argument and a lone "-" count as module names; check_command then refuses the
        // empty one.
        if (a.empty() || a[0] != '-' || a == "-") {
            o.modules.push_back(a);
            continue;
        }
        const OptionInfo* info = find_option(a);
        if (!info) usage_error(o.command + ": unknown option '" + a + "'" + see);
        if (!takes_option(o.command, info->name)) {
            for (const DeclinedOption& d : command->declined)
                if (d.option && a == d.option) usage_error(d.why);
            usage_error(o.command + ": unknown option '" + a + "'" + see);
        }
        // A repeatable option passes here, and its store function refuses a repeated token
        // instead.
        if (!given.insert(a).second && !info->repeatable) usage_error(a + " given twice");
        o.option_args.push_back(a);
        std::string value;
        if (info->kind != ValueKind::flag) {
            if (i + 1 >= args.size()) usage_error(a + " needs a value");
            // Moves past the value, so it is never read as an option or module: in "--var -5=1"
            // the text "-5=1" is the value although it starts with '-'.
            value = args[++i];
            o.option_args.push_back(value);
            // The check must come before the store call below, which does not test the range or
            // kind again.
            if (const std::string problem = value_problem(*info, value); !problem.empty()) usage_error(problem);
        }
        info->store(o, value);
    }
    // These pairs are tested after the loop because either option may come first.
    if (given.count("--tolerance") && o.compare.empty()) usage_error("--tolerance belongs to --compare");
    if (given.count("--rate") && (command->flags & draws_frames) && !o.draw.animate) usage_error("--rate belongs to --animate");
    check_command(o, see);
    return o;
}

// Fills the values and, beside each, its text as typed for a label: "3=1,5.0" gives 1 and 5 with
// labels "1" and "5.0". On failure `what` holds the reason and `out` may be partly changed.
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

// Makes STEPS + 1 values with both ends included: "5=0:100:4" gives 0, 25, 50, 75 and 100. FROM
// may be above TO, which counts down. Labels are left empty.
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
    // The last value is `to` itself, not the result of the formula, so rounding cannot make the
    // sweep miss its end. The division is in double, so steps need not divide the range evenly.
    for (int k = 0; k <= steps; ++k) out.values.push_back(k == steps ? to : from + (to - from) * k / steps);
    return true;
}

}  // namespace panelhost
