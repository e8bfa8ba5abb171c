// options.h - panelhost's command line: commands, their options, help and usage errors.
//
// Every option belongs to the commands listed for it in one table (options.cpp); the help of a
// command is made from that table, so it shows that command's options and no other's. A usage
// error is one line, "panelhost: what is wrong", and exit code 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/draw/draw_commands.h"
#include "run/run_plan.h"

namespace panelhost {

// A --var as given, for messages: "--var 8=1".
struct GivenSetting {
    std::int32_t token = 0;
    std::string text;
};

struct Options {
    std::string command;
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
    double tolerance = 0.2;

    const std::string& module() const { return modules.front(); }
};

// Parses the command line; prints help or the version and exits 0, or exits 2 with one line.
Options parse_options(int argc, char** argv);

[[noreturn]] void usage_error(const std::string& problem);

bool draw_command(const std::string& command);

// "TOKEN=V1,V2,..." and "TOKEN=FROM:TO:STEPS"; false, with what is wrong, if the text is not one.
bool parse_value_list(const std::string& text, DrawRequest& out, std::string& problem);
bool parse_value_range(const std::string& text, DrawRequest& out, std::string& problem);

}  // namespace panelhost
