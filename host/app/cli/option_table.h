// option_table.h - panelhost's commands and every option of every command, in two tables.
//
// A command row carries its handlers (on its module in the child that loads it, and on a panel
// file), what it takes and does (flags), and its help; main finds the row and calls the handler.
// Each option row names the commands it belongs to, the kind of value it takes, what a value
// must be and where it is stored; the parser (options.cpp) checks every value through its row
// and stores it through the row, and the help of a command is made from the same rows, so that
// a command shows its own options and no other's and every command refuses a bad value with the
// same line. Adding a command is a row and a handler; adding an option is a row.
//
//   const CommandInfo* c = find_command("render");   // c->run(o) in the child, c->run_panel(r)
#pragma once

#include <span>
#include <string>

namespace panelhost {

struct Options;
struct PanelRun;

// What a command takes and does beyond its options, as bits of CommandInfo::flags. A command
// without own_window runs its panel handler on modules too: a module alone as a panel of that
// one gauge, several (several_modules) as a panel of them, a child each.
enum CommandFlag : unsigned {
    several_modules = 1u << 0,   // MODULE...: several modules (else one module or one panel file)
    draws_frames = 1u << 1,      // needs --out (or --animate) and at least one update to draw
    animates = 1u << 2,          // --animate FILE.png in place of --out
    out_folder = 1u << 3,        // --out names a folder, not a PNG file
    own_window = 1u << 4,        // runs its own engine child under a window, not a panel of children
    range_sweeps = 1u << 5,      // --range names the one token it sweeps
    reports_panel = 1u << 6,     // on a panel file, reports the panel when it fails too (a verdict)
    traces = 1u << 7,            // its engines send every service call the module makes
};

// What the first --var of a command varies: nothing (every --var holds), a list of values, or
// a range in steps.
enum class Varies { nothing, value_list, value_range };

// An option a command refuses with a reason of its own: another command's, or one of its own
// where it has no meaning (on a panel file).
struct DeclinedOption {
    const char* option;
    const char* why;
};

struct CommandInfo {
    const char* name;
    const char* synopsis;     // after "panelhost NAME "
    const char* summary;      // one line, for the general help
    const char* description;  // the command's own help, before its options
    const char* after;        // the command's own help, after its options ("" for none)
    // The command on its module (or modules), in the child panelhost that loads it, guard
    // started; view's in both of its processes. Returns the exit code. nullptr: the command's
    // children are gauges' engines, driven from the panelhost the user started
    // (app/engine/gauge_engine.h).
    int (*run)(Options& o);
    // The command on a panel file, in the panelhost the user started (each gauge in a child).
    int (*run_panel)(PanelRun& r);
    unsigned flags;           // CommandFlag bits
    Varies varies;
    int default_updates;      // updates unless --updates or a script says (0: one)
    DeclinedOption declined[2];
    DeclinedOption declined_on_panel;  // an option of its own it refuses on a panel file, before any child starts
};

// What an option's value is, checked by the parser before the option is taken.
enum class ValueKind {
    flag,         // no value
    number32,     // a 32-bit unsigned number, decimal or 0x hex
    count,        // a whole number from `low` to `high` (decimal or 0x hex)
    number,       // a number from `low` to `high`
    token_value,  // TOKEN=VALUE (sheet: TOKEN=V1,V2,...; sweep: TOKEN=FROM:TO:STEPS)
    token_range,  // TOKEN=MIN:MAX, finite, MIN below MAX
    colour,       // '#RRGGBB' or transparent
    path,         // a file or folder name, not empty
};

struct OptionInfo {
    const char* name;
    const char* value;     // how the help shows the value; nullptr for a flag
    ValueKind kind;
    double low, high;      // count and number: the range taken
    const char* expected;  // what a bad value is told ("expected ..."); nullptr: from the kind
    bool repeatable;       // --var and --range: once per token; every other option once
    unsigned commands;     // command_bit()s of the commands it belongs to
    const char* help;
    // Takes the checked value (a flag: "") into the options; a usage error for what only the
    // command can tell (a token given twice, --out and --animate both).
    void (*store)(Options& o, const std::string& value);
};

const CommandInfo* find_command(const std::string& name);
const OptionInfo* find_option(const std::string& name);
// The bit of a command in OptionInfo::commands, 0 for no command.
unsigned command_bit(const std::string& name);
bool takes_option(const std::string& command, const char* option);

// Every row of the two tables in order, and the exit codes every help ends with: for the pages
// written from the whole table (app/cli/reference_pages.h).
std::span<const CommandInfo> command_rows();
std::span<const OptionInfo> option_rows();
const char* exit_code_help();

// The one line of a command line without a command: every command's synopsis.
std::string usage_line();
void print_general_help();
void print_command_help(const CommandInfo& command);
[[noreturn]] void print_version();

}  // namespace panelhost
