// script.h - host variables from the command line and from a recorded flight.
//
// --var TOKEN=VALUE sets a variable before the gauge starts. A script is a CSV file of rows
// `update,token,value` (a header line and `#` comments allowed, a byte-order mark at its start
// skipped): each row sets the variable just before that update, so a recorded flight can be replayed. VALUE is a double; "nan", "inf" and
// "-inf" are accepted.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace panelhost {

struct VariableSetting {
    std::int32_t token = 0;
    double value = 0.0;
};

struct ScriptRow {
    int update = 0;
    std::int32_t token = 0;
    double value = 0.0;
    int line = 0;
};

// what() is "FILE:LINE: what is wrong" or "FILE: what is wrong".
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a script may hold: a recorded flight of a few hours at panel rate fits well (its size in
// bytes is bounded by base/input_file.h).
constexpr std::size_t max_script_rows = 2000000;

std::vector<ScriptRow> parse_script_text(const std::string& name, const std::string& text);
std::vector<ScriptRow> read_script(const std::string& path);

// "TOKEN=VALUE"
bool parse_var_setting(const std::string& text, VariableSetting& out);

}  // namespace panelhost
