// options.h - panelhost's command line: commands, their options, help and usage errors.
//
// Every option belongs to the commands listed for it in one table (option_table.h), with the kind
// of value it takes; one parser checks every command's options, view's too, so that every
// command refuses a bad value, a repeated option or a token given twice with the same line. A
// usage error is one line, "panelhost: what is wrong", and exit code 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/draw/draw_commands.h"
#include "app/view/view_command.h"
#include "run/run_plan.h"

namespace panelhost {

// A --var as given, for messages: "--var 8=1".
struct GivenSetting {
    std::int32_t token = 0;
    std::string text;
};

struct CommandInfo;

struct Options {
    std::string command;
    const CommandInfo* row = nullptr;       // the command's row of the table (option_table.h)
    std::vector<std::string> modules;       // check and bench take several, the others one
    std::vector<std::string> option_args;   // every argument but the modules, as given
    RunPlan plan;
    bool updates_given = false;
    DrawRequest draw;                       // render, sheet, sweep
    bool varied_given = false;
    std::vector<GivenSetting> settings;     // every --var (the varied one of sheet and sweep too)
    std::string script;
    double timeout = 2.0;
    std::string baseline;
    long long calls = 0;
    bool json = false;
    bool quiet = false;
    bool progress = false;
    bool strict = false;
    bool allow_unread = false;
    std::string compare;                    // bench: the baseline document
    std::string figures_file;               // bench in a module's child: its figures document goes here
    double tolerance = 0.2;
    ViewOptions view;                       // view: all of its options (module, --var ... too)
    double mark_tolerance = 1.0;            // check, calibrate: px a scale point may lie off its mark
    bool range_given = false;               // calibrate: the token swept and its range
    std::int32_t range_token = 0;
    double range_min = 0, range_max = 20480;

    const std::string& module() const { return modules.front(); }
};

// Parses the command line; prints help or the version and exits 0, or exits 2 with one line.
Options parse_options(int argc, char** argv);

// Prints "panelhost: PROBLEM" and exits 2 (with --json, after the failure document on stdout).
[[noreturn]] void usage_error(const std::string& problem);
// With --json, in the panelhost the user started: the failure document of a run that ended
// with `exit_code` and `error_line` (without "panelhost: "), on stdout. Otherwise nothing.
void print_json_failure(int exit_code, const std::string& error_line);

// The stores of --var and --range (option_table.h): what they take depends on the command.
void store_var(Options& o, const std::string& value);
void store_range(Options& o, const std::string& value);

// "TOKEN=V1,V2,..." and "TOKEN=FROM:TO:STEPS"; false, with what is wrong, if the text is not one.
bool parse_value_list(const std::string& text, DrawRequest& out, std::string& problem);
bool parse_value_range(const std::string& text, DrawRequest& out, std::string& problem);

}  // namespace panelhost
