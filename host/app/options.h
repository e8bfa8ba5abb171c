// options.h - panelhost's command line: the commands, their options, usage and help.
//
//   Options o = parse_options(argc, argv);   // a usage error exits with 2 and one line
// --help anywhere prints the help of the command it follows (the general help without one) and
// exits 0.
#pragma once

#include <cstdint>
#include <string>

#include "app/draw_commands.h"
#include "run/run_plan.h"

namespace panelhost {

struct Options {
    std::string command;
    std::string module;
    RunPlan plan;
    bool updates_given = false;
    DrawRequest draw;       // render, sheet, sweep
    bool varied_given = false;
    bool drawing_options = false;
    std::string script;
    double timeout = 2.0;
    std::string baseline;
    long long calls = 0;
};

// True for render, sheet and sweep.
inline bool draw_command(const std::string& c) { return c == "render" || c == "sheet" || c == "sweep"; }

Options parse_options(int argc, char** argv);

// "TOKEN=V1,V2,..." and "TOKEN=FROM:TO:STEPS"; false, with what is wrong, if the text is not one.
bool parse_value_list(const std::string& text, DrawRequest& out, std::string& problem);
bool parse_value_range(const std::string& text, DrawRequest& out, std::string& problem);

}  // namespace panelhost
