// option_table.h - panelhost's commands and every option of every command, in two tables.
//
// Each option row names the commands it belongs to, the kind of value it takes and what a value
// must be; the parser (options.cpp) checks every value through its row, and the help of a
// command is made from the same rows, so that a command shows its own options and no other's
// and every command refuses a bad value with the same line.
#pragma once

#include <span>
#include <string>

namespace panelhost {

struct CommandInfo {
    const char* name;
    const char* synopsis;     // after "panelhost NAME "
    const char* summary;      // one line, for the general help
    const char* description;  // the command's own help, before its options
    const char* after;        // the command's own help, after its options ("" for none)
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

void print_general_help();
void print_command_help(const CommandInfo& command);
[[noreturn]] void print_version();

}  // namespace panelhost
